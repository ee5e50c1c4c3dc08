/*
 * Drives the block history screen with real clicks and key presses and checks what the user would
 * read. SetUp scripts one ongoing and one completed block, starts the app and pushes the screen;
 * the test then renames a card, opens its options and switches tabs in one run, so each step
 * starts from the state the last one left. Names go through the block filter file, which is
 * removed before and after the test.
 */
#include "core/my_app.h"
#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "features/qbank/data/block_filter_store.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include "support/fake_quiz_repository.h"
#include "support/qml_rig.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;

namespace {
// The history screen offscreen, by its route name, over a fake repository and the real block filter file.
class BlockHistoryQmlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(BlockFilterStore::_file());
        MyApp::Deps deps = rig.withoutSession();
        // The app gets a pointer into the fixture, so quiz must outlive rig.
        deps.quizRepository = [this] { return &quiz; };
        BlockRecord ongoing;
        ongoing.id = u"1101"_s;
        ongoing.label = u"Cardio mix"_s;
        ongoing.totalQuestions = 40;
        ongoing.answeredCount = 12;
        ongoing.isExamMode = true;
        ongoing.elapsedSeconds = 100;
        ongoing.createdAt = u"2026-03-05T14:07:09Z"_s;
        ongoing.hasQuestionIds = true;
        // The copy keeps the 40 questions, the 12 answers and the 100 elapsed seconds; only the
        // fields set below differ.
        BlockRecord done = ongoing;
        done.id = u"1102"_s;
        done.label = u"Renal"_s;
        done.isExamMode = false;
        done.completedAt = u"2026-03-06T10:00:00Z"_s;
        done.correctCount = 30;
        quiz.getBlocksResult = [ongoing, done] { return ApiResult<QList<BlockRecord>>::success({ongoing, done}); };
        rig.start(std::move(deps));
        ASSERT_TRUE(rig.loadRoot());
        rig.app->navigator()->push(
            u"BlockHistoryScreen"_s,
            {{u"bank"_s, QVariantMap{{u"step"_s, 1}, {u"key"_s, u"step1"_s}, {u"name"_s, u"Step 1"_s}}},
             {u"initialTab"_s, 0}});
        ASSERT_TRUE(waitUntil([&] { return rig.findItem(u"historyCard"_s) != nullptr; }))
            << rig.warningText().toStdString();
    }
    void TearDown() override { QFile::remove(BlockFilterStore::_file()); }

    // Writes the window to <folder>/<name>.png when TORVANE_HISTORY_SHOTS names a folder (scripts/screenshots).
    void shot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("TORVANE_HISTORY_SHOTS");
        if (folder.isEmpty())
            return;
        // The condition is never true, so this waits the full 400 ms and lets the picture settle
        // before the grab.
        waitUntil([] { return false; }, std::chrono::milliseconds(400));
        QDir().mkpath(folder);
        EXPECT_TRUE(rig.window.grabWindow().save(QDir(folder).filePath(name + u".png"_s)));
    }

    // Declared before rig, so it is destroyed after the app that uses it.
    FakeQuizRepository quiz;
    QmlRig rig{QSize(640, 820)};
};

TEST_F(BlockHistoryQmlTest, ShowsCountedTabsACardWithItsTimeLeftAndRenamesThroughTheSheet)
{
    EXPECT_EQ(rig.findItem(u"historyTabOngoing"_s)->property("text").toString(), u"Ongoing (1)"_s);
    EXPECT_EQ(rig.findItem(u"historyTabCompleted"_s)->property("text").toString(), u"Completed (1)"_s);
    // No seconds per question are set, so 90 apply: 40 * 90 - 100 = 3500 seconds, shown as 58:20.
    EXPECT_EQ(rig.findItem(u"historyTimed"_s)->property("text").toString(), u"Timed  58:20 left"_s);
    shot(u"history-ongoing"_s);

    rig.click(rig.findItem(u"historyRename"_s));
    // Keys go to the window and reach the item with focus, so typing must wait until the field has
    // it.
    ASSERT_TRUE(waitUntil([&] { return rig.findItem(u"renameField"_s) && rig.focusedName() == u"renameField"_s; }))
        << rig.focusedName().toStdString();
    for (const QChar c : u"Endo later"_s)
        QTest::keyClick(&rig.window, c.toLatin1());
    shot(u"history-rename"_s);
    QTest::keyClick(&rig.window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *name = rig.findItem(u"historyCardName"_s);
        return name && name->property("text").toString() == u"Endo later"_s;
    }));
    // The card alone could show a name that was not stored, so the file is read as well.
    EXPECT_EQ(waitFor(BlockFilterStore::loadAllNames())->value(u"1101"_s), u"Endo later"_s);

    QQuickItem *card = rig.findItem(u"historyCard"_s);
    // Shift+F10 acts on the focused card, so focus has to be set first.
    card->forceActiveFocus();
    QTest::keyClick(&rig.window, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return rig.findItem(u"blockOptionOpen"_s) != nullptr; }));
    EXPECT_EQ(rig.findItem(u"blockOptionOpen"_s)->property("text").toString(), u"Resume Block"_s);
    shot(u"history-options"_s);
    QTest::keyClick(&rig.window, Qt::Key_Escape);
    // The options must be gone before the next click, or they could still cover the tabs.
    ASSERT_TRUE(waitUntil([&] { return rig.app->dialogs()->count() == 0; }));

    rig.click(rig.findItem(u"historyTabCompleted"_s));
    // An item can exist while it is hidden, so finding it is not enough.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *disc = rig.findItem(u"historyCompleted"_s);
        return disc && disc->isVisible();
    }));
    shot(u"history-completed"_s);
    EXPECT_TRUE(rig.noWarnings()) << rig.warningText().toStdString();
}
} // namespace
