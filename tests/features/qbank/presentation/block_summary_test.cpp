/*
 * Tests the end-of-block summary in two layers. The model tests fill a BlockSummaryInput by
 * question id, build a BlockSummaryModel from it and read verdicts, scores, subjects and texts
 * back at once, with no event loop. The state tests hand a BlockSummaryScreenState the argument
 * map a finished quiz passes on, start it over fake repositories and read the texts and rows it
 * shows. Figures that depend on a repository arrive on a later turn, so those tests poll with
 * waitUntil, and a state is dropped only after its running count is back at zero.
 */
#include "features/qbank/presentation/block_summary_screen_state.h"

#include "core/ui/snackbar_host.h"
#include "features/qbank/presentation/quiz_screen_args.h"

#include "support/case_table.h"
#include "support/fake_quiz_repository.h"
#include "support/fake_stats_repository.h"
#include "support/fakes/recording_clipboard.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A question whose answer 2 is right, with a subject and peer figures when given.
QuizQuestion question(qint64 id, std::optional<QString> subject = std::nullopt, std::optional<qint64> people = {},
                      std::optional<double> right = {})
{
    QuizQuestion q;
    q.id = id;
    q.title = u"Title %1"_s.arg(id);
    q.corrAns = qint64(2);
    // The subject and the peer figures stay unset unless given, so a test can tell a missing
    // figure from a zero one.
    q.subName = std::move(subject);
    q.pplTaken = people;
    q.corrTaken = right;
    return q;
}

// ---- the verdict of one question: the first rule that answers
struct VerdictCase {
    const char *name;
    std::optional<bool> live;
    std::optional<bool> stored;
    std::optional<qint64> answer;
    // When false, the question is left out of the input, so its correct answer 2 is not there to
    // compare with.
    bool loaded;
    bool correct;
};
// The rows follow the precedence: the live verdict, then the stored one, then the answer itself.
// Without a verdict, -1 counts as right and 0 as wrong here, and another number is compared with
// the question's key. For example, live false beats answer 2 although 2 is the key, and answer 2
// without a loaded question is not right.
const VerdictCase kVerdicts[] = {
    {"LiveTrueWinsOverAWrongAnswer", true, false, 3, true, true},
    {"LiveFalseWinsOverARightAnswer", false, true, 2, true, false},
    {"StoredFalseWinsOverACorrectText", std::nullopt, false, -1, true, false},
    {"StoredTrueWithoutAnAnswer", std::nullopt, true, std::nullopt, true, true},
    {"CorrectTextWithoutVerdict", std::nullopt, std::nullopt, -1, true, true},
    {"WrongTextWithoutVerdict", std::nullopt, std::nullopt, 0, true, false},
    {"RightAnswerByTheKey", std::nullopt, std::nullopt, 2, true, true},
    {"AnsweredButNotLoaded", std::nullopt, std::nullopt, 2, false, false},
    {"NotAnswered", std::nullopt, std::nullopt, std::nullopt, true, false},
};
class BlockSummaryVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(BlockSummaryVerdictTest, TakesTheFirstRuleThatAnswers)
{
    const VerdictCase &c = GetParam();
    BlockSummaryInput in;
    in.questionIds = {5};
    if (c.loaded)
        in.questions.insert(5, question(5));
    if (c.answer)
        in.answers.insert(5, *c.answer);
    // Tests whether a verdict is present, not its value: a live false must still be inserted, or
    // the case that lets it win over a right answer would fall through to the next rule.
    if (c.live)
        in.correctness.insert(5, *c.live);
    // Without a stored verdict the whole hash stays unassigned. Its values are optionals
    // themselves, so an entry may exist without a verdict.
    if (c.stored)
        in.initialCorrectness = QHash<qint64, std::optional<bool>>{{5, c.stored}};
    const BlockSummaryModel model(in);
    // The verdict and the answered count are independent: a stored true without an answer is right
    // but not answered, while an answer to a question that is not loaded is answered but not
    // right.
    EXPECT_EQ(model.verdict(5), c.correct);
    // Only answered questions are classified.
    EXPECT_EQ(model.answered(), c.answer ? 1 : 0);
}
INSTANTIATE_TEST_SUITE_P(Cases, BlockSummaryVerdictTest, ::testing::ValuesIn(kVerdicts), caseName);

// A 0 answer without a verdict is right when 0 is a correct id.
TEST(BlockSummaryModelTest, AZeroAnswerIsRightWhenZeroIsTheKey)
{
    BlockSummaryInput in;
    in.questionIds = {5};
    QuizQuestion q = question(5);
    // Replaces the helper's key 2. With key 2 an answer of 0 is wrong, as the table above shows,
    // so the match with the key has to be taken into account before 0 is rejected.
    q.corrAns = qint64(0);
    in.questions.insert(5, q);
    in.answers.insert(5, 0);
    EXPECT_TRUE(BlockSummaryModel(in).verdict(5));
}

// One score: how many questions of the block are right, and the text and colour token expected for
// it. The row with 0 of 0 pins that an empty block gives 0% instead of dividing by zero.
struct ScoreCase {
    const char *name;
    int correct;
    int total;
    const char *text;
    const char *tone;
};
const ScoreCase kScores[] = {
    {"ThreeOfFour", 3, 4, "75%", "quizCorrect"},
    {"OneOfTwo", 1, 2, "50%", "accent"},
    {"NoQuestions", 0, 0, "0%", "scoreRed"},
    {"SevenOfTen", 7, 10, "70%", "accent"},
};
class BlockSummaryScoreTest : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(BlockSummaryScoreTest, CountsOmittedQuestionsAndColoursByTheUnroundedScore)
{
    const ScoreCase &c = GetParam();
    BlockSummaryInput in;
    // All ids join the block, but only the first ones get a verdict and an answer. The rest are
    // omitted and still count in the total: 3 right with 1 omitted is 75%, not 100%.
    for (int i = 0; i < c.total; ++i) {
        in.questionIds.append(i + 1);
        // The comma joins both inserts into one statement, so the if covers them both. No question
        // is loaded here; the live verdict alone makes the answer right.
        if (i < c.correct)
            in.correctness.insert(i + 1, true), in.answers.insert(i + 1, 2);
    }
    const BlockSummaryModel model(in);
    EXPECT_EQ(BlockSummaryModel::percentText(model.scorePct()), QString::fromLatin1(c.text));
    EXPECT_EQ(BlockSummaryModel::scoreToken(model.scorePct()), QString::fromLatin1(c.tone));
}
INSTANTIATE_TEST_SUITE_P(Cases, BlockSummaryScoreTest, ::testing::ValuesIn(kScores), caseName);

TEST(BlockSummaryModelTest, TextsOfTimesTitlesAndPercentages)
{
    EXPECT_EQ(BlockSummaryModel::formatTime(59), u"59s"_s);
    EXPECT_EQ(BlockSummaryModel::formatTime(60), u"1m 0s"_s);
    EXPECT_EQ(BlockSummaryModel::formatTime(3600), u"1h 0m 0s"_s);
    EXPECT_EQ(BlockSummaryModel::formatTime(3725), u"1h 2m 5s"_s);
    const QString eighty(80, u'a');
    // Exactly 80 code units pass unchanged; the 81st makes the title shrink to 80 and gain an
    // ellipsis.
    EXPECT_EQ(BlockSummaryModel::shortTitle(eighty), eighty);
    EXPECT_EQ(BlockSummaryModel::shortTitle(eighty + u'b'), eighty + u'…');
    // A cut never splits a surrogate pair.
    const QString pair = QString(79, u'a') + u"😀"_s + u"tail"_s;
    // The emoji takes the code units at index 79 and 80. A cut at 80 would keep only its first
    // half, so the cut moves back to 79.
    EXPECT_EQ(BlockSummaryModel::shortTitle(pair), QString(79, u'a') + u'…');
    EXPECT_EQ(BlockSummaryModel::percentText(74.6), u"75%"_s);
    // 74.6 is written as 75% but keeps the colour below 75, because the token is chosen from the
    // unrounded score.
    EXPECT_EQ(BlockSummaryModel::scoreToken(74.6), u"accent"_s);
    // A half rounds up; rounding to the nearest even number would give 2%.
    EXPECT_EQ(BlockSummaryModel::percentText(2.5), u"3%"_s);
}

// C has 5 questions. A and B have 3 each, and A comes first because the block meets it first. The
// unset and the empty subject share the row Other.
TEST(BlockSummaryModelTest, SubjectsByTotalWithTiesInBlockOrderAndOtherForNone)
{
    BlockSummaryInput in;
    const QList<std::pair<qint64, std::optional<QString>>> block{
        {1, u"A"_s}, {2, u"B"_s}, {3, u"C"_s},  {4, u"A"_s},  {5, u"C"_s},        {6, u"B"_s}, {7, u"C"_s},
        {8, u"A"_s}, {9, u"B"_s}, {10, u"C"_s}, {11, u"C"_s}, {12, std::nullopt}, {13, u""_s}, {14, u"Z"_s}};
    for (const auto &[id, subject] : block) {
        in.questionIds.append(id);
        // Question 14 is in the block but not loaded, so its subject Z must not get a row.
        if (id != 14)
            in.questions.insert(id, question(id, subject));
    }
    in.answers.insert(3, 2);
    // Answer 1 misses the key 2, so A keeps 0 right, while the answer to question 3 gives C its 1.
    in.answers.insert(1, 1);
    // Each entry holds the subject, its number of questions and how many were answered right.
    const QList<BlockSummaryModel::SubjectStat> expected{
        {u"C"_s, 5, 1}, {u"A"_s, 3, 0}, {u"B"_s, 3, 0}, {u"Other"_s, 2, 0}};
    EXPECT_EQ(BlockSummaryModel(in).subjects(), expected);
}

TEST(BlockSummaryModelTest, PeerAverageOverLoadedQuestionsWithFigures)
{
    const QHash<qint64, QuizQuestion> questions{{1, question(1, {}, 10, 5)},
                                                {2, question(2, {}, 4, 4)},
                                                {3, question(3, {}, 0, 0)},
                                                {4, question(4, {}, 10, std::nullopt)}};
    // The mean of the per-question rates: 5 of 10 is 50%, 4 of 4 is 100%, together 75%. Pooling
    // the people would give 9 of 14, about 64%. Question 3 has nobody to divide by, 4 lacks the
    // right count and 5 is not loaded, so none of them enters the mean.
    EXPECT_DOUBLE_EQ(BlockSummaryModel::averagePct({1, 2, 3, 4, 5}, questions), 75.0);
    // With no usable question left the average is 0, not a division by zero.
    EXPECT_DOUBLE_EQ(BlockSummaryModel::averagePct({3, 4}, questions), 0.0);
}

// ---- the screen's controller, over fakes answering on a later turn
class BlockSummaryStateTest : public ::testing::Test {
protected:
    // The fakes answer on a later turn: they outlive every call made of them.
    void TearDown() override
    {
        if (state) {
            EXPECT_TRUE(waitUntil([&] { return state->runningCount() == 0; }));
        }
    }

    // 10 questions: 1-7 right, 8 and 9 wrong, 10 omitted (only 1-9 loaded when `loaded`).
    QVariantMap arguments(bool loaded = true) const
    {
        // Questions 1-5 are Cardio and 6-9 Renal, each with 6 of 10 peers right. The answers are
        // keyed by text because a QVariantMap has string keys.
        QVariantList ids;
        QList<QuizQuestion> questions;
        QVariantMap answers;
        for (qint64 id = 1; id <= 10; ++id) {
            ids.append(id);
            if (loaded && id <= 9)
                questions.append(question(id, id <= 5 ? u"Cardio"_s : u"Renal"_s, 10, 6));
            if (id <= 9)
                answers.insert(QString::number(id), id <= 7 ? 2 : 3);
        }
        // Both verdict sources are empty, so right and wrong follow from the answers against the
        // key 2. The 125 seconds become 2m 5s in the header.
        return {{u"bank"_s, quiz_variant::fromBank(QBankModel{1, u"step1"_s, u"Step 1"_s, 60})},
                {u"mode"_s, u"tutor"_s},
                {u"questionIds"_s, ids},
                {u"questions"_s, QVariant::fromValue(questions)},
                {u"answers"_s, answers},
                {u"elapsedSeconds"_s, 125},
                {u"subjects"_s, u""_s},
                {u"systems"_s, u"Cardio, Renal"_s},
                {u"qids"_s, u""_s},
                {u"initialCorrectness"_s, QVariant()},
                {u"correctness"_s, QVariantMap{}}};
    }

    // Builds a new screen state in place of the one before, so a reference from an earlier call
    // dangles after the next one.
    BlockSummaryScreenState &make(const QVariantMap &args)
    {
        AppServices services;
        services.quiz = &quiz;
        services.stats = &stats;
        services.clipboard = &clipboard;
        services.snackbars = &snackbars;
        // The old state must have finished its calls before the assignment below destroys it.
        if (state) {
            EXPECT_TRUE(waitUntil([&] { return state->runningCount() == 0; }));
        }
        state = std::make_unique<BlockSummaryScreenState>(services);
        // The arguments go in before start(), which works from them.
        state->setArguments(args);
        state->start();
        return *state;
    }

    // The ids of the rows now shown, in their order, which makes the effect of a filter easy to
    // compare.
    static QList<qint64> rowIds(const BlockSummaryScreenState &s)
    {
        QList<qint64> ids;
        for (const BlockSummaryRow &row : s.rowList().rows())
            ids.append(row.qid);
        return ids;
    }

    FakeQuizRepository quiz;
    FakeStatsRepository stats;
    RecordingClipboard clipboard;
    SnackbarHost snackbars;
    // Declared last, so it is destroyed before the fakes, clipboard and snackbar host it points
    // to.
    std::unique_ptr<BlockSummaryScreenState> state;
};

TEST_F(BlockSummaryStateTest, SevenTwoAndOneOmittedGiveTheFiguresAndFilteredRows)
{
    BlockSummaryScreenState &s = make(arguments());
    // Read without waiting: with the questions passed in, these figures are ready when start()
    // returns. The score is 7 of all 10 questions, although only 9 were answered.
    EXPECT_EQ(s.scoreText(), u"70%"_s);
    EXPECT_EQ(s.scoreTone(), u"accent"_s);
    EXPECT_EQ(s.correctText(), u"7/10"_s);
    EXPECT_EQ(s.modeLine(), u"Tutor Mode  •  Answered: 9"_s);
    EXPECT_EQ(s.headerLine(), u"10 Questions  •  2m 5s"_s);
    EXPECT_EQ(s.correctCount(), 7);
    EXPECT_EQ(s.incorrectCount(), 2);
    // Taken over the nine loaded questions at 60% each; question 10 has no figures and does not
    // pull it down.
    EXPECT_EQ(s.avgText(), u"60%"_s);
    EXPECT_EQ(s.rowList().rows().size(), 10);
    // Question 10 has neither an answer nor a loaded question, so it is omitted and its title
    // falls back to the id.
    EXPECT_EQ(s.rowList().at(9).status, u"omitted"_s);
    EXPECT_EQ(s.rowList().at(9).title, u"Question 10"_s);
    EXPECT_EQ(s.rowList().at(0).detail, u"60% correct"_s);

    s.setFilter(BlockSummaryScreenState::Incorrect);
    EXPECT_EQ(rowIds(s), (QList<qint64>{8, 9}));
    EXPECT_EQ(s.rowList().at(1).number, 9); // the position in the block
    EXPECT_EQ(s.questionsHeader(), u"Questions (2)"_s);
    // The result names the chosen question and the ids to step through, which are those of the
    // current filter, not the whole block.
    const QVariantMap result = s.reviewResult(9);
    EXPECT_EQ(result.value(u"qid"_s).toLongLong(), 9);
    EXPECT_EQ(quiz_variant::toIds(result.value(u"reviewIds"_s)), (QList<qint64>{8, 9}));

    s.setFilter(BlockSummaryScreenState::Correct);
    EXPECT_EQ(rowIds(s), (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));
    // The question ids were not fetched: the player passed questions.
    EXPECT_EQ(quiz.count("getQuestionsForBlock"), 0);
}

TEST_F(BlockSummaryStateTest, AsksForTheReasonsOfTheWrongAnswersAndShowsThemWithATotal)
{
    ReflectionBreakdown breakdown;
    breakdown.knowledgeGap = 2;
    breakdown.misread = 1;
    // More than the 2 + 1 tagged above. The percentages are shares of this total, so 2 gives 50%
    // and 1 gives 25%, and the badge shows 4.
    breakdown.total = 4;
    stats.getReflectionsResult = [breakdown] { return breakdown; };
    BlockSummaryScreenState &s = make(arguments());
    ASSERT_TRUE(waitUntil([&] { return s.hasReflections(); }));
    ASSERT_EQ(stats.reflectionIdsAsked.size(), 1);
    // Only the two wrong answers are asked about; the omitted question 10 is not among them.
    EXPECT_EQ(stats.reflectionIdsAsked.first(), (QList<qint64>{8, 9}));
    EXPECT_EQ(stats.callsOf("getReflections").first().arguments.first().toString(), u"step1"_s);
    EXPECT_EQ(s.reflectionsBadge(), u"4 tagged"_s);
    ASSERT_EQ(s.reasonList().rows().size(), 2);
    EXPECT_EQ(s.reasonList().at(0).label, u"New Knowledge"_s);
    EXPECT_EQ(s.reasonList().at(0).countText, u"2  (50%)"_s);
    EXPECT_EQ(s.reasonList().at(1).label, u"Misread / Trap"_s);
    EXPECT_EQ(s.reasonList().at(1).countText, u"1  (25%)"_s);
}

TEST_F(BlockSummaryStateTest, NoReasonsAreAskedWithoutWrongAnswersAndATotalOfZeroShowsNone)
{
    QVariantMap args = arguments();
    // Live verdicts turn the two wrong answers into right ones, so no incorrect id is left to ask
    // about.
    args.insert(u"correctness"_s, QVariantMap{{u"8"_s, true}, {u"9"_s, true}});
    make(args);
    // Waits until nothing runs any more, so a request made late would already be counted below.
    ASSERT_TRUE(waitUntil([&] { return state->runningCount() == 0; }));
    EXPECT_EQ(stats.count("getReflections"), 0);

    stats.getReflectionsResult = [] { return ReflectionBreakdown{}; };
    BlockSummaryScreenState &s = make(arguments());
    // The count is part of the condition, since an idle state alone could also mean that the
    // request had not been made yet.
    ASSERT_TRUE(waitUntil([&] { return stats.count("getReflections") == 1 && s.runningCount() == 0; }));
    EXPECT_FALSE(s.hasReflections());
}

TEST_F(BlockSummaryStateTest, FetchesQuestionsForThePeerAverageOnlyWhenNoneWerePassed)
{
    quiz.getQuestionsForBlockResult = [] {
        return ApiResult<QList<QuizQuestion>>::success({question(1, {}, 10, 8), question(2, {}, 10, 4)});
    };
    BlockSummaryScreenState &s = make(arguments(false));
    // 8 of 10 and 4 of 10 are 80% and 40%, which average to 60%.
    ASSERT_TRUE(waitUntil([&] { return s.avgText() == u"60%"_s; }));
    ASSERT_EQ(quiz.blockIdsAsked.size(), 1);
    // All ids of the block are asked for, the omitted one included.
    EXPECT_EQ(quiz.blockIdsAsked.first().size(), 10);
    // Without questions, no subject breakdown and rows named by id.
    EXPECT_TRUE(s.subjectList().isEmpty());
    EXPECT_EQ(s.rowList().at(0).title, u"Question 1"_s);

    // A failed fetch leaves the average at 0 %.
    quiz.getQuestionsForBlockResult = {};
    // This replaces the state behind s, so s must not be used from here on.
    BlockSummaryScreenState &failed = make(arguments(false));
    ASSERT_TRUE(waitUntil([&] { return quiz.blockIdsAsked.size() == 2 && failed.runningCount() == 0; }));
    EXPECT_EQ(failed.avgText(), u"0%"_s);
}

TEST_F(BlockSummaryStateTest, CopiesTheIncorrectIdsInBlockOrderWithATwoSecondMessage)
{
    QVariantMap args = arguments();
    // Neither ascending nor descending, so a copy sorted by number would show up in the clipboard
    // text.
    args.insert(u"questionIds"_s, QVariantList{12, 3, 7});
    // The answers 0 and -1 are judged without a loaded question, so 12 and 7 count as incorrect
    // although no questions are passed.
    args.insert(u"answers"_s, QVariantMap{{u"12"_s, 0}, {u"3"_s, -1}, {u"7"_s, 0}});
    args.insert(u"questions"_s, QVariant());
    args.insert(u"correctness"_s, QVariantMap{{u"3"_s, true}});
    BlockSummaryScreenState &s = make(args);
    s.copyIncorrectIds();
    EXPECT_EQ(clipboard.text(), u"12, 7"_s);
    EXPECT_EQ(snackbars.text(), u"Copied 2 incorrect QIDs"_s);
    EXPECT_EQ(snackbars.shownFor(), std::chrono::milliseconds(2000));
    s.copyAllIds();
    EXPECT_EQ(clipboard.text(), u"12, 3, 7"_s);
    EXPECT_EQ(snackbars.text(), u"Copied 3 QIDs"_s);
}

TEST_F(BlockSummaryStateTest, PillsFollowTheFilterTexts)
{
    BlockSummaryScreenState &s = make(arguments());
    // The cast relies on pills() returning a model of exactly this row type.
    const auto &pills = static_cast<RowListModel<BlockFilterPill> *>(s.pills())->rows();
    ASSERT_EQ(pills.size(), 2);
    // The empty subjects text means no restriction, so the pill shows its general caption and
    // stays inactive.
    EXPECT_EQ(pills.at(0).caption, u"All Subjects"_s);
    EXPECT_FALSE(pills.at(0).active());
    EXPECT_EQ(pills.at(1).caption, u"Cardio, Renal"_s);
    EXPECT_EQ(pills.at(1).items, (QStringList{u"Cardio"_s, u"Renal"_s}));
    // Blanks around the commas are dropped, and three ids are still listed one by one.
    EXPECT_EQ(block_pills::qidPill(u"12, 15 ,18"_s).caption, u"#12, #15, #18"_s);
    // Blanks, commas and line breaks all separate ids, which gives four here; four are counted
    // instead of listed.
    EXPECT_EQ(block_pills::qidPill(u"1 2,3\n4"_s).caption, u"4 QIDs"_s);
    // Three names collapse to a count, while the two system names above are written out.
    EXPECT_EQ(block_pills::compactLabel(u"A, B, C"_s, u"Subjects"_s), u"3 Subjects"_s);
}

} // namespace
