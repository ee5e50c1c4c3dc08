/*
 * Tests how a screen controller runs coroutines that may outlast it. A probe controller launches
 * its steps against a fake source, which holds each request until the test answers it by number,
 * counted from 0 in the order of the calls. The test thereby decides which run finishes first, and
 * can delete the controller while a run is suspended. Afterwards it reads the loading flag, data,
 * error, number of runs and recorded crash reports. In each test the source is created before the
 * controller, as the controller keeps a reference to it.
 */
#include "core/ui/screen_controller.h"

#include "core/ui/models/row_list_model.h"

#include "core/platform/platform_services.h"

#include <QObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <QCoroSignal>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "support/case_table.h"
#include "support/fakes/fake_platform.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;

namespace {
// One request of the fake source; it is answered when the test releases it.
class Pending : public QObject {
    Q_OBJECT

Q_SIGNALS:
    // fetch() stays suspended until this signal comes, so a request that is not answered keeps its
    // run open.
    void answered();
};

// A service whose answers come on a later event-loop turn, once the test releases them, in any order.
class FakeSource {
public:
    // A QCoro task runs at once up to its first real wait, so the request is already counted when
    // the launching call returns. The plain pointer stays good while the vector grows, because
    // only the unique_ptr moves and not the object behind it.
    QCoro::Task<int> fetch(int value)
    {
        m_pending.push_back(std::make_unique<Pending>());
        Pending *request = m_pending.back().get();
        co_await qCoro(request, &Pending::answered);
        co_return value;
    }

    int requests() const { return int(m_pending.size()); }

    // The signal is sent from a timer, so the waiting run resumes on a later turn and not inside
    // this call. With the request as the timer's context, nothing is sent if the source has been
    // destroyed meanwhile. A number that was not handed out makes at() throw.
    void answer(int request)
    {
        Pending *p = m_pending.at(std::size_t(request)).get();
        QTimer::singleShot(0, p, [p] { Q_EMIT p->answered(); });
    }

private:
    // Entries are not removed after their answer, so a request keeps its number for the life of
    // the source.
    std::vector<std::unique_ptr<Pending>> m_pending;
};

// A gadget has properties that can be read by name, but unlike a QObject it can be copied into a
// list of rows.
struct TitleRow {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title)

public:
    QString title;
};

// Chooses how a run ends once its answer is there. The last value behaves like data but skips the
// check that the controller still exists.
enum class Outcome { data, error, exception, dataWithoutCheck };

// Because the Q_OBJECT classes are defined in a .cpp file, the .moc file included at the very end
// is needed for their meta-objects.
class ProbeController : public ScreenController {
    Q_OBJECT

public:
    explicit ProbeController(FakeSource &source)
        : ScreenController(AppServices())
        , m_source(source)
    {
    }
    // Counts the ends of all probes in the process, so a test has to set the counter to 0 before
    // it relies on it.
    ~ProbeController() override { ++destroyed; }

    // Runs with the same key replace each other, and only the newest may apply its answer. With
    // the default empty key a run competes with no other.
    QCoro::Task<> load(int value, Outcome outcome, QString key = {})
    {
        return launch(u"probe load"_s, {.key = std::move(key)}, &ProbeController::_load, &m_source, value, outcome);
    }

    // Uses the same steps as load() but does not show as loading, and it leaves an error on screen
    // until new data arrives.
    QCoro::Task<> act(int value)
    {
        return launch(u"probe action"_s, {.showsLoading = false}, &ProbeController::_load, &m_source, value,
                      Outcome::data);
    }

    // A run whose first step, before any wait, closes the screen (as a navigation can).
    QCoro::Task<> closeAtOnce() { return launch(u"probe close"_s, &ProbeController::_closeAtOnce, &m_source); }

    // The model itself is shown, by address, not a copy of the rows. It is a member and so lives
    // as long as the controller.
    void showRows(const QList<TitleRow> &rows)
    {
        titles.replaceAll(rows);
        showData(&titles);
    }

    // Lists the answers in the order in which they were applied, so a test sees both a run that
    // was dropped and the sequence of the others.
    QList<int> applied;
    RowListModel<TitleRow> titles;
    static inline int destroyed = 0;

protected:
    // The returned task is dropped on purpose: launch() has to keep the run going with nobody
    // waiting for it.
    void onStart() override { load(1, Outcome::data); }

private:
    // Being static, it has no this pointer that could dangle after the wait. The controller is
    // reached only through self, and the source comes as a separate argument, so the wait itself
    // works even when the controller is gone.
    static QCoro::Task<> _load(ScreenRun<ProbeController> self, FakeSource *source, int value, Outcome outcome)
    {
        // While this is suspended the controller may be deleted or a newer run with the same key
        // may start, so nothing learned about self before this line holds after it.
        const int answer = co_await source->fetch(value);
        if (outcome == Outcome::dataWithoutCheck) {
            // Reaching through a run whose controller went ends the run instead of touching freed memory.
            self->applied.append(answer);
            co_return;
        }
        if (!self)
            co_return;
        // The exception leaves the coroutine and is dealt with by launch(), which shows a general
        // message and files a crash report.
        if (outcome == Outcome::exception)
            throw std::runtime_error("the answer could not be read");
        if (outcome == Outcome::error) {
            self->showError(u"Offline"_s);
            co_return;
        }
        self->applied.append(answer);
        self->showData(answer);
    }

    // Deletes the controller while its own launch() is still on the call stack, which is as early
    // as a screen can vanish. The source belongs to the test, so the wait that follows still has
    // something to wait on.
    static QCoro::Task<> _closeAtOnce(ScreenRun<ProbeController> self, FakeSource *source)
    {
        delete self.get();
        const int answer = co_await source->fetch(1);
        if (!self)
            co_return;
        self->showData(answer);
    }

    FakeSource &m_source;
};

// Crash reports are recorded, so that a test sees which failures were reported.
class LaunchTest : public ::testing::Test {
protected:
    // The fakes are installed again before each test, since the platform services are one shared
    // instance.
    void SetUp() override { fakes = installFakePlatform(PlatformServices::instance()); }
    RecordingCrashReporter *crashReports() const { return fakes.crashReporter; }

    FakePlatform fakes;
};

// ---- every way out of a run clears loading

struct ExitCase {
    const char *name;
    Outcome outcome;
    // The controller is deleted after the request went out and before it is answered.
    bool destroyMidAwait;
    // The expected data and error are not looked at when the controller was destroyed, as there is
    // nothing left to ask.
    bool hasData;
    const char *error; // nullptr: no error
    bool reported;     // a crash report names the run
};

// LaunchTest already derives from gtest's Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class LaunchExitTest : public LaunchTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(LaunchExitTest, ClearsLoadingAndReportsOnlyRealFailures)
{
    const ExitCase &c = GetParam();
    FakeSource source;
    // A plain pointer, because the cases delete the controller at different moments: some before
    // the answer, the rest at the end.
    auto *controller = new ProbeController(source);
    QPointer<ProbeController> alive(controller);
    QSignalSpy changes(controller, &AsyncStateObject::stateChanged);
    ProbeController::destroyed = 0;

    auto run = controller->load(7, c.outcome);
    // Loading is on as soon as the call returns, before any answer.
    EXPECT_TRUE(controller->loading());
    EXPECT_EQ(controller->runningCount(), 1);
    ASSERT_EQ(source.requests(), 1);
    if (c.destroyMidAwait)
        delete controller;
    // Answered even if the controller is gone: the suspended run must still come to its end, or
    // the wait on the next line would not succeed.
    source.answer(0);
    ASSERT_TRUE(waitFor(std::move(run)));

    ASSERT_NE(crashReports(), nullptr);
    const QList<RecordingCrashReporter::Recorded> &reports = crashReports()->reports();
    // An error the run showed by itself, such as "Offline", is an expected outcome and gives no
    // report; the thrown exception does.
    EXPECT_EQ(!reports.isEmpty(), c.reported);
    if (c.reported) {
        EXPECT_EQ(reports.constFirst().report.message, u"the answer could not be read"_s);
        // The tag carries the name given to launch(), which tells the runs apart in a report.
        EXPECT_EQ(reports.constFirst().report.tags.value(u"task"_s), u"probe load"_s);
    }
    // These cases must return here, since the lines below would reach into the deleted controller.
    if (c.destroyMidAwait) {
        EXPECT_FALSE(alive);
        EXPECT_EQ(ProbeController::destroyed, 1);
        return;
    }
    EXPECT_FALSE(controller->loading());
    EXPECT_EQ(controller->runningCount(), 0);
    EXPECT_EQ(controller->hasData(), c.hasData);
    EXPECT_EQ(controller->hasError(), c.error != nullptr);
    if (c.error) {
        EXPECT_EQ(controller->error(), QString::fromUtf8(c.error));
    }
    if (c.hasData) {
        EXPECT_EQ(controller->data().toInt(), 7);
    }
    EXPECT_GE(changes.count(), 2); // on, then off
    delete controller;
}

// In the exception row the user sees the general sentence, while the report checked above keeps
// the thrown text.
INSTANTIATE_TEST_SUITE_P(Exits, LaunchExitTest,
                         ::testing::Values(ExitCase{"success", Outcome::data, false, true, nullptr, false},
                                           ExitCase{"failure", Outcome::error, false, false, "Offline", false},
                                           ExitCase{"exception", Outcome::exception, false, false,
                                                    "Something went wrong. Please try again.", true},
                                           ExitCase{"destroyedMidAwait", Outcome::data, true, false, nullptr, false},
                                           ExitCase{"destroyedMidAwaitWithoutACheck", Outcome::dataWithoutCheck, true,
                                                    false, nullptr, false}),
                         caseName);

// ---- loads that overtake each other

TEST_F(LaunchTest, AnOlderRunFinishingLastAppliesNothing)
{
    FakeSource source;
    ProbeController controller(source);
    auto first = controller.load(1, Outcome::data, u"list"_s);
    auto second = controller.load(2, Outcome::data, u"list"_s);
    ASSERT_EQ(source.requests(), 2);

    // Request 1 belongs to the second load, so the newer run finishes first and the older one is
    // left hanging.
    source.answer(1);
    ASSERT_TRUE(waitFor(std::move(second)));
    EXPECT_EQ(controller.data().toInt(), 2);
    EXPECT_FALSE(controller.loading()) << "the newest run ended: the older one no longer holds loading";
    // Loading follows the newest run of a key, while this count includes each run that has not
    // ended, so the two differ here.
    EXPECT_EQ(controller.runningCount(), 1);

    source.answer(0);
    ASSERT_TRUE(waitFor(std::move(first)));
    EXPECT_EQ(controller.data().toInt(), 2);
    EXPECT_EQ(controller.applied, QList<int>{2});
    EXPECT_EQ(controller.runningCount(), 0);
    EXPECT_TRUE(crashReports()->reports().isEmpty());
}

TEST_F(LaunchTest, LoadingStaysOnWhileTheNewestRunOfAKeyIsOutstanding)
{
    FakeSource source;
    ProbeController controller(source);
    auto first = controller.load(1, Outcome::data, u"list"_s);
    auto second = controller.load(2, Outcome::data, u"list"_s);

    // Here the older run finishes first. Its answer is dropped although no newer one has arrived
    // yet, and loading stays on for the second.
    source.answer(0);
    ASSERT_TRUE(waitFor(std::move(first)));
    EXPECT_TRUE(controller.loading());
    EXPECT_FALSE(controller.hasData());

    source.answer(1);
    ASSERT_TRUE(waitFor(std::move(second)));
    EXPECT_FALSE(controller.loading());
    EXPECT_EQ(controller.applied, QList<int>{2});
}

TEST_F(LaunchTest, RunsOfOtherKeysAndWithoutAKeyAllApply)
{
    FakeSource source;
    ProbeController controller(source);
    auto a = controller.load(1, Outcome::data, u"a"_s);
    auto b = controller.load(2, Outcome::data, u"b"_s);
    auto plain = controller.load(3, Outcome::data);
    // Requests 2, 0 and 1 carry the values 3, 1 and 2, which gives the order expected in applied.
    // The order of the waits below does not matter for that.
    source.answer(2);
    source.answer(0);
    source.answer(1);
    ASSERT_TRUE(waitFor(std::move(a)));
    ASSERT_TRUE(waitFor(std::move(b)));
    ASSERT_TRUE(waitFor(std::move(plain)));
    EXPECT_EQ(controller.applied, (QList<int>{3, 1, 2}));
    EXPECT_FALSE(controller.loading());
}

// ---- actions and the entry points

TEST_F(LaunchTest, AnActionLeavesLoadingAndTheShownErrorAlone)
{
    FakeSource source;
    ProbeController controller(source);
    auto failed = controller.load(1, Outcome::error);
    source.answer(0);
    ASSERT_TRUE(waitFor(std::move(failed)));
    ASSERT_TRUE(controller.hasError());

    // A load would turn loading on and clear the error right here, at its launch. The action
    // changes neither until its answer comes.
    auto action = controller.act(5);
    EXPECT_FALSE(controller.loading());
    EXPECT_TRUE(controller.hasError());
    source.answer(1);
    ASSERT_TRUE(waitFor(std::move(action)));
    EXPECT_EQ(controller.data().toInt(), 5);
    EXPECT_FALSE(controller.hasError()) << "data that arrives clears the error";
}

TEST_F(LaunchTest, ALoadClearsTheOldErrorAndKeepsTheOldDataWhileItRuns)
{
    FakeSource source;
    ProbeController controller(source);
    auto loaded = controller.load(4, Outcome::data);
    source.answer(0);
    ASSERT_TRUE(waitFor(std::move(loaded)));
    auto failed = controller.load(5, Outcome::error);
    source.answer(1);
    ASSERT_TRUE(waitFor(std::move(failed)));
    EXPECT_TRUE(controller.hasError());
    // The failed load leaves the earlier value in place, so a screen can show the old data
    // together with the error.
    EXPECT_EQ(controller.data().toInt(), 4);

    // The values tell the runs apart: 4 was loaded, 5 failed, and during the run for 6 the data
    // must still be 4.
    auto again = controller.load(6, Outcome::data);
    EXPECT_TRUE(controller.loading());
    EXPECT_FALSE(controller.hasError());
    EXPECT_EQ(controller.data().toInt(), 4);
    source.answer(2);
    ASSERT_TRUE(waitFor(std::move(again)));
}

TEST_F(LaunchTest, ARunWhoseFirstStepClosesTheScreenEndsQuietly)
{
    FakeSource source;
    auto *controller = new ProbeController(source);
    ProbeController::destroyed = 0;
    auto run = controller->closeAtOnce();
    // The controller is already gone when closeAtOnce() returns, so the pointer may not be used
    // from here on. The source did receive request 0, which the next line answers.
    EXPECT_EQ(ProbeController::destroyed, 1);
    source.answer(0);
    ASSERT_TRUE(waitFor(std::move(run)));
    EXPECT_TRUE(crashReports()->reports().isEmpty());
}

TEST_F(LaunchTest, AListScreensDataIsItsModel)
{
    FakeSource source;
    ProbeController controller(source);
    controller.showRows({TitleRow{u"Anatomy"_s}});
    EXPECT_TRUE(controller.hasData());
    // The data holds the model as a QObject pointer, so it can be compared with the address of the
    // member and asked for its row count.
    QObject *shown = controller.data().value<QObject *>();
    EXPECT_EQ(shown, &controller.titles);
    EXPECT_EQ(shown->property("count").toInt(), 1);
}

TEST_F(LaunchTest, StartRunsOnceAndADroppedRunStillFinishes)
{
    FakeSource source;
    ProbeController controller(source);
    controller.start();
    controller.start();
    EXPECT_TRUE(controller.started());
    // The second start() did nothing, so there is a single request. onStart() dropped the task, so
    // the test watches the loading flag instead of waiting on a run.
    ASSERT_EQ(source.requests(), 1);
    EXPECT_TRUE(controller.loading());
    source.answer(0);
    ASSERT_TRUE(waitUntil([&] { return !controller.loading(); }));
    EXPECT_EQ(controller.data().toInt(), 1);

    // retry() and refresh() start again by default.
    controller.refresh();
    // A second request shows that refresh() ran onStart() again, although start() itself works
    // only once.
    ASSERT_EQ(source.requests(), 2);
    source.answer(1);
    ASSERT_TRUE(waitUntil([&] { return controller.runningCount() == 0; }));
}
} // namespace

#include "screen_controller_test.moc"
