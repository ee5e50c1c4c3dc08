/*
 * Tests the history's screen state without any QML: how blocks are split over two tabs, named,
 * searched, renamed, deleted and opened. loaded() scripts the repository, builds the state through
 * make() and waits for the first load, after which a test calls an action and waits for the card,
 * dialog or snackbar that shows its end. The fakes and hosts belong to the fixture and are shared
 * with the state by pointer, so TearDown lets running work finish first.
 */
#include "features/qbank/presentation/block_history_screen_state.h"

#include "core/ui/dialog_host.h"
#include "core/ui/snackbar_host.h"

#include "support/fake_quiz_repository.h"
#include "support/wait_for.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Builds a block with 30 of 40 correct, which is 75% once completed. A block without completedAt
// lands in the ongoing tab, and one with a testUuid in neither tab. createdAt carries no zone, so
// it is read as local time and its card text is the same on every machine.
BlockRecord record(const QString &id, std::optional<QString> completedAt = {}, std::optional<QString> label = {},
                   std::optional<QString> testUuid = {})
{
    BlockRecord b;
    b.id = id;
    b.totalQuestions = 40;
    b.answeredCount = 10;
    b.correctCount = 30;
    b.completedAt = std::move(completedAt);
    b.label = std::move(label);
    b.testUuid = std::move(testUuid);
    b.createdAt = u"2026-03-05T14:07:09.123"_s;
    b.hasQuestionIds = true;
    return b;
}

// The history's controller over a fake repository answering on a later turn and the real block filter file.
class BlockHistoryTest : public ::testing::Test {
protected:
    void SetUp() override { QFile::remove(BlockFilterStore::_file()); }
    void TearDown() override
    {
        // Work still running could touch the file or the fakes, so it has to end before the file
        // is removed. Tests that never call make() have no state to wait for.
        if (state) {
            EXPECT_TRUE(waitUntil([&] { return state->runningCount() == 0; }));
        }
        QFile::remove(BlockFilterStore::_file());
    }

    // Builds a new state with the default arguments but does not start it. A second call destroys
    // the earlier state, so a reference from the first call must not be used after it.
    BlockHistoryScreenState &make(QVariantMap extra = {})
    {
        AppServices services;
        services.quiz = &quiz;
        services.dialogs = &dialogs;
        services.snackbars = &snackbars;
        state = std::make_unique<BlockHistoryScreenState>(services);
        QVariantMap args{{u"bank"_s, QVariantMap{{u"step"_s, 1}, {u"key"_s, u"step1"_s}, {u"name"_s, u"Step 1"_s}}},
                         {u"initialTab"_s, 0}};
        // insert() replaces the value of an existing key, so a test can override initialTab as
        // well as add highlightBlockId.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            args.insert(it.key(), it.value());
        state->setArguments(args);
        return *state;
    }

    BlockHistoryScreenState &loaded(QList<BlockRecord> blocks, QVariantMap extra = {})
    {
        // Scripted before start(), which sends the first request. The list is captured by value
        // because the lambda outlives this call.
        quiz.getBlocksResult = [blocks] { return ApiResult<QList<BlockRecord>>::success(blocks); };
        BlockHistoryScreenState &s = make(std::move(extra));
        s.start();
        // No running work alone could also mean that the load failed, so data is required too.
        EXPECT_TRUE(waitUntil([&] { return s.runningCount() == 0 && s.hasData(); }));
        return s;
    }

    static QStringList ids(const RowListModel<BlockHistoryCard> &list)
    {
        QStringList out;
        for (const BlockHistoryCard &c : list.rows())
            out.append(c.id);
        return out;
    }

    FakeQuizRepository quiz;
    DialogHost dialogs;
    SnackbarHost snackbars;
    // Declared last and so destroyed first, while the repository and the hosts it points to still
    // exist.
    std::unique_ptr<BlockHistoryScreenState> state;
};

TEST_F(BlockHistoryTest, OnlyOfficialTestsGiveTwoEmptyTabsWithoutCounts)
{
    // One block is open and one completed, so the testUuid rule is checked for both tabs. A tab
    // with nothing to count shows its bare title, not "Ongoing (0)".
    BlockHistoryScreenState &s =
        loaded({record(u"t1"_s, {}, {}, u"uuid-1"_s), record(u"t2"_s, u"2026"_s, {}, u"u2"_s)});
    EXPECT_TRUE(s.ongoingList().isEmpty());
    EXPECT_TRUE(s.completedList().isEmpty());
    EXPECT_EQ(s.ongoingTitle(), u"Ongoing"_s);
    EXPECT_EQ(s.completedTitle(), u"Completed"_s);
}

TEST_F(BlockHistoryTest, TheInitialTabIsClamped)
{
    // Tabs are 0 and 1, so 5 becomes 1 and -1 becomes 0. The value can be read before start().
    EXPECT_EQ(make({{u"initialTab"_s, 5}}).tab(), 1);
    EXPECT_EQ(make({{u"initialTab"_s, -1}}).tab(), 0);
}

TEST_F(BlockHistoryTest, SearchFiltersByCustomNameElseLabelAndCountsIgnoreIt)
{
    // Saved before the load, so that the first cards already carry the custom name in place of the
    // label.
    ASSERT_TRUE(waitFor(BlockFilterStore::saveName(u"a"_s, u"Endo review"_s)));
    BlockHistoryScreenState &s = loaded({record(u"a"_s, {}, u"Cardio mix"_s), record(u"b"_s, {}, u"Endo basics"_s),
                                         record(u"c"_s, u"2026-01-01"_s, u"Renal"_s)},
                                        {{u"highlightBlockId"_s, u"b"_s}});
    EXPECT_EQ(ids(s.ongoingList()), (QStringList{u"a"_s, u"b"_s}));
    EXPECT_EQ(s.ongoingList().at(0).name, u"Endo review"_s);
    EXPECT_FALSE(s.ongoingList().at(0).highlighted);
    EXPECT_TRUE(s.ongoingList().at(1).highlighted);
    // The query is trimmed and compared without regard to case: "  ENDO " finds "Endo review", a
    // custom name, and "Endo basics", a label.
    s.setQuery(u"  ENDO "_s);
    EXPECT_EQ(ids(s.ongoingList()), (QStringList{u"a"_s, u"b"_s}));
    s.setQuery(u"cardio"_s); // "a" has a custom name that does not match, but its label does
    EXPECT_EQ(ids(s.ongoingList()), (QStringList{u"a"_s}));
    // One query filters both tabs at once: it empties the ongoing list and keeps "c" in the
    // completed one.
    s.setQuery(u"renal"_s);
    EXPECT_TRUE(s.ongoingList().isEmpty());
    EXPECT_EQ(ids(s.completedList()), (QStringList{u"c"_s}));
    // The query "renal" is still set and the ongoing list is empty, yet the title counts both
    // ongoing blocks.
    EXPECT_EQ(s.ongoingTitle(), u"Ongoing (2)"_s);
    EXPECT_EQ(s.completedTitle(), u"Completed (1)"_s);
}

TEST_F(BlockHistoryTest, ABlankCompletedAtCountsAsOngoing)
{
    // Two blanks are a present but blank text; taken as a completion date they would move the
    // block to the other tab.
    const BlockRecord blank = BlockRecord::fromJson({{"id", "x"}, {"completed_at", "  "}, {"total_questions", 4}});
    BlockHistoryScreenState &s = loaded({blank});
    EXPECT_EQ(ids(s.ongoingList()), (QStringList{u"x"_s}));
}

TEST_F(BlockHistoryTest, TheNewerOfTwoOverlappingLoadsWins)
{
    int calls = 0;
    quiz.getBlocksResult = [&calls] {
        // The first request answers "old" and the second "new", so the id on the card tells which
        // load was kept.
        ++calls;
        return ApiResult<QList<BlockRecord>>::success({record(calls == 1 ? u"old"_s : u"new"_s)});
    };
    BlockHistoryScreenState &s = make();
    s.start();
    s.refresh();
    // Both loads must have ended before the check; otherwise a late "old" answer could still
    // arrive unnoticed.
    ASSERT_TRUE(waitUntil([&] { return calls == 2 && s.runningCount() == 0; }));
    EXPECT_EQ(ids(s.ongoingList()), (QStringList{u"new"_s}));
}

TEST_F(BlockHistoryTest, CardTextsOfDiscsDatesAndTimers)
{
    BlockRecord timed = record(u"t"_s);
    timed.isExamMode = true;
    timed.elapsedSeconds = 100;
    BlockRecord high = record(u"g"_s, u"2026-01-01"_s);
    BlockRecord mid = record(u"m"_s, u"2026-01-01"_s);
    mid.correctCount = 20;
    BlockRecord low = record(u"l"_s, u"2026-01-01"_s);
    // 19 of 40 is 47.5%, shown as 48%, just under the 50% of the block above, where the tone
    // changes.
    low.correctCount = 19;
    BlockRecord none = record(u"n"_s, u"2026-01-01"_s);
    none.correctCount = std::nullopt;
    BlockHistoryScreenState &s = loaded({timed, high, mid, low, none});
    const BlockHistoryCard &t = s.ongoingList().at(0);
    EXPECT_TRUE(t.timed);
    // Without seconds per question an exam block gets 90: 40 * 90 - 100 = 3500 seconds, or 58:20.
    EXPECT_EQ(t.timeLeftText, u"58:20 left"_s);
    EXPECT_EQ(t.dateText, u"Mar 5, 2026  2:07 PM"_s);
    EXPECT_EQ(t.progressText, u"Answered: 10 / 40"_s);
    EXPECT_EQ(t.discValue, u"10/40"_s);
    const auto &c = s.completedList();
    // Value and tone are joined so that one comparison checks both. 30 of 40 gives 75%, and 20 of
    // 40 gives exactly 50%, which still has the middle tone.
    EXPECT_EQ(c.at(0).discValue + c.at(0).discTone, u"75%quizCorrect"_s);
    EXPECT_EQ(c.at(1).discValue + c.at(1).discTone, u"50%accent"_s);
    EXPECT_EQ(c.at(2).discValue + c.at(2).discTone, u"48%scoreRed"_s);
    // A completed block without a correct count shows 0% instead of an empty disc.
    EXPECT_EQ(c.at(3).discValue, u"0%"_s);
}

TEST_F(BlockHistoryTest, ABlankRenameRemovesTheNameAndNamesAreCutAtSixtyUnits)
{
    ASSERT_TRUE(waitFor(BlockFilterStore::saveName(u"a"_s, u"Mine"_s)));
    BlockHistoryScreenState &s = loaded({record(u"a"_s, {}, u"Label"_s)});
    EXPECT_EQ(s.ongoingList().at(0).name, u"Mine"_s);
    s.rename(u"a"_s, u"   "_s);
    ASSERT_TRUE(waitUntil([&] { return s.ongoingList().at(0).name == u"Label"_s; }));
    // The entry is gone from the file, not stored as a blank name, so the label shows again.
    EXPECT_TRUE(waitFor(BlockFilterStore::loadAllNames())->isEmpty());
    // The emoji takes two UTF-16 units, so the text has 61. A cut at 60 would leave half of a
    // surrogate pair, so the whole emoji is dropped and 59 units remain.
    EXPECT_EQ(BlockHistoryScreenState::cleanName(QString(59, u'a') + u"😀"_s), QString(59, u'a'));
    EXPECT_EQ(BlockHistoryScreenState::cleanName(QString(70, u'b')), QString(60, u'b'));
}

TEST_F(BlockHistoryTest, DeleteRemovesTheCardOnSuccessAndKeepsItWithTheMessageOnFailure)
{
    BlockHistoryScreenState &s = loaded({record(u"a"_s), record(u"b"_s)});
    quiz.deleteBlockResult = [] { return ApiResult<bool>::success(true); };
    s.confirmDelete(u"a"_s);
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1; }));
    // Nothing is deleted until the dialog is answered; 1 is the answer that confirms.
    dialogs.answer(dialogs.lastId(), 1);
    ASSERT_TRUE(waitUntil([&] { return snackbars.text() == BlockHistoryScreenState::deletedText; }));
    EXPECT_EQ(ids(s.ongoingList()), (QStringList{u"b"_s}));
    EXPECT_EQ(quiz.count("getBlocks"), 1); // no reload

    const QString offline = u"Cannot delete while offline. Reconnect and try again."_s;
    quiz.deleteBlockResult = [offline] { return ApiResult<bool>::failure(ApiError{0, offline, u"offline"_s, {}}); };
    s.confirmDelete(u"b"_s);
    ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1; }));
    dialogs.answer(dialogs.lastId(), 1);
    // This text differs from the one the first deletion left, so the old message cannot end the
    // wait early.
    ASSERT_TRUE(waitUntil([&] { return snackbars.text() == offline; }));
    EXPECT_EQ(ids(s.ongoingList()), (QStringList{u"b"_s}));
}

TEST_F(BlockHistoryTest, OpeningFailuresEndWithTheirMessageAndNoDialogLeft)
{
    BlockRecord noIds = record(u"x"_s);
    noIds.hasQuestionIds = false;
    BlockHistoryScreenState &s = loaded({noIds, record(u"f"_s), record(u"e"_s)});
    s.openBlock(u"x"_s);
    ASSERT_TRUE(waitUntil([&] { return snackbars.text() == BlockHistoryScreenState::unopenable; }));
    // A block without question ids is turned down before the repository is asked.
    EXPECT_EQ(quiz.count("getBlockDetail"), 0);

    s.openBlock(u"f"_s); // not scripted: a failure
    // Only the start of the text is fixed here; what follows depends on the failure.
    ASSERT_TRUE(waitUntil([&] { return snackbars.text().startsWith(u"Failed to load block: "_s); }));
    EXPECT_EQ(dialogs.count(), 0);

    // The request succeeds, but the detail holds no questions, so the block still cannot open.
    quiz.getBlockDetailResult = [] { return ApiResult<BlockDetail>::success(BlockDetail{u"e"_s, u"step1"_s, {}, {}}); };
    s.openBlock(u"e"_s);
    ASSERT_TRUE(waitUntil([&] { return snackbars.text() == BlockHistoryScreenState::noQuestions; }));
    EXPECT_EQ(dialogs.count(), 0);
}
} // namespace
