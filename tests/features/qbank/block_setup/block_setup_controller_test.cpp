/*
 * Tests the state behind the block setup screen: restoring saved choices, resolving filters to
 * question ids, the live match count, the question search and the start of a block. A fake
 * repository answers the requests and records them, and a clock moved by hand fires the delays,
 * while the coroutines still run on the real event loop. A test therefore advances the clock first
 * and then waits for the work this set off. Resolution is shared: the count and the start from
 * filters both depend on it, and a failed resolution is kept apart from one that matched nothing.
 */
#include "features/qbank/presentation/block_setup/block_setup_screen_state.h"

#include "core/ui/dialog_host.h"
#include "core/ui/navigator.h"
#include "core/ui/snackbar_host.h"
#include "features/qbank/data/block_filter_store.h"
#include "features/qbank/data/block_setup_prefs.h"
#include "features/qbank/presentation/quiz_route.h"

#include <QFile>

#include <gtest/gtest.h>

#include "support/case_table.h"
#include "support/fake_quiz_repository.h"
#include "support/wait_for.h"

using Json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

// Timers on a clock the test moves by hand.
class ManualClock {
public:
    // A timer that only notes when it is due. It fires nothing by itself; the clock calls it while
    // being advanced.
    class Timer : public OneShotTimer {
    public:
        explicit Timer(ManualClock *clock)
            : m_clock(clock)
        {
        }
        void start(int milliseconds, std::function<void()> fire) override
        {
            // Starting again replaces both the due time and the callback, so a restarted delay
            // counts from the present moment and the earlier one never fires.
            m_due = m_clock->now + milliseconds;
            m_fire = std::move(fire);
            m_active = true;
            m_clock->starts.append(milliseconds);
        }
        void stop() override { m_active = false; }
        ManualClock *m_clock;
        qint64 m_due = 0;
        bool m_active = false;
        std::function<void()> m_fire;
    };

    OneShotTimerFactory factory()
    {
        return [this] {
            auto timer = std::make_unique<Timer>(this);
            // The clock keeps a plain pointer while the caller owns the timer, so the clock must
            // not be advanced once the state that owns a timer has been destroyed.
            timers.append(timer.get());
            return timer;
        };
    }
    // Moves the clock, firing what falls due.
    void advance(qint64 milliseconds)
    {
        const qint64 end = now + milliseconds;
        for (;;) {
            Timer *next = nullptr;
            // Picks the earliest timer due within the span. On a tie the strict comparison keeps
            // the one that was made first.
            for (Timer *timer : timers) {
                if (timer->m_active && timer->m_due <= end && (!next || timer->m_due < next->m_due))
                    next = timer;
            }
            if (!next)
                break;
            // The clock stands at the due time during the callback. When 450 is advanced and a
            // timer fires at 300, a delay of 100 started in the callback is due at 400 and still
            // fires in the same call.
            now = next->m_due;
            // Cleared before the callback, which may start this same timer again; clearing it
            // afterwards would cancel that new start.
            next->m_active = false;
            next->m_fire();
        }
        now = end;
    }

    qint64 now = 0;
    QList<Timer *> timers;
    // The length of each start in order, so a test can show that a change scheduled nothing.
    QList<int> starts;
};

BlockSetupMeta metaOf(qint64 total)
{
    BlockSetupMeta meta;
    // The total is set apart from the subject and system counts, which do not add up to it. The
    // tests read the default number from the total alone.
    meta.total = total;
    meta.subjects = {
        {1, QStringLiteral("Anatomy"), 10}, {2, QStringLiteral("Physiology"), 8}, {3, QStringLiteral("Pathology"), 7}};
    meta.systems = {{11, QStringLiteral("Cardiovascular (Heart)"), 6}, {12, QStringLiteral("Renal"), 5}};
    meta.systemGroups = {{QStringLiteral("Cardiovascular"), {meta.systems[0]}, 6},
                         {QStringLiteral("Renal"), {meta.systems[1]}, 5}};
    return meta;
}

// Both ends are included, so range(1, 300) gives 300 ids.
QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> ids;
    for (qint64 id = from; id <= to; ++id)
        ids.append(id);
    return ids;
}

void writePrefs(const QByteArray &bytes)
{
    QFile file(BlockSetupPrefs::_file());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class BlockSetupControllerTest : public ::testing::Test {
protected:
    // The stack begins with the shell alone. One route therefore means that no quiz was opened,
    // and two mean that it was.
    BlockSetupControllerTest()
    {
        navigator.registerScreen(QStringLiteral("MainShell"), QUrl(QStringLiteral("qrc:/Shell.qml")));
        navigator.registerScreen(QStringLiteral("QuizScreen"), QUrl(QStringLiteral("qrc:/Quiz.qml")));
        navigator.registerScreen(quizRouteName(), quizRouteUrl());
        navigator.replaceAll(QStringLiteral("MainShell"));
    }

    std::unique_ptr<BlockSetupScreenState> make(qint64 total = 300)
    {
        AppServices services;
        services.dialogs = &dialogs;
        services.snackbars = &snackbars;
        services.navigator = &navigator;
        services.quiz = Lazy<QuizRepository>([this] { return static_cast<QuizRepository *>(&quiz); });
        QBankModel bank{1, QStringLiteral("step1"), QStringLiteral("Step 1"), 999};
        auto state = std::make_unique<BlockSetupScreenState>(services, bank);
        // The timer factory goes in before anything is loaded, because loading already sets off
        // the first delayed count.
        state->setTimerFactory(clock.factory());
        state->setRandomSource([] { return BlockBuilder::Random(5); });
        // The coroutine reads its captures after the suspension too, so the state has to keep this
        // loader until the load has ended. The failure flag is read after the turn, so its value
        // at the time of the answer counts.
        state->setMetaLoader([this, total](qint64) -> QCoro::Task<ApiResult<BlockSetupMeta>> {
            ++metaLoads;
            co_await fake::nextTurn();
            if (metaFails)
                co_return ApiResult<BlockSetupMeta>::failure(ApiError{0, QString(), QStringLiteral("network"), {}});
            co_return ApiResult<BlockSetupMeta>::success(metaOf(total));
        });
        return state;
    }

    // Loads and lets the first count run.
    void loadAndCount(BlockSetupScreenState &state)
    {
        ASSERT_TRUE(waitFor(state.loadMeta()));
        // The count after loading waits for its delay on the manual clock, and its requests then
        // finish on the event loop, so both have to be moved on.
        clock.advance(BlockSetupScreenState::kCountDelayMs);
        ASSERT_TRUE(waitUntil([&state] { return !state.counting(); }));
    }

    QList<FakeCall> idRequests() const
    {
        QList<FakeCall> out;
        for (const FakeCall &call : quiz.received)
            if (call.method == u"getQuestionIds" || call.method == u"getFavIds")
                out.append(call);
        return out;
    }

    ManualClock clock;
    FakeQuizRepository quiz;
    DialogHost dialogs;
    SnackbarHost snackbars;
    // The navigator is constructed with the address of the dialog host, which is therefore
    // declared before it.
    Navigator navigator{&dialogs};
    int metaLoads = 0;
    bool metaFails = false;
};

// ---- load

TEST_F(BlockSetupControllerTest, DefaultNumberFollowsTheTotal)
{
    // The default is 40, cut to the total but never below 1: a total of 0 gives 1, 25 gives 25 and
    // 300 gives 40.
    for (auto [total, expected] : {std::pair<qint64, int>{0, 1}, {25, 25}, {300, 40}}) {
        SCOPED_TRACE(total);
        auto state = make(total);
        ASSERT_TRUE(waitFor(state->loadMeta()));
        EXPECT_EQ(state->numQuestions(), expected);
        EXPECT_EQ(state->testMode(), u"Tutor");
        EXPECT_EQ(state->secondsPerQuestion(), 90.0);
        EXPECT_EQ(state->subjectLabel(), u"All Subjects");
    }
}

// One saved object for the bank "step1", the total the metadata reports, and the choices expected
// after loading.
struct RestoreCase {
    const char *name;
    QByteArray saved;
    qint64 total;
    int number;
    const char *difficulties; // comma-separated
    const char *statuses;
    const char *subjectLabel;
    double seconds;
};

class RestoreTest : public BlockSetupControllerTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTest, RestoresSavedChoices)
{
    const RestoreCase &c = GetParam();
    // Wraps the row's object under the bank key, as in {"step1":{"numQuestions":500}}. It has to
    // be in the file before the state loads, since the choices are restored then.
    writePrefs(QByteArray(R"({"step1":)") + c.saved + "}");
    auto state = make(c.total);
    ASSERT_TRUE(waitFor(state->loadMeta()));
    EXPECT_EQ(state->numQuestions(), c.number);
    EXPECT_EQ(state->difficulties().join(u','), QString::fromUtf8(c.difficulties));
    EXPECT_EQ(state->statuses().join(u','), QString::fromUtf8(c.statuses));
    EXPECT_EQ(state->subjectLabel(), QString::fromUtf8(c.subjectLabel));
    EXPECT_EQ(state->secondsPerQuestion(), c.seconds);
}

// A saved number is held to the total, so 500 of 120 gives 120, while 0 and 2.5 are dropped for
// the default of 40. The single value of the older keys becomes a list of one, "All" becomes an
// empty list, and a newer list key wins over the old one. Subject ids not in the metadata fall
// away: [3,1,99] leaves two, and [77,78] leaves none, which means all subjects.
const RestoreCase kRestoreCases[] = {
    {"NumberClampedToTotal", R"({"numQuestions":500})", 120, 120, "", "", "All Subjects", 90},
    {"NumberZeroIgnored", R"({"numQuestions":0})", 120, 40, "", "", "All Subjects", 90},
    {"FractionalNumberIgnored", R"({"numQuestions":2.5})", 120, 40, "", "", "All Subjects", 90},
    {"NumberWithEmptyBankStaysOne", R"({"numQuestions":8})", 0, 1, "", "", "All Subjects", 90},
    {"LegacyHard", R"({"difficulty":"Hard","statusFilter":"Unused"})", 300, 40, "Hard", "Unused", "All Subjects", 90},
    {"LegacyAll", R"({"difficulty":"All","statusFilter":"All Questions"})", 300, 40, "", "", "All Subjects", 90},
    {"ListOverLegacyKey", R"({"difficulty":"Hard","difficulties":["Easy","Medium"]})", 300, 40, "Easy,Medium", "",
     "All Subjects", 90},
    {"StaleSubjectIdsGiveAll", R"({"subjectIds":[77,78]})", 300, 40, "", "", "All Subjects", 90},
    {"SubjectIdsInMetadataOrder", R"({"subjectIds":[3,1,99]})", 300, 40, "", "", "2 selected", 90},
    {"FourHundredSecondsKept", R"({"secondsPerQuestion":400})", 300, 40, "", "", "All Subjects", 400},
};
INSTANTIATE_TEST_SUITE_P(Cases, RestoreTest, ::testing::ValuesIn(kRestoreCases), caseName);

TEST_F(BlockSetupControllerTest, MetadataFailureShowsItsTextAndRetryLoadsAgain)
{
    metaFails = true;
    auto state = make();
    ASSERT_TRUE(waitFor(state->loadMeta()));
    EXPECT_EQ(state->error(), u"Failed to load metadata");
    metaFails = false;
    // retry() gives nothing to await, so the loaded flag is polled.
    state->retry();
    ASSERT_TRUE(waitUntil([&] { return state->metaLoaded(); }));
    // One failed load and one retry; neither sets off another load.
    EXPECT_EQ(metaLoads, 2);
}

// ---- resolution

QList<qint64> answerFor(const FakeCall &call)
{
    // Reads the recorded call by position: 0 holds an id list, 2 the difficulty and 3 the status.
    // The first match decides, so a difficulty wins over a status. A call with ids gets back the
    // first two of them, and one with no filter gets 1 to 300.
    const QString difficulty = call.arguments.value(2).toString();
    const QString status = call.arguments.value(3).toString();
    if (difficulty == u"easy")
        return {1, 2, 3};
    if (difficulty == u"hard")
        return {7, 8, 9};
    if (status == u"unused")
        return {2, 3, 4, 8};
    if (status == u"incorrect")
        return {5, 9};
    const QVariant ids = call.arguments.value(0);
    if (ids.isValid())
        return ids.value<QList<qint64>>().mid(0, 2);
    return range(1, 300);
}

TEST_F(BlockSetupControllerTest, ResolvesDifficultiesAndStatuses)
{
    // The answer depends on the call recorded last, so the fake has to record a request before it
    // asks for its result.
    quiz.getQuestionIdsResult = [this] { return ApiResult<QList<qint64>>::success(answerFor(quiz.received.last())); };
    const auto resolve = [this](QStringList difficulties, QStringList statuses) {
        BlockFilters filters;
        filters.step = 1;
        filters.bankKey = QStringLiteral("step1");
        filters.difficulties = std::move(difficulties);
        filters.statuses = std::move(statuses);
        return *waitFor(resolveFilteredIds(&quiz, filters));
    };
    // Values of one kind are united and the two kinds are then intersected: {1, 2, 3, 7, 8, 9} for
    // the difficulties and {2, 3, 4, 8} for Unused share 2, 3 and 8.
    EXPECT_EQ(resolve({QStringLiteral("Easy"), QStringLiteral("Hard")}, {QStringLiteral("Unused")}),
              (QSet<qint64>{2, 3, 8}));
    EXPECT_EQ(resolve({}, {QStringLiteral("Unused"), QStringLiteral("Incorrect")}), (QSet<qint64>{2, 3, 4, 5, 8, 9}));
    EXPECT_EQ(resolve({}, {})->size(), 300);
}

TEST_F(BlockSetupControllerTest, FavouritesWithoutAnyGiveNothingWithoutAnIdRequest)
{
    quiz.getFavIdsResult = [] { return ApiResult<QList<qint64>>::success({}); };
    BlockFilters filters;
    filters.statuses = {QStringLiteral("Favourites"), QStringLiteral("Unused")};
    // The star unwraps waitFor's own result. The optional inside tells an empty match, which is a
    // set with nothing in it, from a resolution that failed.
    EXPECT_EQ(*waitFor(resolveFilteredIds(&quiz, filters)), std::optional<QSet<qint64>>(QSet<qint64>()));
    // Favourites narrow the other statuses and do not add to them. With no favourites the result
    // is empty whatever Unused would give, so that request is not made.
    EXPECT_EQ(quiz.calls, QStringList{QStringLiteral("getFavIds")});
}

TEST_F(BlockSetupControllerTest, FavouritesGoThroughTheSubjectFilterAndRequestsAreInOrder)
{
    quiz.getFavIdsResult = [] { return ApiResult<QList<qint64>>::success({40, 41, 42}); };
    quiz.getQuestionIdsResult = [this] { return ApiResult<QList<qint64>>::success(answerFor(quiz.received.last())); };
    BlockFilters filters;
    filters.step = 1;
    filters.bankKey = QStringLiteral("step1");
    filters.subjectIds = QList<qint64>{2};
    filters.difficulties = {QStringLiteral("Hard"), QStringLiteral("Easy")};
    filters.statuses = {QStringLiteral("Favourites")};
    const std::optional<QSet<qint64>> ids = *waitFor(resolveFilteredIds(&quiz, filters));
    // Hard and Easy together give {7, 8, 9, 1, 2, 3}. Of the favourites 40 to 42 the fake lets 40
    // and 41 through, and none of these is in the first set.
    EXPECT_EQ(ids, std::optional<QSet<qint64>>(QSet<qint64>()));
    ASSERT_EQ(quiz.calls, (QStringList{QStringLiteral("getQuestionIds"), QStringLiteral("getQuestionIds"),
                                       QStringLiteral("getFavIds"), QStringLiteral("getQuestionIds")}));
    // The requests follow the order in which the difficulties were chosen, Hard before Easy, with
    // the names in lower case.
    EXPECT_EQ(quiz.received[0].arguments[2].toString(), u"hard");
    EXPECT_EQ(quiz.received[1].arguments[2].toString(), u"easy");
    // The favourites are sent as an id list together with the chosen subject, so the repository is
    // what limits them to that subject.
    EXPECT_EQ(quiz.received[3].arguments[0].value<QList<qint64>>(), (QList<qint64>{40, 41, 42}));
    EXPECT_EQ(quiz.received[3].arguments[4].value<QList<qint64>>(), QList<qint64>{2});
}

TEST_F(BlockSetupControllerTest, AFailedRequestResolvesToNone)
{
    int calls = 0;
    quiz.getQuestionIdsResult = [&calls] {
        return ++calls == 1 ? ApiResult<QList<qint64>>::success({1})
                            : ApiResult<QList<qint64>>::failure(ApiError{0, {}, QStringLiteral("network"), {}});
    };
    BlockFilters filters;
    filters.difficulties = {QStringLiteral("Easy"), QStringLiteral("Hard"), QStringLiteral("Medium")};
    // A partial answer is not used: the id 1 from the first request is dropped and the whole
    // result is none.
    EXPECT_EQ(*waitFor(resolveFilteredIds(&quiz, filters)), std::nullopt);
    EXPECT_EQ(calls, 2); // nothing asked after the failure
}

// ---- live count

TEST_F(BlockSetupControllerTest, TwoChangesWithinTheDelayGiveOneCount)
{
    quiz.getQuestionIdsResult = [this] { return ApiResult<QList<qint64>>::success(answerFor(quiz.received.last())); };
    auto state = make();
    loadAndCount(*state);
    // Drops the requests of the count made after loading, so the numbers below belong to the two
    // changes alone.
    quiz.calls.clear();
    quiz.received.clear();
    state->setDifficulties({QStringLiteral("Easy")});
    clock.advance(300);
    state->setDifficulties({QStringLiteral("Easy"), QStringLiteral("Hard")});
    // The second change at 300 starts the delay of 450 anew, so it ends at 750. The clock stands
    // at 749 here, and the next millisecond fires the count.
    clock.advance(449);
    EXPECT_TRUE(quiz.calls.isEmpty());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !state->counting(); }));
    // One count with one request for each of the two difficulties. Two counts would have made
    // three requests, as the first change had just one difficulty.
    EXPECT_EQ(quiz.calls.size(), 2);
    EXPECT_EQ(state->matchCount(), std::optional<qint64>(6));
    EXPECT_EQ(state->numQuestions(), 6); // lowered to the count
}

TEST_F(BlockSetupControllerTest, NumberModeTimeAndRevealStartNoCount)
{
    auto state = make();
    ASSERT_TRUE(waitFor(state->loadMeta()));
    // Lets the count that loading scheduled fall due first, so the number of starts noted next is
    // a settled starting point.
    clock.advance(1000);
    const qsizetype starts = clock.starts.size();
    state->setNumQuestions(12);
    state->setTestMode(QStringLiteral("Timed"));
    state->setSecondsPerQuestion(45.5);
    state->toggleReveal();
    // None of these four choices affects which questions match, so no timer may have been started.
    EXPECT_EQ(clock.starts.size(), starts);
}

TEST_F(BlockSetupControllerTest, CountLowersButNeverRaisesOrZeroes)
{
    // Captured by reference below, so that each later count can be given another answer without
    // replacing the fake's callback.
    QList<qint64> answer = range(1, 12);
    quiz.getQuestionIdsResult = [&answer] { return ApiResult<QList<qint64>>::success(answer); };
    auto state = make();
    loadAndCount(*state);
    EXPECT_EQ(state->numQuestions(), 12);
    answer = range(1, 80);
    state->setStatuses({QStringLiteral("Unused")});
    clock.advance(450);
    ASSERT_TRUE(waitUntil([&] { return !state->counting(); }));
    // The number went from 40 to 12 with the first count. The 80 matches now found leave it there,
    // as a count only ever lowers it.
    EXPECT_EQ(state->numQuestions(), 12);
    EXPECT_EQ(state->availableText(), u"12 of 80 Available");
    answer = {};
    state->setStatuses({QStringLiteral("Incorrect")});
    clock.advance(450);
    ASSERT_TRUE(waitUntil([&] { return !state->counting(); }));
    // With nothing matching the number still stays at 12 and does not fall to 0. The count itself
    // holds 0, which is a known result and not the same as having none.
    EXPECT_EQ(state->numQuestions(), 12);
    EXPECT_EQ(state->matchCount(), std::optional<qint64>(0));
}

TEST_F(BlockSetupControllerTest, AFailedCountKeepsThePreviousOne)
{
    bool fail = false;
    quiz.getQuestionIdsResult = [&fail] {
        return fail ? ApiResult<QList<qint64>>::failure(ApiError{0, {}, QStringLiteral("network"), {}})
                    : ApiResult<QList<qint64>>::success(range(1, 30));
    };
    auto state = make();
    loadAndCount(*state);
    fail = true;
    state->setDifficulties({QStringLiteral("Hard")});
    clock.advance(450);
    ASSERT_TRUE(waitUntil([&] { return !state->counting(); }));
    // The count of 30 from before stays, so a lost connection does not look like filters that
    // match nothing.
    EXPECT_EQ(state->matchCount(), std::optional<qint64>(30));
}

TEST_F(BlockSetupControllerTest, AnOlderSlowerCountNeverWins)
{
    quiz.getQuestionIdsResult = [] { return ApiResult<QList<qint64>>::success(range(1, 20)); };
    quiz.getFavIdsResult = [] { return ApiResult<QList<qint64>>::success({}); };
    auto state = make();
    // The clock is not advanced in this test, so no delayed count runs and the two started by hand
    // are the only ones.
    ASSERT_TRUE(waitFor(state->loadMeta()));
    // The first run asks twice (two difficulties), the newer one once (no favourites): the first answers last.
    state->setDifficulties({QStringLiteral("Easy"), QStringLiteral("Hard")});
    // Held and not awaited, so that the second run begins while this one is still waiting for its
    // answers.
    auto first = state->runCount();
    state->setDifficulties({});
    state->setStatuses({QStringLiteral("Favourites")});
    auto second = state->runCount();
    ASSERT_TRUE(waitFor(std::move(second)));
    EXPECT_EQ(state->matchCount(), std::optional<qint64>(0));
    ASSERT_TRUE(waitFor(std::move(first)));
    // The older run did make both of its requests. Its 20 ids were therefore fetched and then
    // dropped, and the 0 of the newer run stands.
    EXPECT_EQ(quiz.calls.count(QStringLiteral("getQuestionIds")), 2);
    EXPECT_EQ(state->matchCount(), std::optional<qint64>(0));
    EXPECT_FALSE(state->counting());
}

// ---- labels

TEST_F(BlockSetupControllerTest, LabelsOfTheRows)
{
    quiz.getQuestionIdsResult = [] { return ApiResult<QList<qint64>>::success(range(1, 100)); };
    auto state = make();
    loadAndCount(*state);
    state->setSubjectIds({2});
    EXPECT_EQ(state->subjectLabel(), u"Physiology");
    // Choosing every subject is the same as choosing none: the list turns back into no filter, so
    // requests carry no subject ids.
    state->setSubjectIds({1, 2, 3});
    EXPECT_EQ(state->subjectLabel(), u"All Subjects");
    EXPECT_FALSE(state->filters().subjectIds.has_value());
    state->setDifficulties({QStringLiteral("Easy"), QStringLiteral("Hard")});
    EXPECT_EQ(state->difficultyLabel(), u"2 selected");
    state->setSecondsPerQuestion(90);
    state->setNumQuestions(40);
    // 40 questions at 90 seconds make 3600 seconds, which is the 1 h in the label.
    EXPECT_EQ(state->timePerQuestionLabel(), u"90s per Q  (1 h total)");
}

// ---- starting from the filters

TEST_F(BlockSetupControllerTest, StartFailuresShowTheirTexts)
{
    // One way in which starting can fail. setUp changes one answer or choice on top of a state
    // that would otherwise start, and text is what the snackbar must then say.
    struct Failure {
        const char *name;
        std::function<void(FakeQuizRepository &, BlockSetupScreenState &)> setUp;
        QString text;
    };
    const ApiError network{0, QStringLiteral("No connection"), QStringLiteral("network"), {}};
    const Failure failures[] = {
        {"Resolution",
         [network](FakeQuizRepository &q, BlockSetupScreenState &) {
             q.getQuestionIdsResult = [network] { return ApiResult<QList<qint64>>::failure(network); };
         },
         QStringLiteral("Failed to load questions. Please try again.")},
        {"NoFavourites",
         [](FakeQuizRepository &q, BlockSetupScreenState &s) {
             q.getFavIdsResult = [] { return ApiResult<QList<qint64>>::success({}); };
             s.setStatuses({QStringLiteral("Favourites")});
         },
         QStringLiteral("You have no favourited questions for this QBank.")},
        {"Pool",
         [network](FakeQuizRepository &q, BlockSetupScreenState &) {
             q.getQuestionPoolResult = [network] { return ApiResult<std::vector<Json>>::failure(network); };
         },
         QStringLiteral("Failed to load questions: No connection")},
        {"NoneInPool",
         [](FakeQuizRepository &q, BlockSetupScreenState &) {
             // The filters give the ids 1 and 2 but the pool holds only 999, so no candidate is
             // left to build a block from.
             q.getQuestionPoolResult = [] { return ApiResult<std::vector<Json>>::success({Json{{"id", 999}}}); };
         },
         QStringLiteral("No questions match your filters.")},
        {"EmptyBlockId",
         [](FakeQuizRepository &q, BlockSetupScreenState &) {
             // A start that succeeds but brings an empty block id is treated as a failure, as no
             // quiz could be opened for it.
             q.startBlockResult = [] { return ApiResult<QString>::success(QString()); };
         },
         QStringLiteral("Failed to start block: Unknown error")},
    };
    forEachCase(failures, [this](const Failure &f) {
        // The fake is assigned in place, so its address, which make() hands to the state, stays
        // the same while its calls and answers are new.
        quiz = FakeQuizRepository();
        quiz.getQuestionIdsResult = [] { return ApiResult<QList<qint64>>::success({1, 2}); };
        quiz.getQuestionPoolResult = [] {
            return ApiResult<std::vector<Json>>::success({Json{{"id", 1}}, Json{{"id", 2}}});
        };
        auto state = make();
        ASSERT_TRUE(waitFor(state->loadMeta()));
        // Applied after the metadata has loaded, so that restoring the saved choices cannot
        // overwrite a status set here.
        f.setUp(quiz, *state);
        // The snackbar host is shared by all the cases, so the text of the one before is put away
        // first.
        snackbars.hide();
        ASSERT_TRUE(waitFor(state->runStartQuiz()));
        EXPECT_EQ(snackbars.text(), f.text);
        EXPECT_EQ(dialogs.count(), 0);
        EXPECT_EQ(navigator.routes().size(), 1);
    });
}

// ---- typed ids

TEST_F(BlockSetupControllerTest, TypedIdsStartABlockOfThoseInTheBank)
{
    // The repository answers in another order than the ids were typed and leaves out 99999. The
    // block must follow the typed order, hence "5, 7" below.
    quiz.getQuestionIdsResult = [] { return ApiResult<QList<qint64>>::success({7, 5}); };
    quiz.startBlockResult = [] { return ApiResult<QString>::success(QStringLiteral("88")); };
    auto state = make();
    ASSERT_TRUE(waitFor(state->loadMeta()));
    // Not awaited yet: the run goes on until the quiz route is popped, and waiting for it here
    // would not end.
    auto run = state->runStartQuizByQids(QStringLiteral("5, 99999, 7"));
    ASSERT_TRUE(waitUntil([this] { return navigator.routes().size() == 2; }));
    const QVariantMap arguments = navigator.routes().constLast().properties.value(u"screenProperties"_s).toMap();
    EXPECT_EQ(arguments.value(u"qids"_s).toString(), u"5, 7");
    EXPECT_EQ(arguments.value(u"blockId"_s).toString(), u"88");
    EXPECT_EQ(arguments.value(u"mode"_s).toString(), u"tutor");
    // The fake keeps its list of names and its list of calls in step, so an index found in one is
    // valid in the other.
    const qsizetype start = quiz.calls.indexOf(QStringLiteral("startBlock"));
    ASSERT_GE(start, 0);
    EXPECT_EQ(quiz.received[start].arguments[1].value<QList<qint64>>(), (QList<qint64>{5, 7}));
    navigator.pop();
    ASSERT_TRUE(waitFor(std::move(run)));
    // The typed ids are kept under the block id in a store that is read asynchronously, so it is
    // read again until they are there.
    ASSERT_TRUE(waitUntil([] {
        const auto raw = *waitFor(BlockFilterStore::loadAllRaw());
        return raw.value(QStringLiteral("88")).qids == u"5, 7";
    }));
}

TEST_F(BlockSetupControllerTest, TypedIdFailures)
{
    auto state = make();
    ASSERT_TRUE(waitFor(state->loadMeta()));
    ASSERT_TRUE(waitFor(state->runStartQuizByQids(QStringLiteral("abc"))));
    EXPECT_EQ(snackbars.text(), u"No valid question IDs found.");
    // Text without a number in it is turned away before anything is asked of the repository.
    EXPECT_TRUE(quiz.calls.isEmpty());
    quiz.getQuestionIdsResult = [] { return ApiResult<QList<qint64>>::success({}); };
    ASSERT_TRUE(waitFor(state->runStartQuizByQids(QStringLiteral("4"))));
    EXPECT_EQ(snackbars.text(), u"None of the entered IDs were found in this QBank.");
    quiz.getQuestionIdsResult = [] {
        return ApiResult<QList<qint64>>::failure(ApiError{0, QStringLiteral("Offline"), QStringLiteral("network"), {}});
    };
    ASSERT_TRUE(waitFor(state->runStartQuizByQids(QStringLiteral("4"))));
    EXPECT_EQ(snackbars.text(), u"Failed to validate IDs: Offline");
    EXPECT_EQ(dialogs.count(), 0);
}

// ---- search

QList<QuestionSearchResult> hits(int n, const QString &title = QStringLiteral("Q"))
{
    QList<QuestionSearchResult> list;
    // The ids run from 1, so a second page repeats ids of the first; the state counts its results
    // without regard to that.
    for (int i = 0; i < n; ++i)
        list.append({i + 1, title, QStringLiteral("The heart of question ") + QString::number(i + 1)});
    return list;
}

TEST_F(BlockSetupControllerTest, QuickTypingRunsOneSearchAndATrailingSpaceNone)
{
    quiz.searchQuestionsResult = [] { return ApiResult<QList<QuestionSearchResult>>::success(hits(3)); };
    auto state = make();
    state->onSearchChanged(QStringLiteral("he"));
    clock.advance(100);
    state->onSearchChanged(QStringLiteral("hea"));
    // The spinner shows during the typing delay already, before a request has been made.
    EXPECT_TRUE(state->searching());
    // The second change at 100 started the delay of 300 again, so the search runs at 400 and only
    // with "hea".
    clock.advance(300);
    ASSERT_TRUE(waitUntil([&] { return !state->searching(); }));
    EXPECT_EQ(quiz.calls, QStringList{QStringLiteral("searchQuestions")});
    EXPECT_EQ(quiz.received[0].arguments[1].toString(), u"hea");
    EXPECT_EQ(state->searchHeader(), u"3 results");
    // With the blank cut off this is the query already shown, so neither a spinner nor a request
    // follows, however far the clock goes.
    state->onSearchChanged(QStringLiteral("hea "));
    clock.advance(1000);
    EXPECT_FALSE(state->searching());
    EXPECT_EQ(quiz.calls.size(), 1);
}

TEST_F(BlockSetupControllerTest, OneCharacterAsksToKeepTypingAndDropsTheLateAnswer)
{
    quiz.searchQuestionsResult = [] { return ApiResult<QList<QuestionSearchResult>>::success(hits(3)); };
    auto state = make();
    state->onSearchChanged(QStringLiteral("he"));
    clock.advance(300); // the search is on its way
    state->onSearchChanged(QStringLiteral("h"));
    EXPECT_TRUE(state->searchOpen());
    EXPECT_TRUE(state->searchFieldShort());
    // Waits for the running search to end and not only for the spinner, so its three hits had the
    // chance to arrive and be dropped.
    ASSERT_TRUE(waitUntil([&] { return state->runningCount() == 0; }));
    EXPECT_EQ(state->searchResultCount(), 0);
    EXPECT_FALSE(state->searching());
}

TEST_F(BlockSetupControllerTest, ReturningToTheShownQueryClearsOrRestartsTheSpinner)
{
    quiz.searchQuestionsResult = [] { return ApiResult<QList<QuestionSearchResult>>::success(hits(2)); };
    auto state = make();
    state->onSearchChanged(QStringLiteral("heart"));
    clock.advance(300);
    ASSERT_TRUE(waitUntil([&] { return !state->searching(); }));
    // Typed away and back before the debounce: the shown answer stands.
    state->onSearchChanged(QStringLiteral("heartx"));
    EXPECT_TRUE(state->searching());
    state->onSearchChanged(QStringLiteral("heart"));
    EXPECT_FALSE(state->searching());
    EXPECT_EQ(state->searchResultCount(), 2);

    // Typed away while an answer was on its way, and back: the dropped answer is asked for again.
    state->onSearchChanged(QStringLiteral("lung"));
    clock.advance(300); // "lung" is asked
    state->onSearchChanged(QStringLiteral("lungs"));
    state->onSearchChanged(QStringLiteral("lung"));
    // The answer to the first "lung" was given up when the text changed, so coming back must
    // search again. The clock is not moved after this point, so the new search starts without the
    // typing delay.
    EXPECT_TRUE(state->searching());
    ASSERT_TRUE(waitUntil([&] { return !state->searching(); }));
    EXPECT_EQ(state->searchQuery(), u"lung");
    // "heart" once and "lung" twice. "heartx" and "lungs" were replaced before their delay had
    // passed and were never sent.
    EXPECT_EQ(quiz.calls.count(QStringLiteral("searchQuestions")), 3);
}

TEST_F(BlockSetupControllerTest, PagesOfThirtyThenShowMore)
{
    int page = 0;
    quiz.searchQuestionsResult = [&page] {
        return ApiResult<QList<QuestionSearchResult>>::success(hits(page++ == 0 ? 30 : 12));
    };
    auto state = make();
    state->onSearchChanged(QStringLiteral("heart"));
    clock.advance(300);
    ASSERT_TRUE(waitUntil([&] { return !state->searching(); }));
    // A full page of 30 means that more may follow, hence the plus sign. The next page of 12 is
    // short, so the list ends at 42 and the plus goes.
    EXPECT_EQ(state->searchHeader(), u"30+ results");
    EXPECT_TRUE(state->searchHasMore());
    state->loadMoreSearch();
    ASSERT_TRUE(waitUntil([&] { return !state->searchLoadingMore(); }));
    EXPECT_EQ(state->searchResultCount(), 42);
    EXPECT_FALSE(state->searchHasMore());
    EXPECT_EQ(state->searchHeader(), u"42 results");
    // The first argument is the offset: as many hits as are already listed.
    EXPECT_EQ(quiz.received.last().arguments[0].toInt(), 30);
}

TEST_F(BlockSetupControllerTest, SearchFailureTexts)
{
    ApiError error{
        0, QStringLiteral("Download this QBank to search it offline."), QStringLiteral("offline_not_downloaded"), {}};
    // The error is captured by reference, so changing its code below changes the next answer.
    quiz.searchQuestionsResult = [&error] { return ApiResult<QList<QuestionSearchResult>>::failure(error); };
    auto state = make();
    state->onSearchChanged(QStringLiteral("heart"));
    clock.advance(300);
    ASSERT_TRUE(waitUntil([&] { return !state->searching(); }));
    EXPECT_EQ(state->searchError(), error.message);
    // Only the code changes and the message stays the same. The offline code shows the message it
    // came with, while this one gets the general text.
    error.code = QStringLiteral("network");
    // The retry asks at once; the clock is not advanced for it.
    state->retrySearch();
    ASSERT_TRUE(waitUntil([&] { return !state->searching(); }));
    EXPECT_EQ(state->searchError(), u"Couldn’t search right now. Please try again.");
}

TEST_F(BlockSetupControllerTest, MatchesAreMarkedAndTheRestIsEscaped)
{
    quiz.searchQuestionsResult = [] {
        // The text holds markup of its own and an ampersand, which must reach the view as plain
        // characters, while the marks added around the matches stay real markup.
        return ApiResult<QList<QuestionSearchResult>>::success(
            {{4, QString(), QStringLiteral("<i>HEART</i> & heart")}});
    };
    auto state = make();
    state->setHighlightColor(QColor(0x2A, 0x7A, 0x74));
    state->onSearchChanged(QStringLiteral("Heart"));
    clock.advance(300);
    ASSERT_TRUE(waitUntil([&] { return !state->searching(); }));
    // The role number is looked up by its name, as QML does, so the test does not depend on the
    // numbering.
    const QString styled =
        state->searchResults()
            ->data(state->searchResults()->index(0), state->searchResults()->roleNames().key("styledText"))
            .toString();
    // The query "Heart" matches in any case, and each match keeps the letters of the text. The
    // colour set above appears as its hex name.
    EXPECT_EQ(styled, u"&lt;i&gt;<b><font color=\"#2a7a74\">HEART</font></b>&lt;/i&gt; &amp; "
                      u"<b><font color=\"#2a7a74\">heart</font></b>");
}

TEST_F(BlockSetupControllerTest, AHitWithoutTitleStartsASearchResultBlock)
{
    quiz.searchQuestionsResult = [] {
        return ApiResult<QList<QuestionSearchResult>>::success({{4, QString(), QStringLiteral("heart")}});
    };
    quiz.startBlockResult = [] { return ApiResult<QString>::success(QStringLiteral("91")); };
    auto state = make();
    state->onSearchChanged(QStringLiteral("heart"));
    clock.advance(300);
    ASSERT_TRUE(waitUntil([&] { return !state->searching(); }));
    // Opens the first hit. As with typed ids, the run ends only after the quiz route has been
    // popped, so it is held and awaited last.
    auto run = state->runOpenSearchResult(0);
    ASSERT_TRUE(waitUntil([this] { return navigator.routes().size() == 2; }));
    const qsizetype start = quiz.calls.indexOf(QStringLiteral("startBlock"));
    // The hit has no title, so the block is named "Search result".
    EXPECT_EQ(quiz.received[start].arguments[0].toString(), u"Search result");
    const QVariantMap arguments = navigator.routes().constLast().properties.value(u"screenProperties"_s).toMap();
    // The block holds just the one question that was opened, by its question id and not by its
    // place in the list.
    EXPECT_EQ(arguments.value(u"qids"_s).toString(), u"4");
    navigator.pop();
    ASSERT_TRUE(waitFor(std::move(run)));
}

} // namespace
