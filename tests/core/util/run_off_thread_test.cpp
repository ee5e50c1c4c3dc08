/*
 * Runs work on another thread through run_off_thread() and checks where it ran, where the caller
 * resumed and in what order things happened. Small coroutines each await one piece of work, and
 * the tests drive them to their end with waitFor(). Work goes to the global pool, to a given pool
 * or to a named thread of its own, as the OffThread value says. Covered are exceptions, calls
 * posted by the work, the lifetime of its captures, and work that a pool drops.
 */
#include "core/util/run_off_thread.h"

#include "support/wait_for.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace {
// Filled partly on the work's thread and partly after the resume. The test reads it once the task
// has ended, so it needs no lock.
struct Seen {
    QThread *workThread = nullptr;
    QString workThreadName;
    QThread *resumedOn = nullptr;
};

QCoro::Task<int> answerOffThread(std::shared_ptr<Seen> seen, OffThread where)
{
    auto work = [seen] {
        seen->workThread = QThread::currentThread();
        seen->workThreadName = QThread::currentThread()->objectName();
        return 42;
    };
    const int answer = co_await run_off_thread(std::move(work), std::move(where));
    seen->resumedOn = QThread::currentThread();
    co_return answer;
}

QCoro::Task<> throwOffThread()
{
    auto work = [] { throw std::invalid_argument("bad argument"); };
    co_await run_off_thread(std::move(work));
}

// The work posts `count` calls to the receiver on the calling thread, then ends; gives how many had arrived when
// the await resumed.
QCoro::Task<int> postThenEnd(QObject *receiver, std::shared_ptr<int> arrived, int count, OffThread where)
{
    // The count is a plain int because the queued calls run on the receiver's thread, the same one
    // that reads it after the resume.
    auto work = [receiver, arrived, count] {
        for (int i = 0; i < count; ++i)
            QMetaObject::invokeMethod(
                receiver, [arrived] { ++*arrived; }, Qt::QueuedConnection);
    };
    co_await run_off_thread(std::move(work), std::move(where));
    co_return *arrived;
}

// Sets the flag when the last copy of the work's captures is destroyed.
struct DestroyFlag {
    std::shared_ptr<std::atomic<bool>> flag;
    // A moved-from guard holds an empty pointer and stays silent, so moving the work around does
    // not set the flag too early.
    ~DestroyFlag()
    {
        if (flag)
            flag->store(true);
    }
    DestroyFlag(std::shared_ptr<std::atomic<bool>> f)
        : flag(std::move(f))
    {
    }
    // Declaring the move constructor also removes copying, so the guard has one owner at a time.
    DestroyFlag(DestroyFlag &&other) noexcept = default;
};

QCoro::Task<bool> capturesGoneAtResume(std::shared_ptr<std::atomic<bool>> flag)
{
    auto guard = std::make_unique<DestroyFlag>(flag);
    auto work = [guard = std::move(guard)] { return guard->flag != nullptr; }; // move-only work
    const bool ran = co_await run_off_thread(std::move(work));
    // The flag is read right after the resume, so work destroyed later, even by a moment, gives
    // false.
    co_return ran && flag->load();
}

QCoro::Task<> waitOffThread(QSemaphore *entered, QSemaphore *release, QThreadPool *pool)
{
    // Signals that it has started, then holds its pool thread until the test lets go. The
    // semaphores are captured as raw pointers and must outlive the work.
    auto work = [entered, release] {
        entered->release();
        release->acquire();
    };
    OffThread where;
    where.pool = pool;
    co_await run_off_thread(std::move(work), std::move(where));
}

QCoro::Task<bool> ranOffThread(QThreadPool *pool)
{
    auto work = [] { return true; };
    OffThread where;
    where.pool = pool;
    co_return co_await run_off_thread(std::move(work), std::move(where));
}
} // namespace

TEST(RunOffThreadTest, RunsTheWorkElsewhereAndResumesOnTheCallingThread)
{
    QThreadPool pool;
    struct Case {
        const char *name;
        OffThread where;
        QString expectedName; // empty: any
    };
    OffThread own;
    own.ownThread = u"off_thread_test"_s;
    OffThread inPool;
    inPool.pool = &pool;
    const Case cases[] = {
        {"global pool", OffThread{}, {}}, {"given pool", inPool, {}}, {"own thread", own, own.ownThread}};
    // Each case compares thread pointers, and the named thread its object name too, which shows
    // that the work did not land in a pool.
    for (const Case &c : cases) {
        auto seen = std::make_shared<Seen>();
        EXPECT_EQ(waitFor(answerOffThread(seen, c.where)), 42) << c.name;
        EXPECT_NE(seen->workThread, nullptr) << c.name;
        EXPECT_NE(seen->workThread, QThread::currentThread()) << c.name;
        EXPECT_EQ(seen->resumedOn, QThread::currentThread()) << c.name;
        if (!c.expectedName.isEmpty()) {
            EXPECT_EQ(seen->workThreadName, c.expectedName) << c.name;
        }
    }
}

TEST(RunOffThreadTest, RethrowsTheWorksExceptionAsThrown)
{
    try {
        waitFor(throwOffThread());
        // Reached when no exception comes out; an exception of another type passes the handler
        // below and fails the test as well.
        ADD_FAILURE() << "nothing was thrown";
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "bad argument");
    }
}

// The ordering the install workers rely on: whatever the work queued to the calling thread before it ended has been
// handled when the caller resumes, on a pool thread and on a thread of its own.
TEST(RunOffThreadTest, ResumesAfterEverythingTheWorkPostedBeforeItEnded)
{
    OffThread own;
    own.ownThread = u"poster"_s;
    for (const OffThread &where : {OffThread{}, own}) {
        QObject receiver;
        auto arrived = std::make_shared<int>(0);
        // Expecting all 500 fails as soon as the caller resumes ahead of even one queued call.
        EXPECT_EQ(waitFor(postThenEnd(&receiver, arrived, 500, where)), 500) << where.ownThread.toStdString();
    }
}

TEST(RunOffThreadTest, DestroysTheWorkOnItsThreadBeforeTheCallerResumes)
{
    auto flag = std::make_shared<std::atomic<bool>>(false);
    EXPECT_EQ(waitFor(capturesGoneAtResume(flag)), true);
}

// Work that the pool drops before it runs still resumes its caller, with OffThreadNotRun.
TEST(RunOffThreadTest, WorkDroppedByThePoolResumesWithNotRun)
{
    QThreadPool pool;
    // With a single thread, the first work blocks the pool and the second has to wait in its
    // queue, where clear() can remove it.
    pool.setMaxThreadCount(1);
    QSemaphore entered;
    QSemaphore release;
    auto busy = waitOffThread(&entered, &release, &pool);
    // Waits until the first work is really running; if it were still queued, clear() would drop it
    // as well.
    ASSERT_TRUE(entered.tryAcquire(1, 10000));
    auto dropped = ranOffThread(&pool);
    pool.clear();
    EXPECT_THROW(waitFor(std::move(dropped)), OffThreadNotRun);
    // Has to come before the wait for busy, whose work is blocked on this semaphore and would
    // otherwise not end.
    release.release();
    EXPECT_EQ(waitFor(std::move(busy)), true);
    // The pool still accepts and runs new work after it was cleared.
    EXPECT_EQ(waitFor(ranOffThread(&pool)), true);
}
