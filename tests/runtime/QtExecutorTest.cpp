/*
 * Runs the executor on real worker threads and the Qt event loop, and checks order, threads,
 * timing, cancelling and shutdown. In the harness tests work signals its end through an atomic,
 * and the test thread waits for that in harness.runUntil, which also lets main-queue work run.
 * Plain variables written by a worker are read only after such a signal, which orders the two
 * accesses. Closures often capture locals by reference, so a test has to see its work finished
 * before those locals go.
 */
#include "ExecutorHarness.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <future>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

using namespace lumenfly;
using namespace std::chrono_literals;

// These run on real threads and real time; each waits only as long as its own work takes.
namespace {

class QtExecutorTest : public ::testing::Test {
protected:
    test::QtHarness harness;
    // A shorthand for the harness's own executor; it must stay declared after harness, from which
    // it is bound.
    QtExecutor& executor = harness.executor;
};

TEST_F(QtExecutorTest, SerialQueueRunsItsWorkInOrderOnOneWorkerThread)
{
    auto& disk = executor.serialQueue("disk");
    EXPECT_EQ(&disk, &executor.serialQueue("disk"));
    EXPECT_NE(&disk, &executor.serialQueue("network"));

    constexpr int count = 200;
    std::vector<int> order;
    std::set<QThread*> threads;
    std::atomic<bool> isDone {false};
    for (int index = 0; index < count; ++index) {
        // order and threads need no lock, because a serial queue runs its items one at a time. The
        // index is copied, since the loop variable has moved on by the time the item runs.
        disk.post([&, index] {
            order.push_back(index);
            threads.insert(QThread::currentThread());
            // Only the last item sets the flag, so the earlier writes are complete and visible
            // once the test thread sees it.
            if (index == count - 1)
                isDone = true;
        });
    }
    ASSERT_TRUE(harness.runUntil([&] { return isDone.load(); }));

    std::vector<int> expected(count);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    // Must hold before begin is dereferenced on the next line.
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), QCoreApplication::instance()->thread());
}

TEST_F(QtExecutorTest, MakesOneSerialQueuePerNameWhenAskedFromManyThreads)
{
    constexpr int askers = 8;
    // Sized in advance, with one slot for each closure, so the threads never write to the same
    // element. The counter rises after the slot is filled, so a count of 8 means that all answers
    // are there.
    std::vector<Queue*> answers(askers, nullptr);
    std::atomic<int> answered {0};
    for (int index = 0; index < askers; ++index) {
        executor.pool().post([&, index] {
            answers[index] = &executor.serialQueue("shared");
            ++answered;
        });
    }
    ASSERT_TRUE(harness.runUntil([&] { return answered.load() == askers; }));
    for (Queue* answer : answers)
        EXPECT_EQ(answer, &executor.serialQueue("shared"));
}

TEST_F(QtExecutorTest, ReportsTheCurrentQueue)
{
    Queue* const queues[] = {&executor.main(), &executor.serialQueue("disk"), &executor.pool(), &executor.blockingPool()};
    for (Queue* running : queues) {
        SCOPED_TRACE(running->name().toStdString());
        Queue* seen = nullptr;
        std::vector<bool> isCurrent;
        std::atomic<bool> isDone {false};
        running->post([&] {
            seen = executor.currentQueue();
            for (Queue* each : queues)
                isCurrent.push_back(each->isCurrent());
            isDone = true;
        });
        ASSERT_TRUE(harness.runUntil([&] { return isDone.load(); }));
        EXPECT_EQ(seen, running);
        for (std::size_t index = 0; index < std::size(queues); ++index)
            EXPECT_EQ(isCurrent[index], queues[index] == running);
    }

    // On the main thread the current queue is main even between work items, unlike in
    // ManualExecutor. A thread that the executor did not start has none.
    EXPECT_EQ(executor.currentQueue(), &executor.main());
    // Starts as non-null so that a null afterwards shows that the thread wrote it; join completes
    // the write before it is read.
    Queue* seenElsewhere = &executor.main();
    std::thread([&] { seenElsewhere = executor.currentQueue(); }).join();
    EXPECT_EQ(seenElsewhere, nullptr);
}

TEST_F(QtExecutorTest, BlockingWorkWaitsOnThreadsOfItsOwn)
{
    // More waits than the pool has threads, all blocked at once, and pool work still runs.
    const int waits = QThread::idealThreadCount() + 2;
    struct Waits {
        std::atomic<int> waiting {0};
        std::atomic<int> finished {0};
        std::atomic<bool> poolRan {false};
    };
    // Shared with the closures because the blocked ones go on to raise finished only after the
    // release at the end of the test, when the test's own locals are going away.
    const auto counts = std::make_shared<Waits>();
    // Must stay declared before releaseAtEnd: locals are destroyed in reverse order, so the
    // promise still exists when that deleter sets its value. A shared_ptr made from nullptr with a
    // deleter runs the deleter all the same.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // Released however the test ends, so the executor is not left waiting for its work.
    const std::shared_ptr<void> releaseAtEnd(nullptr, [&release](void*) { release.set_value(); });
    for (int index = 0; index < waits; ++index) {
        executor.blockingPool().post([counts, released] {
            ++counts->waiting;
            released.wait();
            ++counts->finished;
        });
    }
    // Reached only if all waits hold a thread at the same moment; a queue limited to
    // idealThreadCount threads would stop two short.
    ASSERT_TRUE(harness.runUntil([&] { return counts->waiting.load() == waits; }));

    executor.pool().post([counts] { counts->poolRan = true; });
    EXPECT_TRUE(harness.runUntil([&] { return counts->poolRan.load(); }));
    // None of the waits has ended, so the pool work did not get its turn through a thread they
    // gave back.
    EXPECT_EQ(counts->finished.load(), 0);
}

TEST_F(QtExecutorTest, CancelledTimerNeverRuns)
{
    for (Queue* queue : {&executor.main(), &executor.serialQueue("disk")}) {
        SCOPED_TRACE(queue->name().toStdString());
        std::atomic<bool> cancelledRan {false};
        std::atomic<bool> laterRan {false};
        std::atomic<bool> ranOnItsQueue {false};
        auto cancelled = queue->after(0.01s, [&] { cancelledRan = true; });
        // Due 20 ms after the cancelled timer on the same queue, so once this has run, the other
        // one's time has passed as well.
        queue->after(0.03s, [&] {
            ranOnItsQueue = queue->isCurrent();
            laterRan = true;
        });
        cancelled.cancel();

        ASSERT_TRUE(harness.runUntil([&] { return laterRan.load(); }));
        EXPECT_TRUE(ranOnItsQueue);
        EXPECT_FALSE(cancelledRan);
    }
}

// Thousands wait at once while a panel is open (a refresh per tile): each runs once, on its own
// queue, never before its time, and none that was cancelled runs.
TEST_F(QtExecutorTest, ManyWaitsEachRunOnceNotBeforeTheirTime)
{
    using Clock = std::chrono::steady_clock;
    constexpr int count = 3000;
    struct Wait {
        Clock::time_point asked;
        std::chrono::milliseconds delay;
        std::atomic<int> runs {0};
        std::atomic<bool> isEarly {false};
        std::atomic<bool> isOnItsQueue {true};
        WorkItem item;
    };
    // Made at full size and never grown: the closures keep references to the elements, and the
    // atomics inside make a Wait impossible to copy or move.
    std::vector<Wait> waits(count);
    Queue& disk = executor.serialQueue("disk");
    Queue* queues[] = {&executor.main(), &disk};
    std::atomic<int> ran {0};
    // Nothing runs before the cancelling is done: the main queue runs only while the test spins,
    // and the disk queue waits behind this.
    std::atomic<bool> isCancellingDone {false};
    disk.post([&] {
        while (!isCancellingDone.load())
            std::this_thread::yield();
    });
    // Scattered, later ones asked first at times.
    for (int index = 0; index < count; ++index) {
        Wait& wait = waits[std::size_t(index)];
        Queue* queue = queues[index % 2];
        // Spreads the delays over 1 to 40 ms: index 0 gives 1, index 1 gives 38 and index 2 gives
        // 35.
        wait.delay = std::chrono::milliseconds(1 + (index * 37) % 40);
        // Taken before the timer is set, so the measured wait includes the whole delay and a
        // timely run cannot look early.
        wait.asked = Clock::now();
        wait.item = queue->after(wait.delay, [&wait, queue, &ran] {
            wait.isEarly = Clock::now() - wait.asked < wait.delay;
            wait.isOnItsQueue = queue->isCurrent();
            ++wait.runs;
            // Raised last, so the fields of a wait are already written when the test sees it
            // counted.
            ++ran;
        });
    }
    for (int index = 0; index < count; index += 3)
        waits[std::size_t(index)].item.cancel();
    isCancellingDone = true;
    // Every third wait is cancelled, starting at index 0. The division rounds up: 3002 / 3 gives
    // 1000, which leaves 2000 to run.
    const int expected = count - (count + 2) / 3;
    // At least, not exactly: surplus runs then end the wait and fail the exact comparison below
    // instead of running into the time limit.
    ASSERT_TRUE(harness.runUntil([&] { return ran.load() >= expected; }));
    // Anything late would have come by the longest wait's time again.
    std::atomic<bool> last {false};
    executor.main().after(0.05s, [&] { last = true; });
    ASSERT_TRUE(harness.runUntil([&] { return last.load(); }));
    EXPECT_EQ(ran.load(), expected);
    for (int index = 0; index < count; ++index) {
        const Wait& wait = waits[std::size_t(index)];
        SCOPED_TRACE(index);
        EXPECT_EQ(wait.runs.load(), index % 3 == 0 ? 0 : 1);
        EXPECT_FALSE(wait.isEarly);
        EXPECT_TRUE(wait.isOnItsQueue);
        // Stops at the first bad index, since one fault could otherwise print thousands of
        // failures.
        if (HasFailure())
            break;
    }
}

TEST_F(QtExecutorTest, CallsAboutToBlockHooksOnTheMainThread)
{
    std::atomic<int> calls {0};
    std::atomic<bool> wasOnMainThread {false};
    auto hook = executor.onAboutToBlock([&] {
        wasOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        ++calls;
    });
    // An empty item gives the main loop something to finish before it is about to block again.
    executor.main().post([] {});
    ASSERT_TRUE(harness.runUntil([&] { return calls.load() > 0; }));
    EXPECT_TRUE(wasOnMainThread);

    // Cancelled before the count is read. Both happen on the main thread, where the hook runs, so
    // no call can slip in between.
    hook.cancel();
    const int before = calls.load();
    std::atomic<bool> ran {false};
    executor.main().after(0.01s, [&] { ran = true; });
    ASSERT_TRUE(harness.runUntil([&] { return ran.load(); }));
    EXPECT_EQ(calls.load(), before);
}

TEST(QtExecutorShutdown, DropsPendingWorkWithoutRunningIt)
{
    std::atomic<bool> busyStarted {false};
    std::atomic<int> pendingRan {0};
    // Each queued copy of countIfRun holds a share of this, so the weak pointer expires only when
    // the closures have been destroyed, not merely skipped.
    auto pending = std::make_shared<int>(0);
    const std::weak_ptr<int> pendingAlive = pending;
    {
        QtExecutor executor;
        auto& disk = executor.serialQueue("disk");
        // Keeps the worker busy while the executor goes away, with more work queued behind it.
        disk.post([&] {
            busyStarted = true;
            QThread::msleep(30);
        });
        auto countIfRun = [&pendingRan, pending] { ++pendingRan; };
        disk.post(countIfRun);
        executor.main().post(countIfRun);
        for (Queue* queue : {&executor.main(), &disk, &executor.pool(), &executor.blockingPool()})
            queue->after(10s, countIfRun);
        // Gives up the test's own share. The one in countIfRun goes at the end of the block, so
        // any share left after that would belong to a closure still held somewhere.
        pending.reset();
        // Without this wait the executor could go away before the worker had begun, and shutdown
        // during a running item would not be covered.
        while (!busyStarted.load())
            std::this_thread::yield();
    }
    EXPECT_EQ(pendingRan.load(), 0);
    EXPECT_TRUE(pendingAlive.expired());
}

} // namespace
