/*
 * Checks the main shell's controller: the dialog after a session ends, leaving by a second back
 * press, tab switching, and the work done once at start. The session tests run over a sign-in rig
 * and read the outcome from the dialog host and the navigator. The back tests replace the clock
 * and the quit action, so no real time passes and nothing exits. The remaining tests use shells
 * without services and reach the live shell and the start work through static functions, so that
 * state belongs to the process and not to one controller.
 */
#include "features/home/presentation/main_shell_controller.h"

#include "core/services/update_dialog_presenter.h"
#include "core/ui/snackbar_host.h"
#include "features/stats/presentation/stats_controller.h"

#include <QTimer>

#include <QCoroSignal>
#include <QCoroTimer>

#include <gtest/gtest.h>

#include "features/auth/sign_in_rig.h"
#include "support/case_table.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {
// Adds nothing to the rig; it only gives these tests a suite name of their own.
class SessionEndTest : public SignInRig {};

TEST_F(SessionEndTest, TheServiceEndingTheSessionShowsAFixedDialogAndThenOnlyTheLogin)
{
    signIn();
    navigator.replaceAll(QStringLiteral("MainShell"));
    // A second screen on top makes the stack two deep, so the final depth of 1 shows that both
    // were removed.
    navigator.push(QStringLiteral("QuizScreen"));
    MainShellController shell(services());
    shell.start();

    backend.endSessionsOf(demoEmail, "kicked");
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1; }, std::chrono::seconds(5)));
    const DialogRequest shown = dialogs.openRequests().first();
    EXPECT_EQ(shown.title, QStringLiteral("Signed out"));
    EXPECT_EQ(shown.text, QStringLiteral("Your account was used to sign in on another device. Only one active "
                                         "session is allowed at a time."));
    EXPECT_EQ(shown.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_FALSE(shown.dismissible);
    // The dialog is not dismissible, so this has to change nothing: it stays open and the quiz
    // stays on screen. Only the answer below, index 0 for its single OK button, moves on to the
    // login.
    dialogs.dismiss(dialogs.lastId());
    EXPECT_EQ(dialogs.count(), 1);
    EXPECT_EQ(screen(), QStringLiteral("QuizScreen"));

    dialogs.answer(dialogs.lastId(), 0);
    ASSERT_TRUE(waitUntil([&] { return screen() == QStringLiteral("LoginScreen"); }));
    EXPECT_EQ(navigator.depth(), 1);
}

TEST_F(SessionEndTest, NotificationsWhileSignedInChangeNothing)
{
    signIn();
    navigator.replaceAll(QStringLiteral("MainShell"));
    MainShellController shell(services());
    shell.start();
    ASSERT_TRUE(waitFor(manager->bootstrap()));
    // The condition is never true, so this is a plain pause that gives an unwanted dialog time to
    // appear. The false result is expected and ignored.
    waitUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_EQ(dialogs.count(), 0);
    EXPECT_EQ(screen(), QStringLiteral("MainShell"));
}

TEST_F(SessionEndTest, AStackReplacedWhileTheDialogIsOpenIsNotReplacedAgain)
{
    signIn();
    navigator.replaceAll(QStringLiteral("MainShell"));
    MainShellController shell(services());
    shell.start();
    ASSERT_TRUE(waitFor(manager->logout()));
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1; }));
    EXPECT_EQ(dialogs.openRequests().first().title, QStringLiteral("Session ended"));
    // Replacing the stack also closes the dialog, which nobody answered. The shell must not take
    // that as an OK and put the login over the new screen, and the pause below gives such a late
    // change time to show.
    navigator.replaceAll(QStringLiteral("SplashScreen"));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(screen(), QStringLiteral("SplashScreen"));
    EXPECT_EQ(dialogs.count(), 0);
}

struct TextCase {
    AuthStatus status;
    const char *title;
};

TEST(SessionEndTexts, ByStatus)
{
    // An unknown status gets the same title as signedOut, so a status without a text of its own
    // still yields a usable dialog.
    for (const TextCase &c :
         {TextCase{AuthStatus::kicked, "Signed out"}, TextCase{AuthStatus::suspended, "Account unavailable"},
          TextCase{AuthStatus::signedOut, "Session ended"}, TextCase{AuthStatus::unknown, "Session ended"}}) {
        EXPECT_EQ(MainShellController::endTitle(static_cast<int>(c.status)), QString::fromUtf8(c.title));
    }
    EXPECT_EQ(MainShellController::endMessage(static_cast<int>(AuthStatus::suspended)),
              QStringLiteral("Your account is currently suspended or restricted. Contact support for help."));
    EXPECT_EQ(MainShellController::endMessage(static_cast<int>(AuthStatus::signedOut)),
              QStringLiteral("Please sign in again to continue."));
}

TEST_F(SessionEndTest, ASessionThatEndedBeforeTheFirstFrameStillLeadsToTheLogin)
{
    // Nobody signed in when the shell starts: no notification will come, the shell reads the status itself.
    navigator.replaceAll(QStringLiteral("MainShell"));
    MainShellController shell(services());
    shell.start();
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1; }));
    EXPECT_EQ(dialogs.openRequests().first().title, QStringLiteral("Session ended"));
    dialogs.answer(dialogs.lastId(), 0);
    ASSERT_TRUE(waitUntil([&] { return screen() == QStringLiteral("LoginScreen"); }));
    EXPECT_EQ(navigator.depth(), 1);
}

// The back rule on a clock the test moves, over a real snack bar host; leaving is counted.
class BackRuleTest : public ::testing::Test {
protected:
    // The screens have empty URLs because no QML is loaded: the back rule needs only the name of
    // the top screen. start() is not called, so no session or update work runs.
    BackRuleTest()
    {
        navigator.registerScreen(u"MainShell"_s, QUrl());
        navigator.registerScreen(u"QuizScreen"_s, QUrl());
        navigator.replaceAll(u"MainShell"_s);
        AppServices s;
        s.navigator = &navigator;
        s.dialogs = &dialogs;
        s.snackbars = &snackbars;
        shell = std::make_unique<MainShellController>(s);
        shell->setClock([this] { return now; });
        shell->setQuit([this] { ++quits; });
    }

    // Presses back `after` the previous press.
    void pressAfter(std::chrono::microseconds after)
    {
        // The clock moves before the press, so the gap counts from the previous press; a gap of 0
        // presses at the current time.
        now += after;
        shell->backPressed();
    }

    // The shell is declared after the three hosts it points to, so it is destroyed before them.
    DialogHost dialogs;
    Navigator navigator{&dialogs};
    SnackbarHost snackbars;
    std::unique_ptr<MainShellController> shell;
    // Starts at 1,000 s, so a first press cannot fall within two seconds of time zero.
    std::chrono::microseconds now{1'000'000'000};
    int quits = 0;
};

// One run of presses on a fresh shell; quits and hints are the totals once all the gaps have been
// played.
struct BackCase {
    const char *name;
    std::vector<std::chrono::microseconds> gaps; // from the previous press (the first from the start)
    int quits;
    int hints;
};

TEST_F(BackRuleTest, ASecondPressWithinTwoSecondsOfTheHintLeaves)
{
    // The two-second limit is exclusive. In the fourth case the hint shows at 0 s, the press at 2
    // s is too late and shows a new hint, and the press at 3.999999 s is 1.999999 s after that one
    // and leaves: one quit, two hints.
    const BackCase cases[] = {
        {"OnePressShowsTheHint", {0us}, 0, 1},
        {"AgainAfter1900msLeaves", {0us, 1'900'000us}, 1, 1},
        {"AgainAfterExactly2sShowsTheHintAgain", {0us, 2'000'000us}, 0, 2},
        {"TheWindowRestartsFromTheNewHint", {0us, 2'000'000us, 1'999'999us}, 1, 2},
        // Leaving was asked at 1.5 s; a press 2.1 s after the hint (0.6 s after that one) starts a new window.
        {"TheWindowIsMeasuredFromTheHintNotTheLastPress", {0us, 1'500'000us, 600'000us}, 1, 2},
    };
    forEachCase(cases, [&](const BackCase &c) {
        // Each case gets a new shell, so no hint is remembered from the case before.
        AppServices s;
        s.navigator = &navigator;
        s.snackbars = &snackbars;
        shell = std::make_unique<MainShellController>(s);
        shell->setClock([this] { return now; });
        quits = 0;
        int hints = 0;
        // The host signals other changes too, such as hiding, so only those with the hint on show
        // are counted.
        QMetaObject::Connection counting = QObject::connect(&snackbars, &SnackbarHost::changed, [&] {
            if (snackbars.isShown() && snackbars.text() == u"Press back again to exit"_s)
                ++hints;
        });
        shell->setQuit([this] { ++quits; });
        for (const std::chrono::microseconds gap : c.gaps)
            pressAfter(gap);
        // The lambda holds a reference to this case's hints, so the connection must end before
        // that variable does.
        QObject::disconnect(counting);
        EXPECT_EQ(quits, c.quits);
        EXPECT_EQ(hints, c.hints);
        now += 10s;
    });
}

TEST_F(BackRuleTest, TheHintStaysTwoSecondsAndReplacesTheShownMessage)
{
    // The hint has to take this message's place at once and not queue behind it.
    snackbars.show(u"Bookmark saved"_s);
    pressAfter(0us);
    EXPECT_EQ(snackbars.text(), u"Press back again to exit"_s);
    EXPECT_EQ(snackbars.shownFor(), 2s);
}

TEST_F(BackRuleTest, NothingWhileAnotherScreenIsOnTop)
{
    navigator.push(u"QuizScreen"_s);
    // Two presses 0.1 s apart would leave from MainShell. With the quiz on top they neither leave
    // nor show the hint.
    pressAfter(0us);
    pressAfter(100'000us);
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(snackbars.isShown());
}

TEST(ShellTabSwitch, OnlyTheLiveShellMovesAndOnlyToOneOfTheFiveTabs)
{
    MainShellController::switchTab(2); // no shell: nothing, and no crash
    // Never handed to the shell, which has to find it by itself; its counter tells when a tab
    // change asked for fresh flashcards.
    StatsController stats;
    auto shell = std::make_unique<MainShellController>();
    ASSERT_EQ(MainShellController::live(), shell.get());

    // Valid tabs run from 0 to 4, so 5 is the first one past the end and -1 lies just below the
    // start.
    for (const int outside : {7, 5, -1}) {
        MainShellController::switchTab(outside);
        EXPECT_EQ(shell->index(), 0) << outside;
    }
    MainShellController::switchTab(4);
    EXPECT_EQ(shell->index(), 4);
    EXPECT_EQ(shell->tabTitle(), u"More"_s);
    EXPECT_EQ(stats.flashRefreshCount(), 0);
    MainShellController::switchTab(3);
    EXPECT_EQ(stats.flashRefreshCount(), 1);
    // Tab 3 is already the current one, yet the count goes from 1 to 2: the reload follows the
    // choice, not a change of index.
    shell->chooseTab(3);
    EXPECT_EQ(stats.flashRefreshCount(), 2) << "choosing Stats in the bar reloads its flashcards too";
    // Neither tab 1 nor tab 0 reloads the flashcards, and 9 is ignored, which leaves the index at
    // the 0 chosen just before.
    shell->chooseTab(1);
    shell->chooseTab(0);
    shell->chooseTab(9);
    EXPECT_EQ(shell->index(), 0);
    EXPECT_EQ(stats.flashRefreshCount(), 2);

    // A newer shell made before the old one goes keeps the slot when the old one goes.
    auto newer = std::make_unique<MainShellController>();
    // The newer shell took the slot when it was made, so the old one may clear the slot on its way
    // out only if it still holds it.
    shell.reset();
    EXPECT_EQ(MainShellController::live(), newer.get());
    newer.reset();
    EXPECT_EQ(MainShellController::live(), nullptr);
    // With the slot empty again, this call must not reach a shell that is gone.
    MainShellController::switchTab(1);
}

// The fake update check holds for a moment, as the real one holds while its dialog is open.
TEST(ShellStartWork, PullsFirstThenWaitsForTheUpdateCheckBeforeTheReleaseNotes)
{
    QStringList events;
    QTimer release;
    release.setSingleShot(true);
    MainShellController::StartWork work;
    work.pullSavedMedia = [&] { events.append(u"pull"_s); };
    // The task runs at once up to its first co_await, so its opening event is recorded before
    // start() returns.
    work.checkForUpdate = [&](std::shared_ptr<UpdateDialogPresenter> presenter) -> QCoro::Task<> {
        events.append(presenter && presenter->isShown() ? u"update shown"_s : u"update hidden"_s);
        release.start(50ms);
        // The timer fires only from the event loop, so starting it just before the wait cannot
        // lose the signal.
        co_await qCoro(&release, &QTimer::timeout);
        events.append(u"update closed"_s);
    };
    work.showWhatsNew = [&](QPointer<MainShellController> shell) -> QCoro::Task<> {
        events.append(shell ? u"notes"_s : u"notes without shell"_s);
        // Nothing is awaited here; co_return is what makes the lambda a coroutine that yields a
        // task.
        co_return;
    };
    // Set before start(), which is where the work runs.
    MainShellController::setStartWorkForTesting(work);
    MainShellController shell;
    shell.start();
    EXPECT_EQ(events, (QStringList{u"pull"_s, u"update shown"_s})) << "the pull is not awaited";
    // The suspended check uses events and release by reference, so the test has to see it through
    // before those locals go.
    ASSERT_TRUE(waitUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(events, (QStringList{u"pull"_s, u"update shown"_s, u"update closed"_s, u"notes"_s}));
    shell.start();
    EXPECT_EQ(events.size(), 4) << "once per shell";
}

TEST(ShellStartWork, AShellThatWentDuringTheUpdateCheckShowsNoNotes)
{
    bool notes = false;
    bool checkEnded = false;
    // A second owner of the presenter, so the test can still question it after the shell and the
    // check are done.
    std::shared_ptr<UpdateDialogPresenter> kept;
    MainShellController::StartWork work;
    work.checkForUpdate = [&](std::shared_ptr<UpdateDialogPresenter> presenter) -> QCoro::Task<> {
        kept = presenter;
        // A local of the coroutine lives in its frame, so the timer survives the suspension even
        // though the caller has moved on.
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(30ms);
        co_await qCoro(&wait, &QTimer::timeout);
        checkEnded = true;
    };
    work.showWhatsNew = [&](QPointer<MainShellController>) -> QCoro::Task<> {
        notes = true;
        co_return;
    };
    MainShellController::setStartWorkForTesting(work);
    auto shell = std::make_unique<MainShellController>();
    shell->start();
    // The shell goes while the check is still suspended in its 30 ms wait; the check itself has to
    // run to its end all the same.
    shell.reset();
    ASSERT_TRUE(waitUntil([&] { return checkEnded; }));
    // checkEnded is set just before the check returns, so the notes could only follow after it.
    // The extra 50 ms gives them the chance to appear if the shell's absence were overlooked.
    waitUntil([] { return false; }, 50ms);
    EXPECT_FALSE(notes);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->isShown()) << "the check's dialog holder outlives the shell and knows it went";
}
} // namespace
