/*
 * Drives the download button in a live QML window against a fake download service. States flow
 * from the fake through the button's controller to the phase that QML shows; clicks and keys flow
 * back, partly through confirmation dialogs, into a list of recorded calls. The fake carries
 * nothing out: after an action, a test publishes the next state itself. Tests load the button,
 * wait for its stored state to be read, then publish phases and compare the recorded actions.
 */
#include "core/offline/download_service.h"
#include "core/ui/dialog_host.h"
#include "features/home/widgets/download_button_controller.h"
#include "core/ui/navigator.h"
#include "features/home/widgets/offline_guide.h"

#include "core/util/spawn_detached.h"
#include "support/qml_rig.h"
#include "support/wait_for.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {
// The download service as the button sees it: stored states it gives when asked (held back while `hold` is set),
// and every action it was asked for.
class FakeDownloads : public DownloadService {
public:
    // The base class gets empty dependencies; the overrides below answer without them.
    FakeDownloads()
        : DownloadService(Dependencies{})
    {
    }

    // Parameters are taken by value because a coroutine can outlive its caller's arguments while
    // it is suspended. The call is recorded before the wait, so a test can see that the state was
    // asked for while the answer is still held back.
    QCoro::Task<BankDownloadState> getState(QString stepKey, int stepInt, QString bankName) override
    {
        calls.append(u"getState "_s + stepKey);
        // Checks the flag every 10 ms without blocking the event loop, so the window keeps
        // handling input meanwhile. A test that sets hold has to clear it again to let the read
        // finish.
        while (hold)
            co_await QCoro::sleepFor(10ms);
        // A bank with no stored entry counts as not downloaded, so a test needs no setup for that
        // case.
        if (stored.contains(stepKey))
            co_return stored.value(stepKey);
        co_return BankDownloadState::of(stepKey, stepInt, bankName, DownloadPhase::notDownloaded);
    }
    QCoro::Task<qint64> bankSizeBytes(QString stepKey, int) override
    {
        calls.append(u"size "_s + stepKey);
        co_return sizes.value(stepKey, 0);
    }
    QCoro::Task<> startDownload(QString bankName, int stepInt, QString stepKey, QString ownerEmail) override
    {
        // Start and resume record the bank name first, then step, key and owner. Without a session
        // the owner is empty, so the entry ends in a bar: "start Step 1|1|step1|".
        calls.append(u"start %1|%2|%3|%4"_s.arg(bankName).arg(stepInt).arg(stepKey, ownerEmail));
        co_return;
    }
    QCoro::Task<> resumeDownload(QString bankName, int stepInt, QString stepKey, QString ownerEmail) override
    {
        calls.append(u"resume %1|%2|%3|%4"_s.arg(bankName).arg(stepInt).arg(stepKey, ownerEmail));
        co_return;
    }
    QCoro::Task<> pauseDownload(QString stepKey, int stepInt, QString bankName) override
    {
        // Here the key comes first and the bank name last, unlike start and resume, so the
        // expected texts differ in order too.
        calls.append(u"pause %1|%2|%3"_s.arg(stepKey).arg(stepInt).arg(bankName));
        co_return;
    }
    QCoro::Task<> cancelAndDeleteDownload(QString stepKey) override
    {
        calls.append(u"cancelAndDelete "_s + stepKey);
        co_return;
    }
    QCoro::Task<> deleteDownload(QString stepKey) override
    {
        calls.append(u"delete "_s + stepKey);
        co_return;
    }

    // Leaves out the state and size reads, which the button makes by itself, so tests can compare
    // exactly what the user's input caused.
    QStringList actions() const
    {
        QStringList out;
        for (const QString &c : calls)
            if (!c.startsWith(u"getState") && !c.startsWith(u"size"))
                out.append(c);
        return out;
    }

    bool hold = false;
    QHash<QString, BankDownloadState> stored;
    QHash<QString, qint64> sizes;
    QStringList calls;
};

// Any key other than step1 gets the name "Step 2 CK", so a second bank needs its key and step
// passed together.
BankDownloadState stateOf(DownloadPhase phase, const QString &key = u"step1"_s, int step = 1)
{
    return BankDownloadState::of(key, step, key == u"step1" ? u"Step 1"_s : u"Step 2 CK"_s, phase);
}

class DownloadButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake is put in before the app starts, so the app is set up with it from the
        // beginning.
        MyApp::Deps deps = rig.withoutSession();
        deps.downloads = [this] { return &downloads; };
        rig.start(deps);
    }

    // Builds a small QML scene around the button. The DialogLayer is part of it because the
    // confirmation dialogs need somewhere to appear. Key and name are pasted into the QML text as
    // they are, so they must not contain quotes or backslashes. Returns null when the scene does
    // not load.
    QQuickItem *loadButton(const QString &key = u"step1"_s, int step = 1, const QString &name = u"Step 1"_s)
    {
        QQuickItem *item = rig.loadQml("import QtQuick\nimport Torvane\nItem {\n"
                                       "  property alias button: button\n  DialogLayer {}\n"
                                       "  DownloadButton { id: button; objectName: \"button\"; bankKey: \"" +
                                       key.toUtf8() + "\"; bankStep: " + QByteArray::number(step) + "; bankName: \"" +
                                       name.toUtf8() + "\" }\n}");
        button = item ? rig.findItem(u"button"_s) : nullptr;
        return button;
    }

    DownloadButtonController *controller() const
    {
        return button ? button->property("controller").value<DownloadButtonController *>() : nullptr;
    }

    QString phaseShown() const { return button ? button->property("phase").toString() : QString(); }

    bool waitLoaded()
    {
        // The null check comes first because the button may not have a controller yet.
        return waitUntil([this] { return controller() && controller()->loaded(); });
    }

    // Waits for the phase alone. If the new state has the phase already shown, the wait ends at
    // once and the other fields may still be the old ones, so tests move to a different phase in
    // between.
    void publish(const BankDownloadState &s)
    {
        downloads.publishForTesting(s);
        ASSERT_TRUE(waitUntil([&] { return controller()->state().phase == s.phase; }));
    }

    QQuickItem *control() const { return rig.findItem(u"downloadControl"_s); }

    QList<DialogRequest> dialogs() const { return rig.app->dialogs()->openRequests(); }

    // The index is the position in the dialog's button list, so 0 is its first button. The
    // parameter hides the member of the same name.
    void answerDialog(int button)
    {
        rig.app->dialogs()->answer(rig.app->dialogs()->lastId(), button);
        // Lets the event loop deliver the answer, so a check that nothing was done does not run
        // too early.
        QTest::qWait(20);
    }

    void longPress(QQuickItem *item)
    {
        // Mouse events are sent to the window, so the item's centre is converted to scene
        // coordinates.
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mousePress(&rig.window, Qt::LeftButton, {}, centre);
        // The event loop keeps running during the 700 ms, so a press-and-hold timer can fire
        // before the release.
        QTest::qWait(700);
        QTest::mouseRelease(&rig.window, Qt::LeftButton, {}, centre);
    }

    QmlRig rig;
    FakeDownloads downloads;
    QQuickItem *button = nullptr;
};
} // namespace

TEST_F(DownloadButtonTest, TheBusyRingIgnoresInputUntilTheStoredStateIsRead)
{
    downloads.hold = true;
    ASSERT_TRUE(loadButton());
    // Makes sure the read has begun and is being held, so the input below really falls into the
    // busy time.
    ASSERT_TRUE(waitUntil([&] { return downloads.calls.contains(u"getState step1"_s); }));
    EXPECT_EQ(phaseShown(), u"loading"_s);
    rig.click(control());
    QTest::keyClick(&rig.window, Qt::Key_Space);
    // Gives a wrongly accepted click or key time to show up as an action.
    QTest::qWait(50);
    EXPECT_EQ(downloads.actions(), QStringList());
    downloads.hold = false;
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(phaseShown(), u"notDownloaded"_s);
    rig.click(control());
    // The same click that was ignored before now starts the download, which shows the earlier
    // silence came from the busy state and not from a missed target.
    EXPECT_TRUE(waitUntil([&] { return downloads.actions() == QStringList{u"start Step 1|1|step1|"_s}; }));
    ASSERT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

TEST_F(DownloadButtonTest, EachPhaseHasItsLookAndTheReadyLookCarriesTheSize)
{
    downloads.stored.insert(u"step1"_s, stateOf(DownloadPhase::ready));
    // 3 * 1048576 is 3145728 bytes and must read "3.0 MB", so a megabyte is 1024 * 1024 bytes
    // here.
    downloads.sizes.insert(u"step1"_s, 3 * 1048576);
    ASSERT_TRUE(loadButton());
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(phaseShown(), u"ready"_s);
    EXPECT_EQ(controller()->state().sizeLabel(), u"3.0 MB"_s);

    BankDownloadState media = stateOf(DownloadPhase::downloadingMedia);
    media.mediaTotal = 300;
    media.mediaDownloaded = 50;
    media.speedMbps = 2.25;
    media.etaSeconds = 125;
    publish(media);
    // 50 of 300 media files is about 17 percent on its own; the expected 72% is thus a figure for
    // more than the media part.
    EXPECT_EQ(controller()->state().percentText(), u"72%"_s);
    // 2.25 is exact in binary, so this pins that a tie at one decimal is rounded up to 2.3.
    EXPECT_EQ(controller()->state().bandwidthLabel(), u"2.3 MB/s"_s);
    EXPECT_TRUE(rig.findItem(u"downloadClose"_s)->isVisible());

    // Each phase differs from the one before it, so every publish really waits for its own state.
    // Of these four, just the running one shows the close icon.
    for (DownloadPhase phase : {DownloadPhase::downloadingQuestions, DownloadPhase::paused, DownloadPhase::error,
                                DownloadPhase::notDownloaded}) {
        publish(stateOf(phase));
        EXPECT_EQ(phaseShown(), phaseName(phase));
        EXPECT_EQ(rig.findItem(u"downloadClose"_s)->isVisible(), phase == DownloadPhase::downloadingQuestions);
    }
    // A ready state that comes without its size gets it.
    publish(stateOf(DownloadPhase::ready));
    // The published state carried no size; the fake's size table supplies the 3145728 bytes.
    EXPECT_TRUE(waitUntil([&] { return controller()->state().sizeBytes == 3 * 1048576; }));
    ASSERT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

TEST_F(DownloadButtonTest, GesturesFollowThePhase)
{
    ASSERT_TRUE(loadButton());
    ASSERT_TRUE(waitLoaded());

    publish(stateOf(DownloadPhase::downloadingUserData));
    // Key events go to the focused item, so the control needs focus before the key is sent.
    control()->forceActiveFocus();
    QTest::keyClick(&rig.window, Qt::Key_Return);
    longPress(control());
    // Return paused the download, and the long press after it must add nothing: a second action
    // would make the count 2.
    ASSERT_TRUE(waitUntil([&] { return downloads.actions().size() == 1; }));
    EXPECT_EQ(downloads.actions().last(), u"pause step1|1|Step 1"_s);

    publish(stateOf(DownloadPhase::paused));
    rig.click(control());
    longPress(control());
    // The click adds the resume as the second action; the long press on a paused download adds
    // none.
    ASSERT_TRUE(waitUntil([&] { return downloads.actions().size() == 2; }));
    EXPECT_EQ(downloads.actions().last(), u"resume Step 1|1|step1|"_s);

    publish(stateOf(DownloadPhase::ready));
    rig.click(control());
    QTest::qWait(50);
    // A plain click on a ready bank does nothing. An empty dialog list also shows that the two
    // earlier long presses opened no dialog.
    EXPECT_EQ(dialogs().size(), 0);
    EXPECT_EQ(downloads.actions().size(), 2);
    ASSERT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

TEST_F(DownloadButtonTest, TheThreeDialogsAskBeforeActing)
{
    ASSERT_TRUE(loadButton());
    ASSERT_TRUE(waitLoaded());

    // Cancel: the close icon of a running download.
    publish(stateOf(DownloadPhase::downloadingMedia));
    rig.click(rig.findItem(u"downloadClose"_s));
    ASSERT_TRUE(waitUntil([&] { return dialogs().size() == 1; }));
    EXPECT_EQ(dialogs()[0].title, u"Cancel download?"_s);
    EXPECT_EQ(dialogs()[0].text, u"This stops downloading \"Step 1\" and deletes what has been downloaded so far. You "
                                 u"can start again anytime."_s);
    // The order matters: answerDialog and destructiveButton both use positions in this list, so 0
    // keeps the download and 1 deletes it.
    EXPECT_EQ(dialogs()[0].buttons, (QStringList{u"Keep downloading"_s, u"Cancel & delete"_s}));
    EXPECT_EQ(dialogs()[0].destructiveButton, 1);
    answerDialog(0);
    // Backing out must leave the service untouched; the same icon then opens the question again.
    EXPECT_EQ(downloads.actions(), QStringList());
    rig.click(rig.findItem(u"downloadClose"_s));
    ASSERT_TRUE(waitUntil([&] { return dialogs().size() == 1; }));
    answerDialog(1);
    ASSERT_TRUE(waitUntil([&] { return downloads.actions() == QStringList{u"cancelAndDelete step1"_s}; }));

    // Delete: a long press (here the menu key) on a ready bank.
    publish(stateOf(DownloadPhase::ready));
    control()->forceActiveFocus();
    QTest::keyClick(&rig.window, Qt::Key_Menu);
    ASSERT_TRUE(waitUntil([&] { return dialogs().size() == 1; }));
    EXPECT_EQ(dialogs()[0].title, u"Delete offline data?"_s);
    EXPECT_EQ(dialogs()[0].text, u"Remove the downloaded copy of \"Step 1\"? You can re-download it later."_s);
    EXPECT_EQ(dialogs()[0].buttons, (QStringList{u"Cancel"_s, u"Delete"_s}));
    answerDialog(1);
    ASSERT_TRUE(waitUntil([&] { return downloads.actions().last() == u"delete step1"_s; }));

    // Error: its message, selectable, or "Unknown error"; Retry is a start.
    BankDownloadState failed = stateOf(DownloadPhase::error);
    failed.message = u"media box response missing required fields"_s;
    // The message is set before publishing, and the phase changes from ready, so the wait inside
    // covers this very state.
    publish(failed);
    rig.click(control());
    ASSERT_TRUE(waitUntil([&] { return dialogs().size() == 1; }));
    EXPECT_EQ(dialogs()[0].title, u"Download Error"_s);
    EXPECT_EQ(dialogs()[0].text, u"media box response missing required fields"_s);
    EXPECT_TRUE(dialogs()[0].selectableText);
    answerDialog(1);
    ASSERT_TRUE(waitUntil([&] { return downloads.actions().last() == u"start Step 1|1|step1|"_s; }));
    publish(stateOf(DownloadPhase::notDownloaded));
    // The step through notDownloaded above is needed: going from error to error, publish would
    // return at once, perhaps with the old message still in place. This state has no message,
    // hence the fallback text.
    publish(stateOf(DownloadPhase::error));
    // A right click has to open the error dialog just as the left click did.
    QTest::mouseClick(&rig.window, Qt::RightButton, {},
                      control()->mapToScene(QPointF(control()->width() / 2, control()->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return dialogs().size() == 1; }));
    EXPECT_EQ(dialogs()[0].text, u"Unknown error"_s);
    answerDialog(0);
    ASSERT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

TEST_F(DownloadButtonTest, AButtonGivenAnotherBankShowsAndActsOnThatBankOnly)
{
    // The second bank is stored as ready and the first is not stored, so the phase alone tells
    // which bank the button shows.
    downloads.stored.insert(u"step2"_s, stateOf(DownloadPhase::ready, u"step2"_s, 2));
    ASSERT_TRUE(loadButton());
    ASSERT_TRUE(waitLoaded());
    BankDownloadState running = stateOf(DownloadPhase::downloadingQuestions);
    running.downloadedQ = 50;
    running.totalQuestions = 100;
    publish(running);

    // The list was filtered: the card now holds the second bank.
    button->setProperty("bankStep", 2);
    button->setProperty("bankName", u"Step 2 CK"_s);
    // The key is changed last, so whatever reacts to it already finds the new step and name.
    button->setProperty("bankKey", u"step2"_s);
    // Loaded alone would not do, because it may still hold from the first bank; the phase ready
    // can come only from the second.
    ASSERT_TRUE(waitUntil([&] { return controller()->loaded() && phaseShown() == u"ready"_s; }));
    EXPECT_EQ(controller()->state().stepKey, u"step2"_s);
    // The first bank's progress no longer reaches it.
    downloads.publishForTesting(running);
    // The state was sent without publish(), which would wait for a phase that must not arrive
    // here. The pause gives a wrong update time to show.
    QTest::qWait(50);
    EXPECT_EQ(phaseShown(), u"ready"_s);
    control()->forceActiveFocus();
    QTest::keyClick(&rig.window, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return dialogs().size() == 1; }));
    EXPECT_EQ(dialogs()[0].text, u"Remove the downloaded copy of \"Step 2 CK\"? You can re-download it later."_s);
    answerDialog(1);
    // Compares the whole list, so an action on the first bank would fail the test too.
    ASSERT_TRUE(waitUntil([&] { return downloads.actions() == QStringList{u"delete step2"_s}; }));
    ASSERT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}

TEST_F(DownloadButtonTest, TheGuideOpensAsASheetAndGotItClosesIt)
{
    ASSERT_TRUE(rig.loadQml("import QtQuick\nimport Torvane\nItem { DialogLayer {} }"));
    // Left running detached, so the test can go on to find and click the button that closes the
    // guide.
    spawnDetached(OfflineGuide::show(rig.app->dialogs(), rig.app->navigator()), u"guide"_s);
    ASSERT_TRUE(waitUntil([&] { return rig.findItem(u"guideGotIt"_s) != nullptr; }));
    EXPECT_EQ(rig.app->dialogs()->count(), 1);
    rig.click(rig.findItem(u"guideGotIt"_s));
    EXPECT_TRUE(waitUntil([&] { return rig.app->dialogs()->count() == 0; }));
    ASSERT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}
