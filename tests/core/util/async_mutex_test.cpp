#include "core/util/async_mutex.h"

#include "support/wait_for.h"

#include <QCoreApplication>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {
struct Record {
    std::vector<int> order;
    int inside = 0;
    int mostInside = 0;
};

// Holds the mutex across a few event-loop turns so that the others really overlap with it.
QCoro::Task<> holdFor(AsyncMutex *mutex, Record *record, int id)
{
    const AsyncMutex::Guard guard = co_await mutex->lock();
    record->order.push_back(id);
    record->mostInside = std::max(record->mostInside, ++record->inside);
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    --record->inside;
}

QCoro::Task<> all(std::vector<QCoro::Task<>> tasks)
{
    for (auto &task : tasks)
        co_await std::move(task);
}

QCoro::Task<> lockAndFlag(AsyncMutex *mutex, bool *acquired)
{
    AsyncMutex::Guard guard = co_await mutex->lock();
    *acquired = true;
}
} // namespace

TEST(AsyncMutexTest, WaitersGetTheMutexOneAtATimeInCallOrder)
{
    AsyncMutex mutex;
    Record record;
    std::vector<QCoro::Task<>> tasks;
    for (int id = 1; id <= 4; ++id)
        tasks.push_back(holdFor(&mutex, &record, id));
    ASSERT_TRUE(::waitFor(all(std::move(tasks))).has_value());
    EXPECT_EQ(record.order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(record.mostInside, 1);
    EXPECT_FALSE(mutex.isLocked());
}

TEST(AsyncMutexTest, ReleasedGuardHandsOverOnALaterTurnNotInsideTheReleasingCall)
{
    AsyncMutex mutex;
    auto holder = ::waitFor(mutex.lock());
    ASSERT_TRUE(holder.has_value());
    AsyncMutex::Guard guard = std::move(*holder);

    bool acquired = false;
    auto waiter = lockAndFlag(&mutex, &acquired);
    QCoreApplication::processEvents();
    EXPECT_FALSE(acquired) << "the mutex is still held";

    guard.release();
    EXPECT_FALSE(acquired) << "the waiter must not run inside release()";
    EXPECT_TRUE(mutex.isLocked()) << "the mutex passes straight to the waiter";

    ASSERT_TRUE(::waitFor(std::move(waiter)).has_value());
    EXPECT_TRUE(acquired);
    EXPECT_FALSE(mutex.isLocked());

    // Releasing the same guard twice does not unlock the mutex for its next holder.
    guard.release();
    EXPECT_FALSE(mutex.isLocked());
    auto again = ::waitFor(mutex.lock());
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(mutex.isLocked());
}
