/*
 * Drives the quiz state without any QML and checks its decisions from start to summary: loading,
 * answering, the clock, leaving, review and the tools. The rig supplies a repository that records
 * its calls, a clock moved by hand, and the dialogs, navigator, preferences, clipboard and
 * launcher the state acts on. A test fills the bank, builds the state, waits until a question is
 * showing, acts, and then compares the state's fields with the recorded calls. Calls to the
 * repository are waited for, since they may land after the action returns. Table tests build a new
 * state per row but share the rig, so leftovers of an earlier row must be cleared where they
 * matter.
 */
#include "features/qbank/presentation/quiz_state_rig.h"

#include "core/util/exit_work.h"

#include "support/case_table.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
class QuizStateTest : public ::testing::Test {
protected:
    // The bank is filled before a state exists, because building one may begin to load at once.
    void SetUp() override
    {
        for (qint64 id : {11, 12, 13, 14, 15, 16, 17, 18, 19, 20})
            rig.repository.bank.insert(id, makeQuestion(id));
    }

    QuizScreenState &started(QuizScreenArgs args)
    {
        QuizScreenState &s = rig.make(std::move(args));
        return s;
    }

    // The arguments of the last call of a method.
    QVariantList last(const QString &method) const { return rig.callsOf(method).constLast().arguments; }

    QuizStateRig rig;
    // Position i holds id 11 + i, so index 6 is question 17. The tests use indices and ids side by
    // side on this basis.
    const QList<qint64> ten{11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
};

// ---- start

struct StartCase {
    const char *name;
    qint64 startIndex;
    int expectedIndex;
};
// With ten questions, 0 to 9 are kept. Both 10 and -1 fall back to the first question rather than
// to the nearest end.
const StartCase kStartCases[] = {
    {"Zero", 0, 0}, {"Inside", 3, 3}, {"Last", 9, 9}, {"PastTheEnd", 10, 0}, {"Negative", -1, 0},
};

TEST_F(QuizStateTest, StartsAtTheStartIndexOnlyInsideTheBlock)
{
    forEachCase(kStartCases, [&](const StartCase &c) {
        QuizScreenArgs a = QuizStateRig::args(ten);
        a.startIndex = c.startIndex;
        QuizScreenState &s = rig.make(a);
        EXPECT_EQ(s._currentIndex(), c.expectedIndex);
        EXPECT_TRUE(rig.shows(ten.at(c.expectedIndex)));
    });
}

TEST_F(QuizStateTest, APrefetchedQuestionOtherThanTheStartOneShowsUntouchableWhileTheStartLoads)
{
    // A held id is one whose answer the repository keeps back until it is released. Index 2 is
    // question 13, so the start question stays on its way while the prefetched 15 is shown.
    rig.repository.held.insert(13);
    QuizScreenArgs a = QuizStateRig::args(ten);
    a.startIndex = 2;
    a.prefetched = QList<QuizQuestion>{makeQuestion(15)};
    QuizScreenState &s = rig.make(a);
    EXPECT_EQ(s._shownQid(), 15);
    EXPECT_EQ(s.bodyView(), u"kept"_s);
    EXPECT_FALSE(s.contentTouchable());
    // The tap must be lost: question 15 is on display, but the position belongs to 13, and an
    // answer now would go to a question the user does not see.
    s.tapOption(2);
    EXPECT_TRUE(s._answers().isEmpty());

    rig.repository.held.clear();
    ASSERT_TRUE(rig.shows(13));
    EXPECT_EQ(s.bodyView(), u"question"_s);
    EXPECT_TRUE(s.contentTouchable());
}

TEST_F(QuizStateTest, OnlyRenderablePrefetchedQuestionsAreKept)
{
    // A question with an id and nothing else has nothing to draw. Keeping it would count as loaded
    // and leave a blank page in place of the spinner.
    QuizQuestion empty;
    empty.id = 11;
    QuizScreenArgs a = QuizStateRig::args(ten);
    a.prefetched = QList<QuizQuestion>{empty};
    QuizScreenState &s = rig.make(a, false);
    EXPECT_FALSE(s._questions().contains(11));
    EXPECT_FALSE(s._shownQid().has_value());
    EXPECT_EQ(s.bodyView(), u"spinner"_s);
}

// An empty limit means a block without one. The elapsed value is what the clock holds before any
// tick.
struct LimitCase {
    const char *name;
    QString mode;
    std::optional<double> secPerQ;
    qint64 elapsedSeconds;
    std::optional<qint64> limit;
    int elapsed;
};
// Three questions at 1.5 seconds make 4.5, which becomes 5; rounding half to even would give 4. An
// elapsed time of 9 is then cut to 5, and -4 is raised to 0. Zero, negative and non-finite values
// give no limit at all.
const LimitCase kLimitCases[] = {
    {"HalfRoundsAwayFromZero", u"timed"_s, 1.5, 0, 5, 0},
    {"ElapsedClampedToTheLimit", u"timed"_s, 1.5, 9, 5, 5},
    {"NegativeElapsedIsZero", u"timed"_s, 1.5, -4, 5, 0},
    {"TutorIgnoresSecPerQ", u"tutor"_s, 1.5, 2, std::nullopt, 0},
    // Without a limit the clock starts at 0 whatever elapsedSeconds says.
    {"ZeroIsNone", u"timed"_s, 0.0, 7, std::nullopt, 0},
    {"NegativeIsNone", u"timed"_s, -2.0, 7, std::nullopt, 0},
    {"NotANumberIsNone", u"timed"_s, std::numeric_limits<double>::quiet_NaN(), 7, std::nullopt, 0},
    {"InfinityIsNone", u"timed"_s, std::numeric_limits<double>::infinity(), 7, std::nullopt, 0},
};

TEST_F(QuizStateTest, TheLimitIsSecPerQTimesTheCountRoundedAndTheElapsedTimeIsClampedToIt)
{
    forEachCase(kLimitCases, [&](const LimitCase &c) {
        QuizScreenArgs a = QuizStateRig::args({11, 12, 13}, c.mode);
        a.secPerQ = c.secPerQ;
        a.elapsedSeconds = c.elapsedSeconds;
        QuizScreenState &s = rig.make(a, false);
        EXPECT_EQ(s._limitSeconds(), c.limit);
        EXPECT_EQ(s.elapsed(), c.elapsed);
    });
}

TEST_F(QuizStateTest, ACompletedBlockLoadsNothingAndOpensTheSummaryInReview)
{
    // Timed mode is chosen on purpose: an open block of this kind would run its clock, a completed
    // one must not.
    QuizScreenArgs a = QuizStateRig::args(ten, u"timed"_s);
    a.completed = true;
    QuizScreenState &s = rig.make(a);
    EXPECT_TRUE(s._reviewMode());
    ASSERT_TRUE(waitUntil([&] { return rig.topScreen() == QuizScreenState::summaryScreen; }));
    EXPECT_TRUE(rig.repository.questionIdsAsked.isEmpty());
    EXPECT_FALSE(rig.repository.calls.contains(u"favoriteIds"_s));
    EXPECT_FALSE(rig.clock.running);
}

// ---- loading

TEST_F(QuizStateTest, OfTwoMovesAnsweredOutOfOrderTheSecondShows)
{
    // Index 6 is question 17 and index 7 is question 18. The look-ahead from question 11 reaches
    // only 15, so neither is loaded yet.
    QuizScreenState &s = started(QuizStateRig::args(ten));
    ASSERT_TRUE(rig.shows(11));
    // Nothing is looked ahead for these two, so both moves load.
    rig.repository.bank.remove(17);
    rig.repository.bank.remove(18);
    QuizQuestion q17 = makeQuestion(17);
    QuizQuestion q18 = makeQuestion(18);
    // Both answers are held so that the test decides their order: 18, asked for last, is released
    // first.
    rig.repository.held = {17, 18};
    rig.repository.bank.insert(17, q17);
    rig.repository.bank.insert(18, q18);
    s.goToIndex(6);
    s.goToIndex(7);
    rig.repository.held.remove(18);
    ASSERT_TRUE(rig.shows(18));
    rig.repository.held.remove(17);
    // The older move lands later and changes nothing.
    ASSERT_TRUE(waitUntil([&] { return s._questions().contains(17); }));
    // Question 17 is now stored, yet the position stays at 18. Without a check for the newest
    // move, the late answer would pull the user back.
    EXPECT_EQ(s._currentIndex(), 7);
    EXPECT_EQ(s._shownQid(), 18);
    EXPECT_FALSE(s._loading());
}

TEST_F(QuizStateTest, AMoveToALoadedQuestionBeatsAnOlderMoveStillLoading)
{
    QuizScreenState &s = started(QuizStateRig::args(ten));
    ASSERT_TRUE(rig.shows(11));
    ASSERT_TRUE(waitUntil([&] { return s._questions().contains(12); })); // looked ahead
    // Question 19 at index 8 lies beyond the look-ahead, so this move has to load and can be
    // overtaken. The move to question 12 needs no load and takes effect at once.
    rig.repository.held.insert(19);
    s.goToIndex(8);
    EXPECT_TRUE(s._loading());
    s.goToIndex(1);
    EXPECT_EQ(s._currentIndex(), 1);
    rig.repository.held.clear();
    ASSERT_TRUE(waitUntil([&] { return s._questions().contains(19); }));
    EXPECT_EQ(s._currentIndex(), 1);
    EXPECT_EQ(s._currentQ()->id, 12);
    // The loading mark must go with the move that set it, or the question would stay covered after
    // the older answer lands.
    EXPECT_FALSE(s._loading());
}

TEST_F(QuizStateTest, LooksAheadTheNextFourQuestionsOnceEach)
{
    started(QuizStateRig::args(ten));
    ASSERT_TRUE(rig.shows(11));
    // Five are the start question and the next four. The list below also shows the order and that
    // none is asked for twice.
    ASSERT_TRUE(waitUntil([&] { return rig.state->_questions().size() == 5; }));
    EXPECT_EQ(rig.repository.questionIdsAsked, (QList<qint64>{11, 12, 13, 14, 15}));
}

TEST_F(QuizStateTest, AFailedLoadShowsTheErrorAndRetryLoadsTheSamePosition)
{
    // An id missing from the bank makes the load fail with the text checked below. Putting it back
    // before the retry lets the same position succeed.
    rig.repository.bank.remove(11);
    QuizScreenState &s = started(QuizStateRig::args(ten));
    ASSERT_TRUE(waitUntil([&] { return s.bodyView() == u"error"_s; }));
    EXPECT_EQ(s.errorText(), u"not scripted"_s);
    rig.repository.bank.insert(11, makeQuestion(11));
    s.retryQuestion();
    EXPECT_TRUE(rig.shows(11));
}

// Stored text answers carry a marker in place of an option id: 0 for a wrong one and -1 for a
// right one. Single-answer rows are checked through the answer and select-all rows through the
// picks, so the other field of a row is not read.
struct TextAnswerCase {
    const char *name;
    bool sata;
    bool isCorrect;
    QString text;
    qint64 storedBefore;
    std::optional<qint64> answer;
    QList<qint64> picks;
};
// Wrong texts are matched without their tags, so "<b>Gamma</b>" gives 3, a bare "1" gives id 1,
// and "Delta" matches nothing and stays 0. A right answer takes the question's own correct id
// whatever its text says. A real id stored before, such as 1, wins over the text.
const TextAnswerCase kTextAnswerCases[] = {
    {"OptionTextWrong", false, false, u"<b>Gamma</b>"_s, 0, 3, {}},
    {"BareIdWrong", false, false, u"1"_s, 0, 1, {}},
    {"NoMatchIsZero", false, false, u"Delta"_s, 0, 0, {}},
    {"CorrectTakesTheCorrectId", false, true, u"whatever"_s, -1, 2, {}},
    {"AStoredIdIsKept", false, false, u"Gamma"_s, 1, 1, {}},
    {"SelectAllWrongSplitsOnBars", true, false, u"Alpha|Gamma"_s, 0, 0, {1, 3}},
    {"SelectAllCorrectTakesTheCorrectList", true, true, u"x"_s, -1, -1, {1, 2}},
};

TEST_F(QuizStateTest, StoredTextAnswersAreMatchedToOptions)
{
    forEachCase(kTextAnswerCases, [&](const TextAnswerCase &c) {
        QuizQuestion q = c.sata ? makeQuestion(11, {u"Alpha"_s, u"Beta"_s, u"Gamma"_s}, 0, {1, 2}) : makeQuestion(11);
        rig.repository.bank.insert(11, q);
        QuizScreenArgs a = QuizStateRig::args({11, 12});
        // The answers are optional and empty by default, so the map has to be created before
        // anything is inserted.
        a.initialAnswers = InsertionOrderedMap<qint64, qint64>{};
        a.initialAnswers->insert(11, c.storedBefore);
        a.initialTextAnswers = InsertionOrderedMap<qint64, QuizTextAnswer>{};
        a.initialTextAnswers->insert(11, QuizTextAnswer{c.isCorrect, c.text});
        QuizScreenState &s = rig.make(a);
        ASSERT_TRUE(rig.shows(11));
        EXPECT_EQ(s._correctness().value(11), c.isCorrect);
        if (c.sata) {
            const auto *picks = s._sataPicks().find(11);
            // The lookup gives a null pointer when there are no picks, so this check has to come
            // before the comparison reads through it.
            ASSERT_TRUE(picks);
            EXPECT_EQ(QList<qint64>(picks->begin(), picks->end()), c.picks);
        } else {
            EXPECT_EQ(s._answers().value(11), *c.answer);
        }
    });
}

// ---- answering

struct TapCase {
    const char *name;
    QString mode;
    bool revealAnswers;
    // The confirm flag is a user preference and not an argument of the block; with it on, a tap
    // only marks an option. An empty "sent" below means that nothing may reach the repository.
    bool confirm;
    bool sata;
    QList<qint64> taps;
    bool submit;
    // The submitAnswer arguments after blockId: isCorrect, questionId, selected answer, step key, selected id.
    std::optional<QVariantList> sent;
    bool revealed;
};
// Under confirm, the taps 1 and 2 leave only 2 pending. For select-all, the taps 1, 3, 1, 1 add 1,
// add 3, drop 1 and add it again, so "3,1" is sent. Select-all answers have no single selected id,
// hence the null value at the end.
const TapCase kTapCases[] = {
    {"TutorSingleRightAnswer",
     u"tutor"_s,
     false,
     false,
     false,
     {2},
     false,
     QVariantList{true, qint64(11), u"2"_s, u"step1"_s, qint64(2)},
     true},
    {"TutorSingleWrongAnswer",
     u"tutor"_s,
     false,
     false,
     false,
     {3},
     false,
     QVariantList{false, qint64(11), u"3"_s, u"step1"_s, qint64(3)},
     true},
    {"TimedHidesTheAnswer",
     u"timed"_s,
     false,
     false,
     false,
     {1},
     false,
     QVariantList{false, qint64(11), u"1"_s, u"step1"_s, qint64(1)},
     false},
    {"TimedWithRevealShowsIt",
     u"timed"_s,
     true,
     false,
     false,
     {1},
     false,
     QVariantList{false, qint64(11), u"1"_s, u"step1"_s, qint64(1)},
     true},
    {"ConfirmOnlyPendsUntilSubmit", u"tutor"_s, false, true, false, {1, 2}, false, std::nullopt, false},
    {"ConfirmSubmitsThePending",
     u"tutor"_s,
     false,
     true,
     false,
     {1, 2},
     true,
     QVariantList{true, qint64(11), u"2"_s, u"step1"_s, qint64(2)},
     true},
    {"SelectAllInPickOrder",
     u"tutor"_s,
     false,
     false,
     true,
     {2, 1},
     true,
     QVariantList{true, qint64(11), u"2,1"_s, u"step1"_s, QVariant()},
     true},
    {"SelectAllRetapMovesToTheEnd",
     u"tutor"_s,
     false,
     false,
     true,
     {1, 3, 1, 1},
     true,
     QVariantList{false, qint64(11), u"3,1"_s, u"step1"_s, QVariant()},
     true},
    {"SelectAllTapsAloneSendNothing", u"tutor"_s, false, false, true, {1, 2}, false, std::nullopt, false},
};

TEST_F(QuizStateTest, TapsSendTheExactAnswerByModeRevealConfirmAndSelectAll)
{
    forEachCase(kTapCases, [&](const TapCase &c) {
        // The rig outlives a row. A submitAnswer left from the row before would end the wait too
        // early and break the rows that expect none.
        rig.repository.received.clear();
        rig.repository.calls.clear();
        rig.repository.bank.insert(11, c.sata ? makeQuestion(11, {u"Alpha"_s, u"Beta"_s, u"Gamma"_s}, 0, {1, 2})
                                              : makeQuestion(11));
        ASSERT_TRUE(waitFor(rig.prefs.setFontScale(1.0)));
        // The preference can only be flipped, and it keeps its value between rows, so it is
        // flipped only when it differs.
        if (rig.prefs.confirmBeforeSubmit() != c.confirm) {
            ASSERT_TRUE(waitFor(rig.prefs.toggle()));
        }
        QuizScreenArgs a = QuizStateRig::args({11, 12}, c.mode);
        a.revealAnswers = c.revealAnswers;
        QuizScreenState &s = rig.make(a);
        ASSERT_TRUE(rig.shows(11));
        for (qint64 tap : c.taps)
            s.tapOption(tap);
        if (c.submit)
            c.sata ? s.submitSata() : s.submitSingle();
        if (c.sent) {
            ASSERT_TRUE(waitUntil([&] { return rig.repository.calls.contains(u"submitAnswer"_s); }));
            QVariantList args = last(u"submitAnswer"_s);
            // Taking the block id off the front leaves exactly the values that the table lists.
            EXPECT_EQ(args.takeFirst().toString(), u"b-1"_s);
            EXPECT_EQ(args, *c.sent);
        } else {
            EXPECT_FALSE(rig.repository.calls.contains(u"submitAnswer"_s));
        }
        EXPECT_EQ(s._revealed().contains(11), c.revealed);
        // Once revealed, taps change nothing.
        if (c.revealed) {
            const auto answers = s._answers().value(11);
            // Where a submitted answer has been revealed it is final: option 3 must neither
            // replace it nor clear it.
            s.tapOption(3);
            EXPECT_EQ(s._answers().value(11), answers);
        }
    });
}

struct SataStoredCase {
    const char *name;
    QList<qint64> picks;
    qint64 stored;
};
// The correct ids are 3 and 1, in that order. Picking 1 and 3 is right, so 3 is stored although 1
// was picked first. Picking 1 and 2 stores 2, the pick that makes it wrong. Picking only 3 is
// incomplete without a wrong pick, so the first pick is stored.
const SataStoredCase kSataStoredCases[] = {
    {"CorrectStoresTheFirstCorrectId", {1, 3}, 3}, // corrAns {3, 1}
    {"WrongStoresTheFirstPickNotCorrect", {1, 2}, 2},
    {"AStrictSubsetStoresTheFirstPick", {3}, 3},
};

TEST_F(QuizStateTest, ASelectAllAnswerStoresOneIdByTheRule)
{
    forEachCase(kSataStoredCases, [&](const SataStoredCase &c) {
        rig.repository.bank.insert(11, makeQuestion(11, {u"A"_s, u"B"_s, u"C"_s}, 0, {3, 1}));
        QuizScreenState &s = rig.make(QuizStateRig::args({11}));
        ASSERT_TRUE(rig.shows(11));
        for (qint64 pick : c.picks)
            s.tapOption(pick);
        s.submitSata();
        EXPECT_EQ(s._answers().value(11), c.stored);
    });
}

TEST_F(QuizStateTest, TheVerdictPrefersThisSessionThenTheOpenerThenTheStoredAnswer)
{
    QuizScreenArgs a = QuizStateRig::args({11, 12, 13, 14});
    // One question per source: 11 is answered in this session, 12 has a verdict from the opener,
    // 13 and 14 have only stored answers. The -1 for 13 marks a right answer whose option is
    // unknown.
    a.initialAnswers = InsertionOrderedMap<qint64, qint64>{};
    a.initialAnswers->insert(12, 2); // right by the question, wrong by the opener
    a.initialAnswers->insert(13, -1);
    a.initialAnswers->insert(14, 3);
    a.initialCorrectness = InsertionOrderedMap<qint64, bool>{};
    a.initialCorrectness->insert(12, false);
    QuizScreenState &s = rig.make(a);
    ASSERT_TRUE(rig.shows(11));
    // Question 14 is judged by comparing its stored 3 with the correct id, so all four questions
    // must be loaded before the verdicts are read.
    ASSERT_TRUE(waitUntil([&] { return s._questions().size() == 4; }));
    s.tapOption(2);
    EXPECT_TRUE(s._verdictFor(11));
    EXPECT_FALSE(s._verdictFor(12));
    EXPECT_TRUE(s._verdictFor(13));
    EXPECT_FALSE(s._verdictFor(14));
    // An id outside the block has no source at all and counts as wrong.
    EXPECT_FALSE(s._verdictFor(99));
}

TEST_F(QuizStateTest, FlagTwiceTogglesTwiceAndEndsUnflagged)
{
    QuizScreenState &s = started(QuizStateRig::args(ten));
    ASSERT_TRUE(rig.shows(11));
    s.toggleFlag();
    EXPECT_TRUE(s.isFlagged());
    s.toggleFlag();
    EXPECT_FALSE(s.isFlagged());
    // The flag changes at once, while the calls follow on their own. Two must arrive: merging the
    // pair because it cancels out would be a change of behaviour.
    ASSERT_TRUE(waitUntil([&] { return rig.callsOf(u"toggleFavorite"_s).size() == 2; }));
}

TEST_F(QuizStateTest, ABlankNoteIsStoredEmptyAndAFailedSaveKeepsTheNoteAndSaysSo)
{
    QuizScreenState &s = started(QuizStateRig::args(ten));
    ASSERT_TRUE(rig.shows(11));
    // This makes the repository accept notes; resetting it to empty further down makes the next
    // save fail.
    rig.repository.saveNoteResult = [] { return ApiResult<bool>::success(true); };
    ASSERT_TRUE(waitFor(s._saveNote(11, u"  kidney  "_s)));
    EXPECT_EQ(s._notes().value(11), u"kidney"_s);
    EXPECT_EQ(last(u"saveNote"_s).at(2).toString(), u"kidney"_s);
    EXPECT_TRUE(s.hasNote());
    // A note of blanks is trimmed to nothing and still sent, since that is how a stored note is
    // removed.
    ASSERT_TRUE(waitFor(s._saveNote(11, u"   "_s)));
    EXPECT_EQ(last(u"saveNote"_s).at(2).toString(), QString());
    EXPECT_FALSE(s.hasNote());

    ASSERT_TRUE(waitFor(s._saveNote(11, u"liver"_s)));
    rig.repository.saveNoteResult = {};
    ASSERT_TRUE(waitFor(s._saveNote(11, u"spleen"_s)));
    // The note stays as typed; the user learns that it was not taken.
    EXPECT_EQ(s._notes().value(11), u"spleen"_s);
    EXPECT_EQ(rig.snackbars.text(), QuizScreenState::noteSaveFailed);
}

TEST_F(QuizStateTest, AReflectionReplacesTheLastAndIsSentAgainOnARetap)
{
    QuizScreenState &s = started(QuizStateRig::args(ten));
    ASSERT_TRUE(rig.shows(11));
    // Option 1 is wrong, and a wrong answer is what brings up the reflection chips.
    s.tapOption(1);
    s.chooseReflection(u"misread"_s);
    s.chooseReflection(u"misread"_s);
    s.chooseReflection(u"memory_lapse"_s);
    EXPECT_EQ(s._reflections().value(11), u"memory_lapse"_s);
    // Three choices give three calls, the repeated "misread" included: a retap is not filtered
    // out. Only the last choice remains in the state.
    ASSERT_TRUE(waitUntil([&] { return rig.callsOf(u"submitReflection"_s).size() == 3; }));
    EXPECT_EQ(last(u"submitReflection"_s), (QVariantList{qint64(11), u"memory_lapse"_s, u"step1"_s}));
    EXPECT_EQ(s.chipRows().count(), 4);
}

// ---- clock

TEST_F(QuizStateTest, CheckpointsEveryFifteenSecondsBeforeTheLimitAndOneTimeUp)
{
    QuizScreenArgs a = QuizStateRig::args({11, 12, 13}, u"timed"_s);
    // Three questions at 30 seconds each.
    a.secPerQ = 30.0; // limit 90
    QuizScreenState &s = rig.make(a);
    ASSERT_TRUE(rig.clock.running);
    // One second short of the limit, the multiples of 15 passed are 15 to 75. The sixth, 90, is
    // the limit itself and must bring the dialog instead of a checkpoint, which is why the count
    // is still 5 after the next tick.
    rig.clock.tick(89);
    ASSERT_TRUE(waitUntil([&] { return rig.callsOf(u"saveTimerCheckpoint"_s).size() == 5; }));
    QList<qint64> at;
    for (const FakeCall &c : rig.callsOf(u"saveTimerCheckpoint"_s))
        at.append(c.arguments.at(1).toLongLong());
    EXPECT_EQ(at, (QList<qint64>{15, 30, 45, 60, 75}));
    EXPECT_EQ(rig.dialogs.count(), 0);
    rig.clock.tick();
    EXPECT_FALSE(rig.clock.running);
    ASSERT_EQ(rig.dialogs.count(), 1);
    EXPECT_EQ(rig.topDialog().title, u"Time's Up"_s);
    // The dialog cannot be dismissed, so the block can go on only through its button, which ends
    // the block and opens the summary.
    EXPECT_FALSE(rig.topDialog().dismissible);
    rig.clock.tick(); // a stray tick raises no second dialog
    EXPECT_EQ(rig.dialogs.count(), 1);
    EXPECT_EQ(rig.callsOf(u"saveTimerCheckpoint"_s).size(), 5);
    rig.dialogs.answer(rig.topDialogId(), 0);
    ASSERT_TRUE(waitUntil([&] { return rig.topScreen() == QuizScreenState::summaryScreen; }));
    EXPECT_TRUE(s._reviewMode());
    // No question was answered, so the block is completed with 0 of 3.
    EXPECT_EQ(last(u"completeBlock"_s), (QVariantList{u"b-1"_s, qint64(0), qint64(3)}));
}

TEST_F(QuizStateTest, TimeUpClosesTheQuizsOpenSheetFirst)
{
    QuizScreenArgs a = QuizStateRig::args({11}, u"timed"_s);
    // One question at 2 seconds makes a limit of 2, which the two ticks below reach.
    a.secPerQ = 2.0;
    QuizScreenState &s = rig.make(a);
    ASSERT_TRUE(rig.shows(11));
    s.showNoteSheet();
    ASSERT_TRUE(waitUntil([&] { return rig.dialogs.count() == 1; }));
    // The spy has to exist before the ticks, because it records only signals sent after its
    // creation.
    QSignalSpy overlays(&s, &QuizScreenState::overlaysClosing);
    rig.clock.tick(2);
    // The count was 1 before and is 1 after, but now it is the time-up dialog: the note sheet was
    // closed first and not left underneath.
    ASSERT_EQ(rig.dialogs.count(), 1);
    EXPECT_EQ(rig.topDialog().title, u"Time's Up"_s);
    EXPECT_EQ(overlays.count(), 1);
}

TEST_F(QuizStateTest, ClosingTheWindowInATimedBlockWritesItsClockAndTheProgramWaitsForIt)
{
    QuizScreenArgs a = QuizStateRig::args({11, 12}, u"timed"_s);
    a.secPerQ = 60.0;
    QuizScreenState &s = rig.make(a);
    rig.clock.tick(7);
    s.windowClosing();
    EXPECT_FALSE(rig.clock.running);
    // The checkpoint is registered as exit work, and drain() waits for it for up to five seconds.
    // Started without that, the write could be lost when the program ends.
    EXPECT_EQ(ExitWork::running(), 1);
    EXPECT_TRUE(ExitWork::drain(std::chrono::seconds(5)));
    ASSERT_EQ(rig.callsOf(u"saveTimerCheckpoint"_s).size(), 1);
    EXPECT_EQ(last(u"saveTimerCheckpoint"_s), (QVariantList{u"b-1"_s, qint64(7)}));

    // A tutor block has no clock to keep.
    QuizScreenState &tutor = rig.make(QuizStateRig::args({11, 12}));
    tutor.windowClosing();
    EXPECT_EQ(ExitWork::running(), 0);
}

TEST_F(QuizStateTest, ABlockResumedPastItsLimitEndsAtTheFirstTick)
{
    QuizScreenArgs a = QuizStateRig::args({11, 12}, u"timed"_s);
    a.secPerQ = 10.0;
    // The limit is 20 seconds, so 500 is cut to 20 and nothing remains. The dialog is due at the
    // first tick and not while the state is being built.
    a.elapsedSeconds = 500;
    QuizScreenState &s = rig.make(a);
    EXPECT_EQ(s.timerText(), u"00:00"_s);
    rig.clock.tick();
    ASSERT_EQ(rig.dialogs.count(), 1);
    EXPECT_EQ(rig.topDialog().title, u"Time's Up"_s);
}

struct TimerTextCase {
    const char *name;
    std::optional<double> secPerQ;
    qint64 seconds;
    QString text;
};
// Three questions at 100 seconds make 300: after 5 seconds 295 remain, shown as 04:55, and after
// 400 the text stays at zero. Without a limit the time counts up, and the hours appear from 3600
// on: 3725 is one hour, two minutes and five seconds.
const TimerTextCase kTimerTextCases[] = {
    {"Remaining", 100.0, 5, u"04:55"_s},
    {"RemainingClampedAtZero", 100.0, 400, u"00:00"_s},
    {"ElapsedWithoutLimit", std::nullopt, 245, u"04:05"_s},
    {"AnHour", std::nullopt, 3600, u"01:00:00"_s},
    {"HoursMinutesSeconds", std::nullopt, 3725, u"01:02:05"_s},
};

TEST_F(QuizStateTest, TheTimerTextIsTheRemainingTimeWithALimitElseTheElapsedTime)
{
    forEachCase(kTimerTextCases, [&](const TimerTextCase &c) {
        QuizScreenArgs a = QuizStateRig::args({11, 12, 13}, u"timed"_s);
        a.secPerQ = c.secPerQ;
        QuizScreenState &s = rig.make(a, false);
        EXPECT_EQ(s._formatTimer(c.seconds), c.text);
    });
}

TEST_F(QuizStateTest, TheEndConfirmationCountsTheAnsweredQuestions)
{
    QuizScreenState &s = started(QuizStateRig::args(ten, u"timed"_s));
    ASSERT_TRUE(rig.shows(11));
    for (int i = 0; i < 7; ++i) {
        s.goToIndex(i);
        // A tap counts only once the question of the new position is showing, so every move waits
        // before it answers.
        ASSERT_TRUE(rig.shows(ten.at(i)));
        s.tapOption(1);
    }
    s.endBlock();
    ASSERT_EQ(rig.dialogs.count(), 1);
    EXPECT_EQ(rig.topDialog().text,
              u"You have answered 7 of 10 questions.\n\nUnanswered questions will be marked as omitted."_s);
    // Cancel must leave the block as it was: no review mode and no completion sent.
    rig.dialogs.answer(rig.topDialogId(), 0); // Cancel
    ASSERT_TRUE(waitUntil([&] { return rig.dialogs.count() == 0; }));
    EXPECT_FALSE(s._reviewMode());
    EXPECT_FALSE(rig.repository.calls.contains(u"completeBlock"_s));
}

// The pressed value is the index of the dialog's button: 1 leaves and 0 stays. Empty means that no
// button is used, either because the dialog is dismissed or because review mode shows none.
struct LeaveCase {
    const char *name;
    QString mode;
    bool review;
    std::optional<int> pressed;
    bool leaves;
    bool checkpoint;
};
const LeaveCase kLeaveCases[] = {
    {"TimedLeaveSavesTheClock", u"timed"_s, false, 1, true, true},
    {"TimedStay", u"timed"_s, false, 0, false, false},
    {"TapOutsideStays", u"timed"_s, false, std::nullopt, false, false},
    {"TutorLeaveWritesNoCheckpoint", u"tutor"_s, false, 1, true, false},
    {"ReviewLeavesAtOnce", u"timed"_s, true, std::nullopt, true, false},
};

TEST_F(QuizStateTest, LeavingAsksUnlessInReviewAndSavesTheClockOfATimedBlock)
{
    forEachCase(kLeaveCases, [&](const LeaveCase &c) {
        // Cleared because a checkpoint recorded for an earlier row would upset the rows that
        // expect none.
        rig.repository.received.clear();
        rig.repository.calls.clear();
        QuizScreenArgs a = QuizStateRig::args({11, 12}, c.mode);
        a.secPerQ = 60.0;
        a.completed = c.review;
        QuizScreenState &s = rig.make(a, false);
        bool answer = false;
        bool finished = false;
        // The lambda captures nothing and takes pointers as parameters. It is a temporary that is
        // gone after this statement, while the coroutine is still waiting for the dialog; captures
        // would die with it, but parameters are kept in the coroutine's frame.
        auto asking = [](QuizScreenState *state, bool *out, bool *done) -> QCoro::Task<> {
            *out = co_await state->_onWillPop();
            *done = true;
        }(&s, &answer, &finished);
        if (!c.review) {
            ASSERT_TRUE(waitUntil([&] { return rig.dialogs.count() == 1; }));
            EXPECT_EQ(rig.topDialog().title, u"Leave Quiz?"_s);
            if (c.pressed) {
                rig.dialogs.answer(rig.topDialogId(), *c.pressed);
            } else {
                rig.dialogs.dismiss(rig.topDialogId());
            }
        }
        ASSERT_TRUE(waitFor(std::move(asking)));
        EXPECT_EQ(answer, c.leaves);
        if (c.checkpoint) {
            // Leaving does not wait for the checkpoint, so the call may be recorded after the
            // answer is already known.
            ASSERT_TRUE(waitUntil([&] { return rig.repository.calls.contains(u"saveTimerCheckpoint"_s); }));
        } else {
            EXPECT_FALSE(rig.repository.calls.contains(u"saveTimerCheckpoint"_s));
        }
    });
}

TEST_F(QuizStateTest, TheScoreIsTheOpenersCountUntilThisSessionJudgesSomething)
{
    QuizScreenArgs a = QuizStateRig::args({11, 12, 13});
    // The opener's count stands only until the first verdict of this session. After that the
    // session's own count replaces it: the wrong tap gives 0 and not 2, and the right one after it
    // gives 1.
    a.initialCorrectCount = 2;
    QuizScreenState &s = rig.make(a);
    EXPECT_EQ(s._scoreCorrectCount(), 2);
    ASSERT_TRUE(rig.shows(11));
    s.tapOption(1); // wrong
    EXPECT_EQ(s._scoreCorrectCount(), 0);
    s.goToIndex(1);
    ASSERT_TRUE(rig.shows(12));
    s.tapOption(2);
    EXPECT_EQ(s._scoreCorrectCount(), 1);
}

TEST_F(QuizStateTest, TheSummaryGetsTheBlockAndItsChoiceStartsTheReviewWalk)
{
    QuizScreenState &s = started(QuizStateRig::args(ten, u"timed"_s));
    ASSERT_TRUE(rig.shows(11));
    s.tapOption(2);
    (void)s._endBlock(true);
    // The summary opens with no dialog to answer, unlike endBlock(), which asks first. The task
    // returned above is dropped, so the test follows its progress through the navigator.
    ASSERT_TRUE(waitUntil([&] { return rig.topScreen() == QuizScreenState::summaryScreen; }));
    const QVariantMap given = rig.navigator.routes().constLast().properties;
    EXPECT_EQ(given.keys().size(), 11);
    EXPECT_EQ(given.value(u"mode"_s).toString(), u"timed"_s);
    EXPECT_EQ(given.value(u"questionIds"_s).toList().size(), 10);
    // The keys of the map are strings, because a QVariantMap has no integer keys; question 11 is
    // found under "11".
    EXPECT_TRUE(given.value(u"correctness"_s).toMap().value(u"11"_s).toBool());
    EXPECT_FALSE(given.value(u"initialCorrectness"_s).isValid());

    // The summary's choice: three questions, starting at the middle one.
    rig.navigator.pop(QVariantMap{{u"qid"_s, qint64(15)}, {u"reviewIds"_s, QVariantList{12, 15, 19}}});
    ASSERT_TRUE(rig.shows(15));
    // The walk follows the chosen ids and not the block: from 15, previous goes to 12 and skips 13
    // and 14. At 12 there is nothing before, and at 19 the main button turns from "next" into
    // "done".
    EXPECT_TRUE(s.prevEnabled());
    EXPECT_EQ(s.mainButton(), u"next"_s);
    s.previous();
    ASSERT_TRUE(rig.shows(12));
    EXPECT_FALSE(s.prevEnabled());
    s.next();
    ASSERT_TRUE(rig.shows(15));
    s.next();
    ASSERT_TRUE(rig.shows(19));
    EXPECT_EQ(s.mainButton(), u"done"_s);
    // Finishing the walk leads back to the summary rather than out of the quiz, so another choice
    // could follow.
    s.mainAction();
    ASSERT_TRUE(waitUntil([&] { return rig.topScreen() == QuizScreenState::summaryScreen; }));
    // Closed without a choice, the quiz closes too.
    rig.navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return rig.topScreen() == u"MainShell"_s; }));
}

TEST_F(QuizStateTest, ASummaryChoiceOutsideTheBlockChangesNothing)
{
    QuizScreenState &s = started(QuizStateRig::args(ten));
    ASSERT_TRUE(rig.shows(11));
    (void)s._endBlock(true);
    ASSERT_TRUE(waitUntil([&] { return rig.topScreen() == QuizScreenState::summaryScreen; }));
    // Question 99 is not in the block. The summary closes and the quiz stays open where it was,
    // without a review walk.
    rig.navigator.pop(QVariantMap{{u"qid"_s, qint64(99)}, {u"reviewIds"_s, QVariantList{99}}});
    ASSERT_TRUE(waitUntil([&] { return rig.topScreen() == u"QuizScreen"_s; }));
    EXPECT_EQ(s._currentIndex(), 0);
    EXPECT_FALSE(s._reviewIds().has_value());
}

// ---- tools

TEST_F(QuizStateTest, NavigatorCellsShowFlaggedOverVerdictsHiddenAnswersAndTheCurrentOne)
{
    QuizScreenState &s = started(QuizStateRig::args({11, 12, 13, 14}, u"timed"_s));
    ASSERT_TRUE(rig.shows(11));
    s.tapOption(1); // wrong, hidden in timed mode
    s.toggleFlag();
    s.goToIndex(1);
    ASSERT_TRUE(rig.shows(12));
    s.tapOption(2); // right, hidden
    // Reads the rows afresh at each call and marks the current cell with an asterisk, so one list
    // shows both look and position.
    auto looks = [&] {
        QStringList out;
        for (const QuizNavigatorCell &cell : s.cellRows().rows())
            out.append(cell.look + (cell.current ? u"*"_s : QString()));
        return out;
    };
    // Question 11 is answered and flagged, and the flag wins. Question 12 is only answered, so its
    // cell says that much without giving away the verdict.
    EXPECT_EQ(looks(), (QStringList{u"flagged"_s, u"hidden*"_s, u"unanswered"_s, u"unanswered"_s}));
    EXPECT_EQ(s.navigatorHeader(), u"2 / 4 answered  •  1 flagged"_s);
    (void)s._endBlock(true);
    ASSERT_TRUE(waitUntil([&] { return s._reviewMode(); }));
    // Review mode uncovers the verdict of 12, while the flag still covers that of 11.
    EXPECT_EQ(looks(), (QStringList{u"flagged"_s, u"correct*"_s, u"unanswered"_s, u"unanswered"_s}));
    // The current question is still 12, so this pair cancels out and its cell ends as before.
    // Removing the flag of 11 then brings out the "incorrect" beneath it.
    s.toggleFlag();
    s.toggleFlag();
    s.goToIndex(0);
    ASSERT_TRUE(rig.shows(11));
    s.toggleFlag();
    EXPECT_EQ(looks(), (QStringList{u"incorrect*"_s, u"correct"_s, u"unanswered"_s, u"unanswered"_s}));
}

struct ScaleCase {
    const char *name;
    double scale;
    bool canShrink;
    bool canEnlarge;
    bool showsReset;
};
// The scale runs from 0.8 to 2.0, with one button off at each end. The reset shows wherever the
// scale is not 1.0.
const ScaleCase kScaleCases[] = {
    {"Smallest", 0.8, false, true, true},
    {"Default", 1.0, true, true, false},
    {"Largest", 2.0, true, false, true},
};

TEST_F(QuizStateTest, TheTextSizeButtonsFollowTheScale)
{
    QuizScreenState &s = rig.make(QuizStateRig::args({11}), false);
    forEachCase(kScaleCases, [&](const ScaleCase &c) {
        ASSERT_TRUE(waitFor(rig.prefs.setFontScale(c.scale)));
        EXPECT_EQ(s.canShrink(), c.canShrink);
        EXPECT_EQ(s.canEnlarge(), c.canEnlarge);
        EXPECT_EQ(s.showsReset(), c.showsReset);
    });
}

TEST_F(QuizStateTest, APinchScalesFromItsStartAndStoresOnceAtItsEnd)
{
    QuizScreenState &s = rig.make(QuizStateRig::args({11}), false);
    ASSERT_TRUE(waitFor(rig.prefs.setFontScale(1.0)));
    // Counted after the scale was set to 1.0, so that whatever this stored is left out of the
    // comparison below.
    const int writesBefore = int(rig.backend.writeCount());
    s.pointerDown(1, 0, 0);
    s.pointerDown(2, 100, 0);
    EXPECT_TRUE(s.isPinching());
    // The fingers start 100 apart, so a distance of 150 gives a scale of 1.5. A distance of 400
    // would give 4.0 and is held at 2.0. Both are measured from the start of the pinch and not
    // from the last move.
    s.pointerMove(2, 150, 0);
    EXPECT_TRUE(waitUntil([&] { return std::abs(rig.prefs.fontScale() - 1.5) < 1e-9; }));
    s.pointerDown(3, 500, 500); // a third finger changes nothing
    s.pointerMove(2, 400, 0);
    EXPECT_TRUE(waitUntil([&] { return rig.prefs.fontScale() == 2.0; }));
    // Many moves may come in one pinch, so the scale in use changes without a write until the
    // pinch ends.
    EXPECT_EQ(int(rig.backend.writeCount()), writesBefore);
    s.pointerUp(3);
    // The pinch ends when one of its two fingers lifts, although finger 1 is still down. The third
    // finger took no part, so lifting it earlier ends nothing.
    s.pointerUp(2);
    EXPECT_FALSE(s.isPinching());
    EXPECT_TRUE(waitUntil([&] { return int(rig.backend.writeCount()) == writesBefore + 1; }));
}

TEST_F(QuizStateTest, TheDictionaryTermIsEncodedOnceAsOneComponent)
{
    QuizScreenState &s = rig.make(QuizStateRig::args({11}), false);
    const QUrl url = QuizScreenState::dictionaryUrl(u"  a b/c  "_s);
    // The blanks around the term are cut off, the inner one becomes %20 and the slash %2F. A bare
    // slash would split the term into two path segments.
    EXPECT_TRUE(url.toString(QUrl::FullyEncoded).endsWith(u"/a%20b%2Fc"_s)) << url.toString().toStdString();
    EXPECT_TRUE(QuizScreenState::dictionaryUrl(u"   "_s).isEmpty());
    s._launchDict(u"a b/c"_s);
    EXPECT_EQ(rig.topScreen(), u"InAppBrowserScreen"_s);
    // The browser screen gets the very same address, which rules out a second round of encoding
    // that would turn %20 into %2520.
    EXPECT_EQ(rig.navigator.routes().constLast().properties.value(u"url"_s).toUrl(), url);
}

struct PromptCase {
    const char *name;
    bool sata;
    QList<qint64> taps;
    std::optional<qint64> stored;
    QString correct;
    QString mine;
    QString verdict;
};
// A stored -1 is a right answer of unknown wording, so the prompt names the correct option as the
// user's own. A stored 0 matches no option and is written as it is. An unanswered question counts
// as wrong. Select-all lists the user's choices in pick order, here "Gamma; Alpha".
const PromptCase kPromptCases[] = {
    {"SingleWrong", false, {3}, std::nullopt, u"Beta"_s, u"Gamma"_s, u"(I got this wrong)"_s},
    {"StoredCorrectText", false, {}, -1, u"Beta"_s, u"Beta"_s, u"(I got this right)"_s},
    {"StoredWrongTextIsZero", false, {}, 0, u"Beta"_s, u"0"_s, u"(I got this wrong)"_s},
    {"Unanswered", false, {}, std::nullopt, u"Beta"_s, u"Not answered"_s, u"(I got this wrong)"_s},
    {"SelectAll", true, {3, 1}, std::nullopt, u"Alpha; Beta"_s, u"Gamma; Alpha"_s, u"(I got this wrong)"_s},
};

TEST_F(QuizStateTest, TheAskAiPromptNamesTheChoicesTheAnswersAndTheVerdict)
{
    forEachCase(kPromptCases, [&](const PromptCase &c) {
        // The correct ids name 1 twice, but "Alpha" may appear only once in the prompt. The tags
        // around "Beta" must be gone both from the choices and from the answers.
        QuizQuestion q = c.sata ? makeQuestion(11, {u"Alpha"_s, u"<i>Beta</i>"_s, u"Gamma"_s}, 0, {1, 2, 1})
                                : makeQuestion(11, {u"Alpha"_s, u"<i>Beta</i>"_s, u"Gamma"_s});
        q.explanation.clear();
        rig.repository.bank.insert(11, q);
        QuizScreenArgs a = QuizStateRig::args({11});
        // Without a stored value the answers stay unset, which is not the same as a stored 0.
        if (c.stored) {
            a.initialAnswers = InsertionOrderedMap<qint64, qint64>{};
            a.initialAnswers->insert(11, *c.stored);
        }
        QuizScreenState &s = rig.make(a);
        ASSERT_TRUE(rig.shows(11));
        for (qint64 tap : c.taps)
            s.tapOption(tap);
        if (c.sata && !c.taps.isEmpty())
            s.submitSata();
        const QString prompt = s._buildAskAiPrompt(*s._currentQ());
        EXPECT_TRUE(prompt.startsWith(u"You are a USMLE tutor. Here is a question I just answered."_s));
        EXPECT_TRUE(prompt.contains(u"QUESTION:\nStem of 11\n\nANSWER CHOICES:\nA. Alpha\nB. Beta\nC. Gamma\n\n"_s))
            << prompt.toStdString();
        EXPECT_TRUE(prompt.contains(u"CORRECT ANSWER: "_s + c.correct + u"\nMY ANSWER: "_s + c.mine + u"\n"_s +
                                    c.verdict + u"\n\nOFFICIAL EXPLANATION:\nNo explanation provided.\n---\n"_s))
            << prompt.toStdString();
        EXPECT_TRUE(prompt.endsWith(u"If relevant, relate to First Aid or Pathoma."_s));
    });
}

TEST_F(QuizStateTest, AskAiCopiesThePromptSaysSoAndOpensTheChat)
{
    QuizScreenState &s = started(QuizStateRig::args({11}));
    ASSERT_TRUE(rig.shows(11));
    s.tapOption(1);
    s.askAi();
    // The wait is on the opened address alone, so the copied prompt and the message must already
    // be there when it ends. The order matters to the user as well: the prompt has to be on the
    // clipboard by the time the chat appears.
    ASSERT_TRUE(waitUntil([&] { return !rig.launcher.urls().isEmpty(); }));
    ASSERT_EQ(rig.clipboard.written().size(), 1);
    EXPECT_EQ(rig.clipboard.written().constFirst(), s._buildAskAiPrompt(*s._currentQ()));
    EXPECT_FALSE(rig.snackbars.text().isEmpty());
    EXPECT_EQ(rig.launcher.urls().constFirst().url, QuizScreenState::chatUrl());
    EXPECT_EQ(rig.launcher.urls().constFirst().mode, UrlLauncher::Mode::SystemBrowser);
}
} // namespace
