/*
 * Starts the real root QML on the login screen over the sign-in rig's session stack, then drives
 * the main shell with key presses, static controller calls and dialog answers. A test usually
 * signs in, replaces the route stack with the shell, finds the controllers by object name below
 * the shell item, and checks what they loaded, showed or released. Work that the shell does on
 * starting has to be set before its route is opened. Dialogs, routes and deletions settle over
 * later event loop turns, so most checks on them wait for a condition.
 */
#include "core/my_app.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "core/platform/platform_services.h"
#include "core/api/api_client.h"
#include "features/home/presentation/learn_tab_controller.h"
#include "features/home/presentation/main_shell_controller.h"
#include "features/home/services/whats_new_service.h"
#include "core/services/update_checker.h"
#include "core/services/update_dialog_presenter.h"
#include "features/stats/presentation/stats_controller.h"

#include <QPointer>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include "features/auth/sign_in_rig.h"
#include "support/qml_rig.h"

using namespace Qt::Literals::StringLiterals;

namespace {
// The shell in the real root over the session stack against the local study service.
class ShellQmlTest : public SignInRig {
protected:
    void SetUp() override
    {
        SignInRig::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the code below would go on and use session members that may not have been made.
        if (HasFatalFailure())
            return;
        rig = std::make_unique<QmlRig>();
        MyApp::Deps deps = rig->baseDeps();
        deps.session = manager.get();
        deps.store = &store;
        // The service is given as a callable that returns a reference through the fixture, so the
        // fixture has to outlive the app.
        deps.authService = [this]() -> AuthService & { return *auth; };
        deps.biometrics = biometrics.get();
        deps.connectivity = connectivity.get();
        rig->start(std::move(deps));
        ASSERT_TRUE(rig->loadRoot());
        // Tests begin only once the login is the current screen, so a later route change is not
        // mixed up with the app's own first one.
        ASSERT_TRUE(waitUntil([&] { return nav()->currentScreen() == u"LoginScreen"_s; }));
    }

    void TearDown() override
    {
        // The app goes first, because its dependencies are raw pointers to the session, store and
        // connectivity of the base fixture, whose TearDown comes next.
        rig.reset();
        SignInRig::TearDown();
    }

    Navigator *nav() const { return rig->app->navigator(); }

    // Signs in and opens the shell; waits until its tabs' controllers were started.
    void openShell()
    {
        signIn();
        nav()->replaceAll(u"MainShell"_s);
        // Until the shell item exists object() gives null, the cast of null gives null too, and
        // the wait simply goes on. A load count of 1 then tells that the start has reached the
        // area controllers.
        ASSERT_TRUE(waitUntil([&] {
            auto *stats = qobject_cast<StatsController *>(object(u"statsController"_s));
            return stats && stats->loadCount() == 1;
        }));
    }

    QObject *object(const QString &name) const
    {
        // The search follows QObject parentage below the shell, so it also finds controllers,
        // which are not visual items. It gives null while no shell is in the scene.
        QQuickItem *shell = rig->findItem(u"MainShell"_s);
        return shell ? shell->findChild<QObject *>(name) : nullptr;
    }
    int loadsOf(const QString &name) const
    {
        // A controller that cannot be found gives -1, which keeps it apart from one that is there
        // but has loaded 0 times.
        QObject *o = object(name);
        return o ? o->property("loadCount").toInt() : -1;
    }
    MainShellController *shell() const { return qobject_cast<MainShellController *>(object(u"shellController"_s)); }
    LearnTabController *segments() const { return qobject_cast<LearnTabController *>(object(u"learnSegments"_s)); }
    // Call this only with the shell open, since the tab item is used without a null check.
    int shownTab() const { return rig->findItem(u"shellTabs"_s)->property("currentIndex").toInt(); }

    std::unique_ptr<QmlRig> rig;
};

// The visual descendants of an item with that object name (the rows a Repeater made are not its QObject children).
int itemsNamed(QQuickItem *item, const QString &name)
{
    // The item itself is not counted, only what lies below it at any depth. A sheet with five
    // matching rows gives 5, even when each row sits inside other items.
    int found = 0;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        found += (child->objectName() == name ? 1 : 0) + itemsNamed(child, name);
    return found;
}

// These five publish a loadCount that the tests expect to stay at 1. The question bank controller
// is left out and is checked through its loading and hasData properties.
const QStringList kAreaControllers = {u"statsController"_s, u"lectureController"_s, u"flashcardController"_s,
                                      u"libraryController"_s, u"dentalController"_s};

TEST_F(ShellQmlTest, BuildsEveryTabAndAreaOnceAndSwitchingReloadsNothing)
{
    openShell();
    for (const char *item : {"homeTab", "QBankTab", "LearnTab", "StatsTab", "MoreTab", "LecturesTree",
                             "FlashcardsSection", "LibraryTab", "DentalHomeScreen", "shellNavBar", "learnTabBar"})
        EXPECT_TRUE(rig->findItem(QString::fromLatin1(item))) << item;
    auto *qbank = object(u"qbankController"_s);
    ASSERT_TRUE(qbank);
    // Either property will do: the answer may still be on its way or may have come already, so
    // asking for just one of them would depend on timing.
    EXPECT_TRUE(qbank->property("loading").toBool() || qbank->property("hasData").toBool())
        << "the bank list was asked for";
    for (const QString &name : kAreaControllers)
        EXPECT_EQ(loadsOf(name), 1) << qPrintable(name);
    EXPECT_EQ(shownTab(), 0);
    EXPECT_EQ(rig->findItem(u"shellTabTitle"_s)->property("text").toString(), u"Home"_s);

    auto *stats = qobject_cast<StatsController *>(object(u"statsController"_s));
    // Stats is tab 3 and is chosen twice, with two other tabs in between. That gives the flashcard
    // refresh count of 2 below, and as the last choice it is also the tab that must be showing.
    for (const int tab : {1, 2, 3, 4, 0, 3})
        shell()->chooseTab(tab);
    // Goes through the other three segments and back to the first, so the load counts below cover
    // switching inside Learn as well.
    for (const int segment : {1, 2, 3, 0})
        segments()->select(segment);
    for (const QString &name : kAreaControllers)
        EXPECT_EQ(loadsOf(name), 1) << qPrintable(name);
    EXPECT_EQ(stats->flashRefreshCount(), 2) << "choosing Stats reloads only its flashcards";
    EXPECT_EQ(shownTab(), 3);
    EXPECT_EQ(rig->findItem(u"shellTabTitle"_s)->property("text").toString(), u"Stats"_s);
    EXPECT_TRUE(rig->noWarnings()) << qPrintable(rig->warningText());
}

TEST_F(ShellQmlTest, TheHomeFlashcardJumpShowsLearnWithFlashcardsBeforeLearnWasEverShown)
{
    openShell();
    // Both calls are static and take no controller, so they have to reach the live shell and the
    // live Learn segments, although Learn has not been on screen yet. The default argument of
    // openSegment leads to index 1.
    MainShellController::switchTab(2);
    LearnTabController::openSegment();
    EXPECT_EQ(shownTab(), 2);
    EXPECT_EQ(segments()->index(), 1);
    EXPECT_EQ(rig->findItem(u"learnAreas"_s)->property("currentIndex").toInt(), 1);
    // The pill slides under the chosen segment: a quarter of the bar, inset by 3.
    QQuickItem *bar = rig->findItem(u"learnTabBar"_s);
    QQuickItem *pill = rig->findItem(u"learnPill"_s);
    ASSERT_TRUE(waitUntil([&] { return qAbs(pill->x() - (bar->width() / 4 + 3)) < 0.5; }));
    // The inset of 3 applies on both sides, hence 6 off the width. With a bar of 400 the pill
    // stands at 103 and is 94 wide.
    EXPECT_NEAR(pill->width(), bar->width() / 4 - 6, 0.5);
}

TEST_F(ShellQmlTest, TheChosenSegmentSurvivesOtherTabsAndTheKeyboardChoosesTabsAndSegments)
{
    openShell();
    // The focus is forced onto the item first because the key click is sent to the window, which
    // passes it to whatever has the focus.
    rig->findItem(u"navTab2"_s)->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&rig->window, Qt::Key_Space);
    EXPECT_EQ(shownTab(), 2);
    rig->findItem(u"learnSegment2"_s)->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&rig->window, Qt::Key_Return);
    EXPECT_EQ(segments()->index(), 2);
    // Pressing the key again on the segment already chosen must leave it chosen: it is a choice,
    // not a toggle.
    QTest::keyClick(&rig->window, Qt::Key_Return);
    EXPECT_EQ(segments()->index(), 2);

    rig->findItem(u"navTab0"_s)->forceActiveFocus(Qt::TabFocusReason);
    // Key_Enter is the keypad key and Key_Return the main one. Together with the space bar above,
    // three activating keys are covered.
    QTest::keyClick(&rig->window, Qt::Key_Enter);
    EXPECT_EQ(shownTab(), 0);
    MainShellController::switchTab(2);
    EXPECT_EQ(segments()->index(), 2) << "Library is still chosen";
    for (const QString &name : kAreaControllers)
        EXPECT_EQ(loadsOf(name), 1) << qPrintable(name);
}

TEST_F(ShellQmlTest, OkAfterTheSessionEndedLeavesOnlyTheLoginAndTakesTheShellsControllers)
{
    openShell();
    // QPointer does not own its object and turns null when that object is destroyed, so the list
    // can be checked after the shell has gone without keeping anything alive.
    QList<QPointer<QObject>> held;
    for (const QString &name :
         kAreaControllers + QStringList{u"shellController"_s, u"qbankController"_s, u"learnSegments"_s}) {
        if (QObject *o = object(name))
            held.append(QPointer<QObject>(o));
    }
    // Five area controllers and three more make 8. A controller that was not found would not be in
    // the list, and the later check that all are gone would pass without having looked at it.
    ASSERT_EQ(held.size(), 8);

    // The session ends on the service's side, so the app has to notice it by itself; the wait for
    // the dialog therefore gets ten seconds.
    backend.endSessionsOf(demoEmail, "kicked");
    DialogHost *dialogs = rig->app->dialogs();
    ASSERT_TRUE(waitUntil([&] { return dialogs->count() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(dialogs->openRequests().first().title, u"Signed out"_s);
    dialogs->answer(dialogs->lastId(), 0);

    ASSERT_TRUE(waitUntil([&] { return nav()->currentScreen() == u"LoginScreen"_s; }));
    EXPECT_EQ(nav()->depth(), 1);
    // The route can change before the old screen's objects are destroyed, so their end is waited
    // for and not read at once.
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(held.cbegin(), held.cend(), [](const QPointer<QObject> &o) { return o.isNull(); });
    })) << "the shell and every controller it made are gone";
    // The static calls go through these live pointers. One left set after the shell was destroyed
    // would lead them to a dead object.
    EXPECT_EQ(MainShellController::live(), nullptr);
    EXPECT_EQ(LearnTabController::live(), nullptr);
    EXPECT_EQ(StatsController::live(), nullptr);
}

TEST_F(ShellQmlTest, ASessionThatEndedBeforeTheFirstFrameBringsTheDialogAndTheLogin)
{
    // Nobody is signed in: the shell's first look at the status finds it so.
    nav()->replaceAll(u"MainShell"_s);
    DialogHost *dialogs = rig->app->dialogs();
    ASSERT_TRUE(waitUntil([&] { return dialogs->count() == 1; }));
    // The title differs from the "Signed out" that a session ended during use brings.
    EXPECT_EQ(dialogs->openRequests().first().title, u"Session ended"_s);
    dialogs->answer(dialogs->lastId(), 0);
    ASSERT_TRUE(waitUntil([&] { return nav()->currentScreen() == u"LoginScreen"_s && nav()->depth() == 1; }));
}

TEST_F(ShellQmlTest, TheReleaseNotesSheetListsTheFiveNotesAfterTheUpdateCheck)
{
    // Starts from the default work and empties two of its steps, so that the release notes are
    // what is left to open a dialog. It is set before the shell route is opened, in time for the
    // shell's start.
    MainShellController::StartWork work = MainShellController::defaultStartWork();
    work.pullSavedMedia = nullptr;
    work.checkForUpdate = nullptr;
    MainShellController::setStartWorkForTesting(work);
    signIn();
    nav()->replaceAll(u"MainShell"_s);
    DialogHost *dialogs = rig->app->dialogs();
    ASSERT_TRUE(waitUntil([&] { return dialogs->count() == 1; }));
    // The version is already stored when the request for the sheet is counted, as the record is
    // written before the sheet is asked for.
    EXPECT_EQ(backendStore.values().value(QString::fromLatin1(WhatsNewService::kLastShownKey)), u"1.0.12"_s);
    // The dialog host counts a request before the QML item for it need exist, so the sheet and
    // then its rows are waited for separately.
    ASSERT_TRUE(waitUntil([&] { return rig->findItem(u"WhatsNewSheet"_s) != nullptr; }));
    QQuickItem *sheet = rig->findItem(u"WhatsNewSheet"_s);
    ASSERT_TRUE(waitUntil([&] { return itemsNamed(sheet, u"whatsNewItem"_s) == 5; }));
    EXPECT_TRUE(rig->findItem(u"whatsNewGotIt"_s));
    QTest::keyClick(&rig->window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return dialogs->count() == 0; }));
    EXPECT_TRUE(rig->noWarnings()) << qPrintable(rig->warningText());
}

// Sign-in, the shell with every tab, sign-out and back to the login, again and again: nothing of a shell is left
// behind. TORVANE_SHELL_CYCLES sets the count (the sanitizer build runs it with 100).
TEST_F(ShellQmlTest, SignInAndSignOutCyclesThroughTheShellLeaveNothingBehind)
{
    // Without the variable there are 3 cycles. A value that is set but is not a number reads as 0,
    // and then no cycle runs.
    const int cycles =
        qEnvironmentVariableIsSet("TORVANE_SHELL_CYCLES") ? qEnvironmentVariableIntValue("TORVANE_SHELL_CYCLES") : 3;
    DialogHost *dialogs = rig->app->dialogs();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE(cycle);
        openShell();
        // Taken anew in each cycle, because every sign-in makes another shell with its own
        // controllers.
        QPointer<QObject> shellController(object(u"shellController"_s));
        QPointer<QObject> learn(object(u"learnSegments"_s));
        MainShellController::switchTab(2);
        LearnTabController::openSegment();
        ASSERT_TRUE(waitFor(manager->logout()));
        ASSERT_TRUE(waitUntil([&] { return dialogs->count() == 1; }));
        dialogs->answer(dialogs->lastId(), 0);
        ASSERT_TRUE(waitUntil([&] { return nav()->currentScreen() == u"LoginScreen"_s && nav()->depth() == 1; }));
        // The next sign-in starts only after both old controllers have gone, so the static calls
        // of the next cycle can only reach the new ones.
        ASSERT_TRUE(waitUntil([&] { return shellController.isNull() && learn.isNull(); }));
    }
    EXPECT_TRUE(rig->noWarnings()) << qPrintable(rig->warningText());
}

// The real update check over TLS to the local study service, through the shell: its dialog first, the release
// notes only once it was closed.
TEST_F(ShellQmlTest, TheReleaseNotesWaitUntilTheUpdateDialogHasClosed)
{
    // The checker's state is reset through a static call here and again at the end, so no result
    // of a check passes from one test to another.
    UpdateChecker::resetForTesting();
    scriptBoth("GET", u"/api/app-version"_s, answer(200, R"({"latest_version":"1.0.13"})"));
    MainShellController::StartWork work = MainShellController::defaultStartWork();
    work.pullSavedMedia = nullptr;
    ApiClient *api = client.get();
    const AppInfo *info = PlatformServices::instance().appInfo();
    // The presenter is taken by value, so the coroutine frame shares its ownership while the check
    // is suspended. The two captured pointers are copied into the dependencies before the co_await
    // and are not read from the lambda afterwards.
    work.checkForUpdate = [api, info](std::shared_ptr<UpdateDialogPresenter> presenter) -> QCoro::Task<> {
        UpdateChecker::Dependencies deps;
        deps.client = api;
        deps.appInfo = info;
        co_await UpdateChecker::check(presenter.get(), std::move(deps));
    };
    MainShellController::setStartWorkForTesting(work);
    signIn();
    nav()->replaceAll(u"MainShell"_s);

    DialogHost *dialogs = rig->app->dialogs();
    ASSERT_TRUE(waitUntil([&] { return dialogs->count() == 1; }));
    // A copy, because answering the dialog takes the request off the host's list.
    const DialogRequest update = dialogs->openRequests().first();
    EXPECT_EQ(update.title, u"Update Available"_s);
    EXPECT_EQ(update.buttons, (QStringList{u"Later"_s, u"Update"_s}));
    // The condition is never true, so this just runs the event loop for 150 ms and gives a sheet
    // that came too early the time to show up.
    waitUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_EQ(dialogs->count(), 1) << "no sheet over the update dialog";
    // Nothing is recorded while the update dialog is open, so notes that were not seen yet do not
    // count as shown.
    EXPECT_FALSE(backendStore.values().contains(QString::fromLatin1(WhatsNewService::kLastShownKey)));

    // Index 0 is "Later" in the button list checked above.
    dialogs->answer(dialogs->lastId(), 0);
    ASSERT_TRUE(waitUntil([&] { return rig->findItem(u"WhatsNewSheet"_s) != nullptr; }));
    EXPECT_EQ(dialogs->openRequests().first().kind, DialogRequest::Kind::Sheet);
    UpdateChecker::resetForTesting();
}

TEST_F(ShellQmlTest, AltLeftAndTheBackKeyAskForASecondPressButEscapeIsNotBack)
{
    openShell();
    SnackbarHost *snackbars = rig->app->snackbars();
    // Escape is tried while the shell is the top route, where a back press would bring the
    // snackbar. Its absence therefore shows that Escape is not taken as back.
    QTest::keyClick(&rig->window, Qt::Key_Escape);
    EXPECT_FALSE(snackbars->isShown());
    QTest::keyClick(&rig->window, Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(snackbars->isShown());
    EXPECT_EQ(snackbars->text(), u"Press back again to exit"_s);
    // Hidden again so that the last check can only see a snackbar brought by the Back key on the
    // pushed screen.
    snackbars->hide();
    nav()->push(u"LecturePlayerScreen"_s, {{u"autoStart"_s, false}});
    ASSERT_TRUE(waitUntil([&] { return nav()->currentScreen() == u"LecturePlayerScreen"_s; }));
    QTest::keyClick(&rig->window, Qt::Key_Back);
    EXPECT_FALSE(snackbars->isShown()) << "only while the shell is the top route";
}
} // namespace
