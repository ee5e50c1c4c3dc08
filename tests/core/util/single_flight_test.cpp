#include "core/util/single_flight.h"
#include "core/util/spawn_detached.h"

#include "support/log_capture.h"
#include "support/wait_for.h"

#include <QPromise>

#include <QCoroFuture>
#include <QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {
struct Reads {
    int started = 0;
    QStringList landed;
    // One gate per work started, in order: a work ends when the test opens its gate.
    std::vector<std::shared_ptr<QPromise<void>>> gates;

    void open(int n) { gates.at(size_t(n - 1))->finish(); }
};

// One work of a key: it counts itself and answers "<key>#<n>" once its gate opens, or throws then.
QCoro::Task<QString> slowRead(Reads *reads, QString key, bool fail)
{
    const int n = ++reads->started;
    auto gate = std::make_shared<QPromise<void>>();
    gate->start();
    reads->gates.push_back(gate);
    QFuture<void> opened = gate->future();
    co_await opened;
    if (fail)
        throw std::runtime_error("the read failed");
    co_return key + u'#' + QString::number(n);
}

QCoro::Task<QString> result(QFuture<QString> future)
{
    co_return co_await future;
}

SingleFlight<QString>::Work readOf(Reads *reads, const QString &key, bool fail = false)
{
    return [reads, key, fail] { return slowRead(reads, key, fail); };
}

QCoro::Task<> pause(std::chrono::milliseconds length, bool fail)
{
    co_await QCoro::sleepFor(length);
    if (fail)
        throw std::runtime_error("the task failed");
}
} // namespace

TEST(SingleFlight, CallersOfOneKeyShareTheWorkUntilItLands)
{
    Reads reads;
    SingleFlight<QString> flights(QStringLiteral("failed"), [&reads](const QString &key, const QString &value) {
        reads.landed << key + u'=' + value;
    });
    auto a = flights.run(QStringLiteral("k"), readOf(&reads, QStringLiteral("k")), QStringLiteral("read"));
    auto b = flights.run(QStringLiteral("k"), readOf(&reads, QStringLiteral("k")), QStringLiteral("read"));
    auto other = flights.run(QStringLiteral("o"), readOf(&reads, QStringLiteral("o")), QStringLiteral("read"));
    EXPECT_TRUE(flights.isRunning(QStringLiteral("k")));
    EXPECT_EQ(reads.started, 2);
    reads.open(1);
    reads.open(2);
    EXPECT_EQ(::waitFor(result(a)), QStringLiteral("k#1"));
    EXPECT_EQ(::waitFor(result(b)), QStringLiteral("k#1"));
    EXPECT_EQ(::waitFor(result(other)), QStringLiteral("o#2"));
    EXPECT_EQ(reads.started, 2);
    EXPECT_EQ(reads.landed, (QStringList{u"k=k#1"_qs, u"o=o#2"_qs}));
    EXPECT_FALSE(flights.isRunning(QStringLiteral("k")));

    // Once landed, the next caller starts the work again.
    auto again = flights.run(QStringLiteral("k"), readOf(&reads, QStringLiteral("k")), QStringLiteral("read"));
    reads.open(3);
    EXPECT_EQ(::waitFor(result(again)), QStringLiteral("k#3"));
}

TEST(SingleFlight, AForgottenKeyStartsNewWorkAndTheOldWorkStillLandsWithoutTakingTheNewOnesPlace)
{
    Reads reads;
    SingleFlight<QString> flights(QStringLiteral("failed"), [&reads](const QString &key, const QString &value) {
        reads.landed << key + u'=' + value;
    });
    auto first = flights.run(QStringLiteral("k"), readOf(&reads, QStringLiteral("k")), QStringLiteral("read"));
    flights.forget(QStringLiteral("k"));
    EXPECT_FALSE(flights.isRunning(QStringLiteral("k")));
    auto second = flights.run(QStringLiteral("k"), readOf(&reads, QStringLiteral("k")), QStringLiteral("read"));
    reads.open(1);
    EXPECT_EQ(::waitFor(result(first)), QStringLiteral("k#1"));
    // The first work's end leaves the newer flight in place.
    EXPECT_TRUE(flights.isRunning(QStringLiteral("k")));
    auto joined = flights.run(QStringLiteral("k"), readOf(&reads, QStringLiteral("k")), QStringLiteral("read"));
    reads.open(2);
    EXPECT_EQ(::waitFor(result(second)), QStringLiteral("k#2"));
    EXPECT_EQ(::waitFor(result(joined)), QStringLiteral("k#2"));
    EXPECT_EQ(reads.started, 2);
    EXPECT_EQ(reads.landed, (QStringList{u"k=k#1"_qs, u"k=k#2"_qs}));
}

TEST(SingleFlight, AWorkThatThrowsGivesTheFailureValueToEveryCallerAndIsReported)
{
    LogCapture log;
    Reads reads;
    SingleFlight<QString> flights(QStringLiteral("failed"), [&reads](const QString &key, const QString &value) {
        reads.landed << key + u'=' + value;
    });
    auto a = flights.run(QStringLiteral("k"), readOf(&reads, QStringLiteral("k"), true), QStringLiteral("read"));
    auto b = flights.run(QStringLiteral("k"), readOf(&reads, QStringLiteral("k"), true), QStringLiteral("read"));
    reads.open(1);
    EXPECT_EQ(::waitFor(result(a)), QStringLiteral("failed"));
    EXPECT_EQ(::waitFor(result(b)), QStringLiteral("failed"));
    EXPECT_EQ(reads.landed, QStringList{u"k=failed"_qs});
    EXPECT_FALSE(flights.isRunning(QStringLiteral("k")));
    EXPECT_EQ(log.count(QStringLiteral("[APP] read failed: the read failed")), 1);
}

TEST(SingleFlight, WorkThatOutlivesItsOwnerStillAnswersItsCallers)
{
    Reads reads;
    QFuture<QString> flying;
    {
        SingleFlight<QString> flights(QStringLiteral("failed"),
                                      [&reads](const QString &key, const QString &) { reads.landed << key; });
        flying = flights.run(QStringLiteral("k"), readOf(&reads, QStringLiteral("k")), QStringLiteral("read"));
    }
    reads.open(1);
    EXPECT_EQ(::waitFor(result(flying)), QStringLiteral("k#1"));
    EXPECT_TRUE(reads.landed.isEmpty());
}

TEST(DetachedTasks, CountsEachTaskUntilItEndsHoweverItEnds)
{
    LogCapture log;
    auto tasks = std::make_unique<DetachedTasks>();
    tasks->spawn(pause(5ms, false), QStringLiteral("short"));
    tasks->spawn(pause(10ms, true), QStringLiteral("failing"));
    tasks->spawn(pause(0ms, false), QStringLiteral("at once"));
    EXPECT_EQ(tasks->running(), 3);
    EXPECT_TRUE(waitUntil([&] { return tasks->running() == 0; }));
    EXPECT_EQ(log.count(QStringLiteral("[APP] failing failed: the task failed")), 1);

    // A task that ends after its owner is gone touches nothing of it.
    tasks->spawn(pause(5ms, false), QStringLiteral("orphan"));
    tasks.reset();
    ::waitFor(QCoro::sleepFor(20ms));
}
