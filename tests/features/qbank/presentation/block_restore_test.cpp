/*
 * Checks the functions that turn a stored block back into a running quiz, along with the clock and
 * date texts on its card. mergeTimers() combines blocks with stored timer entries,
 * remainingSeconds() and clockText() turn a timer into the time left, and restore() builds the
 * player's arguments from block, detail and timer. All of them are called directly with values, so
 * no test waits or shares state. Tables hold the cases where only the input changes.
 */
#include "features/qbank/presentation/block_restore.h"

#include "core/util/local_time.h"

#include "support/case_table.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
using block_restore::Timer;

// The defaults give an ongoing block of 40 questions without exam mode or clock, so a case names
// only what it changes.
BlockRecord block(const QString &id, qint64 total = 40, bool exam = false, std::optional<double> secs = {},
                  std::optional<qint64> elapsed = {}, std::optional<QString> completedAt = {})
{
    BlockRecord b;
    b.id = id;
    b.totalQuestions = total;
    b.isExamMode = exam;
    b.secPerQuestion = secs;
    b.elapsedSeconds = elapsed;
    b.completedAt = std::move(completedAt);
    b.hasQuestionIds = true;
    return b;
}

// The arguments are the question id, the stored answer text, the chosen option's id if there is
// one, and whether the answer was correct.
BlockResponse response(qint64 q, QString text, std::optional<qint64> id, bool correct)
{
    return BlockResponse{q, std::move(text), id, correct};
}

// ---- the timers
TEST(BlockTimersTest, MergesExamBlocksWithTheStoredEntriesAndKeepsTheOthers)
{
    const QList<BlockRecord> blocks{block(u"a"_s, 40, true), block(u"b"_s, 40, true, 72.0, 120),
                                    block(u"c"_s, 10, false)};
    // A timer holds the seconds per question, whether answers are revealed, and the seconds used.
    // A block has no reveal setting, so for "b" that flag can only come from here.
    const QMap<QString, Timer> stored{{u"b"_s, Timer{60.0, true, 300}}, {u"c"_s, Timer{45.0, false, 30}}};
    const QMap<QString, Timer> merged = block_restore::mergeTimers(blocks, stored);
    EXPECT_EQ(merged.value(u"a"_s), (Timer{90.0, false, 0}));  // exam mode without seconds: 90
    EXPECT_EQ(merged.value(u"b"_s), (Timer{72.0, true, 300})); // the block's seconds, the larger elapsed
    EXPECT_EQ(merged.value(u"c"_s), (Timer{45.0, false, 30})); // a stored timed entry without exam mode
}

struct ClockCase {
    const char *name;
    qint64 elapsed;
    const char *remaining;
};
// The limit is 40 * 90 = 3600 seconds. 3700 used stops at zero instead of going negative, 100 used
// leaves 3500 or 58:20, and a full hour adds the hour part.
const ClockCase kClocks[] = {
    {"PastTheLimit", 3700, "00:00"},
    {"EarlyOn", 100, "58:20"},
    {"NothingUsed", 0, "1:00:00"},
};
class BlockClockTest : public ::testing::TestWithParam<ClockCase> {};

TEST_P(BlockClockTest, TimeLeftOfFortyQuestionsAtNinetySeconds)
{
    const std::optional<qint64> left =
        block_restore::remainingSeconds(block(u"a"_s, 40), Timer{90.0, false, GetParam().elapsed});
    // Running over the limit still gives a value, zero; an empty result is kept for blocks without
    // a clock. The check also guards the dereference below.
    ASSERT_TRUE(left);
    EXPECT_EQ(block_restore::clockText(*left), QString::fromLatin1(GetParam().remaining));
}
INSTANTIATE_TEST_SUITE_P(Cases, BlockClockTest, ::testing::ValuesIn(kClocks), caseName);

TEST(BlockClockTest, NoTimeLeftForCompletedOrUntimedBlocks)
{
    EXPECT_FALSE(block_restore::remainingSeconds(block(u"a"_s), std::nullopt));
    // The timer is present, so it is the completion date alone that takes the clock away.
    EXPECT_FALSE(block_restore::remainingSeconds(block(u"a"_s, 40, false, {}, {}, u"2026-01-01"_s), Timer{}));
    EXPECT_EQ(block_restore::clockText(59), u"00:59"_s);
    // 3661 is one hour, one minute and one second; the hour is not padded, the other parts are.
    EXPECT_EQ(block_restore::clockText(3661), u"1:01:01"_s);
}

// ---- the one ISO-8601 reader and the card's date
struct IsoCase {
    const char *name;
    QString text;
    std::optional<QDateTime> expected;
};
// Defined above the table because the table copies it, and objects in one file are initialized in
// the order they are defined.
const QDateTime kLocal(QDate(2026, 3, 5), QTime(14, 7, 9, 123), Qt::LocalTime);
// Text without a zone is local time. Digits beyond milliseconds are dropped, so .123456 equals
// .123, but seven digits are refused. 16:07:09+02:00 is the same instant as 14:07:09 UTC.
const IsoCase kIso[] = {
    {"LocalMilliseconds", u"2026-03-05T14:07:09.123"_s, kLocal},
    {"LocalMicroseconds", u"2026-03-05T14:07:09.123456"_s, kLocal},
    {"BlankSeparator", u"2026-03-05 14:07:09.123"_s, kLocal},
    {"Utc", u"2026-03-05T14:07:09.123Z"_s, QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9, 123), QTimeZone::utc())},
    {"Offset", u"2026-03-05T16:07:09+02:00"_s, QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9), QTimeZone::utc())},
    {"NoFraction", u"2026-03-05T14:07:09"_s, QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::LocalTime)},
    {"SevenDigits", u"2026-03-05T14:07:09.1234567"_s, std::nullopt},
    {"Garbage", u"yesterday"_s, std::nullopt},
    {"BadMonth", u"2026-13-05T14:07:09"_s, std::nullopt},
};
class IsoReaderTest : public ::testing::TestWithParam<IsoCase> {};

TEST_P(IsoReaderTest, ReadsTheForms)
{
    const std::optional<QDateTime> got = LocalTime::parseIso(GetParam().text);
    // Must come first: it stops the test if just one side has a value, so the dereference below is
    // valid on both.
    ASSERT_EQ(got.has_value(), GetParam().expected.has_value());
    if (got) {
        // Compares instants, so the zone the reader keeps in its result does not matter.
        EXPECT_EQ(got->toMSecsSinceEpoch(), GetParam().expected->toMSecsSinceEpoch());
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, IsoReaderTest, ::testing::ValuesIn(kIso), caseName);

TEST(BlockDateTest, FormatsLocalTimeAndShowsOtherTextAsItIs)
{
    EXPECT_EQ(block_restore::dateText(u"2026-03-05T14:07:09.123"_s), u"Mar 5, 2026  2:07 PM"_s);
    EXPECT_EQ(block_restore::dateText(u"2026-03-05 09:00:00.000123"_s), u"Mar 5, 2026  9:00 AM"_s);
    // The expected text is converted from UTC on the machine that runs the test, so it holds in
    // every time zone.
    const QDateTime utc(QDate(2026, 3, 5), QTime(14, 7), QTimeZone::utc());
    EXPECT_EQ(block_restore::dateText(u"2026-03-05T14:07:00Z"_s),
              QLocale(QLocale::English, QLocale::UnitedStates).toString(utc.toLocalTime(), u"MMM d, yyyy  h:mm AP"_s));
    EXPECT_EQ(block_restore::dateText(u""_s), u"Unknown date"_s);
    EXPECT_EQ(block_restore::dateText(u"soon"_s), u"soon"_s);
}

// ---- the rebuild of the player's start state
TEST(BlockRestoreTest, RebuildsEachKindOfStoredAnswer)
{
    BlockDetail detail;
    detail.id = u"b1"_s;
    // Seven questions but six responses: the last question was never reached.
    detail.questionIds = {1, 2, 3, 4, 5, 6, 7};
    // Question 1 holds several picks, 2 to 4 text, 5 a single option and 6 an empty response. Only
    // a comma makes a list of picks, so "3|5" stays text.
    detail.responses = {response(1, u"3,5"_s, {}, true),  response(2, u"3|5"_s, {}, true),
                        response(3, u"abc"_s, {}, false), response(4, u"3"_s, {}, false),
                        response(5, u"9"_s, 9, true),     response(6, u""_s, {}, false)};
    const QuizScreenArgs a = block_restore::restore(QBankModel{1, u"step1"_s, u"Step 1"_s, 60}, block(u"b1"_s), detail,
                                                    std::nullopt, block_restore::Filters{u"A"_s, u""_s, u""_s});
    ASSERT_TRUE(a.initialAnswers && a.initialSataPicks && a.initialTextAnswers && a.initialRevealed);
    // With several picks the first one also stands as the plain answer.
    EXPECT_EQ(a.initialAnswers->value(1), 3);
    EXPECT_EQ(a.initialSataPicks->value(1).values(), (QList<qint64>{3, 5}));
    // A text answer has no option id, so -1 marks a correct one and 0 a wrong one.
    EXPECT_EQ(a.initialAnswers->value(2), -1);
    EXPECT_EQ(a.initialTextAnswers->value(2).text, u"3|5"_s);
    EXPECT_EQ(a.initialAnswers->value(3), 0);
    EXPECT_FALSE(a.initialTextAnswers->value(3).isCorrect);
    EXPECT_TRUE(a.initialTextAnswers->contains(4)); // no comma: a text answer
    EXPECT_EQ(a.initialAnswers->value(5), 9);
    // With neither text nor option id there is no answer to show, and question 6 is missing from
    // the revealed ones too.
    EXPECT_FALSE(a.initialAnswers->contains(6));
    EXPECT_EQ(a.initialRevealed->values(), (QList<qint64>{1, 2, 3, 4, 5}));
    // Questions 1, 2 and 5 were correct.
    EXPECT_EQ(a.initialCorrectCount, 3);
    // Correctness is kept for each response, the empty one included, so it has one entry more than
    // the answers.
    EXPECT_EQ(a.initialCorrectness->size(), 6);
    EXPECT_EQ(a.startIndex, 6); // the empty response counts as answered
    EXPECT_EQ(a.mode, u"tutor"_s);
    EXPECT_EQ(a.subjects, u"A"_s);
    EXPECT_FALSE(a.secPerQ);
}

// The fields up to responses are input, the rest is what restore() must give. responses counts the
// answered questions from the front of the block.
struct ModeCase {
    const char *name;
    BlockRecord record;
    std::optional<Timer> timer;
    int responses;
    const char *mode;
    qint64 start;
    std::optional<double> secPerQ;
    qint64 elapsed;
    bool revealed;
};
// With 2 of 4 answered the quiz resumes at index 2; with all answered, or once completed, it
// starts at 0. The exam case takes its timer from mergeTimers() with nothing stored, as 72
// seconds, 500 used and no reveal. A completed block ignores its stored timer and opens in tutor
// mode.
const ModeCase kModes[] = {
    {"OngoingAtTheFirstUnanswered", block(u"b"_s, 4), std::nullopt, 2, "tutor", 2, std::nullopt, 0, true},
    {"OngoingAllAnswered", block(u"b"_s, 4), std::nullopt, 4, "tutor", 0, std::nullopt, 0, true},
    {"CompletedAtZero", block(u"b"_s, 4, false, {}, {}, u"2026-01-01"_s), std::nullopt, 2, "tutor", 0, std::nullopt, 0,
     true},
    {"TimedWithoutReveal", block(u"b"_s, 4), Timer{60.0, false, 30}, 2, "timed", 2, 60.0, 30, false},
    {"TimedWithReveal", block(u"b"_s, 4), Timer{60.0, true, 30}, 2, "timed", 2, 60.0, 30, true},
    {"ExamSeventyTwoSeconds", block(u"b"_s, 4, true, 72.0, 500),
     block_restore::mergeTimers({block(u"b"_s, 4, true, 72.0, 500)}, {}).value(u"b"_s), 2, "timed", 2, 72.0, 500,
     false},
    {"StoredTimerOnACompletedBlock", block(u"b"_s, 4, false, {}, {}, u"2026-01-01"_s), Timer{60.0, true, 30}, 2,
     "tutor", 0, std::nullopt, 0, true},
};
class BlockRestoreModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(BlockRestoreModeTest, ChoosesModeStartAndClock)
{
    const ModeCase &c = GetParam();
    BlockDetail detail;
    detail.id = u"b"_s;
    detail.questionIds = {11, 12, 13, 14};
    // The text is empty but option 2 is set, which is enough to count as an answer.
    for (int i = 0; i < c.responses; ++i)
        detail.responses.append(response(11 + i, u""_s, 2, true));
    const QuizScreenArgs a = block_restore::restore(QBankModel{}, c.record, detail, c.timer, std::nullopt);
    EXPECT_EQ(a.mode, QString::fromLatin1(c.mode));
    EXPECT_EQ(a.startIndex, c.start);
    EXPECT_EQ(a.secPerQ, c.secPerQ);
    EXPECT_EQ(a.elapsedSeconds, c.elapsed);
    // Each case has at least two responses, so an empty set can only mean that the answers are
    // hidden.
    EXPECT_EQ(a.initialRevealed->isEmpty(), !c.revealed);
    EXPECT_EQ(a.completed, c.record.completedAt.has_value());
    EXPECT_EQ(a.initialAnswers->size(), c.responses); // answers pass even when hidden
}
INSTANTIATE_TEST_SUITE_P(Cases, BlockRestoreModeTest, ::testing::ValuesIn(kModes), caseName);
} // namespace
