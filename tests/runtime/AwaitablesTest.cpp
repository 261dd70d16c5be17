/*
 * Exercises coroutines that sleep, hop between queues or wait for a callback's answer, mostly in
 * the virtual time of a ManualExecutor. Small coroutines note what they saw in records and lists
 * owned by the test, which then drives the executor and checks the notes. Most are started with
 * their handles dropped and keep references to the test's locals, so they must end before those
 * locals go. The typed tests repeat the hops, a cancellation and awaiting across threads on both
 * executors.
 */
#include "ExecutorHarness.h"

#include "runtime/Awaitables.h"
#include "runtime/CompletionAwaiter.h"
#include "runtime/TaskGroup.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <QStringList>

#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

using namespace lumenfly;
using namespace std::chrono_literals;

namespace {

QString where(Executor& executor)
{
    Queue* queue = executor.currentQueue();
    return queue ? queue->name() : QStringLiteral("none");
}

struct SleepRecord {
    bool result = false;
    Queue* queue = nullptr;
    Seconds wokeAt {};
    // A count rather than a flag, so that a second resume of the same sleep would show.
    int resumes = 0;
};

// The frame keeps references to the executor and the record, so both must outlive the sleep; the
// token is held by value.
QCoro::Task<> sleeper(Executor& executor, Seconds duration, CancellationToken cancellation, SleepRecord& record)
{
    record.result = co_await sleepFor(executor, duration, std::move(cancellation));
    record.queue = executor.currentQueue();
    record.wokeAt = executor.clock().uptime();
    ++record.resumes;
}

long milliseconds(Seconds duration)
{
    // Sums of fractions such as 1.9 + 0.1 need not be exact in floating point, so times are
    // compared in whole milliseconds.
    return std::lround(duration.count() * 1000);
}

TEST(SleepFor, WakesOnTheQueueItSleptOnAfterTheFullTime)
{
    ManualExecutor executor;
    const auto start = executor.clock().uptime();
    struct SleepCase {
        const char* startedOn; // nullptr: outside any queue
        Queue* expectedQueue;
    };
    const SleepCase cases[] = {
        {"main", &executor.main()},
        {"disk", &executor.serialQueue("disk")},
        {"pool", &executor.pool()},
        {nullptr, &executor.main()},
    };
    // Sized before any sleeper starts: each one holds a reference to its element, which a growing
    // vector would leave dangling.
    std::vector<SleepRecord> records(std::size(cases));
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const char* lane = cases[index].startedOn;
        // A posted copy can run after the loop has moved on, so the index is captured by value.
        auto begin = [&, index] { sleeper(executor, 2s, {}, records[index]); };
        // Called directly, the sleeper has no current queue to return to; its case expects it to
        // wake on main.
        if (!lane)
            begin();
        else if (lane == QLatin1String("main"))
            executor.main().post(begin);
        else if (lane == QLatin1String("pool"))
            executor.pool().post(begin);
        else
            executor.serialQueue(lane).post(begin);
    }

    executor.advance(1.9s);
    for (const auto& record : records)
        EXPECT_EQ(record.resumes, 0);
    // Completes the 2 s: 1.9 s left every sleeper waiting, and the last 0.1 s wakes them all.
    executor.advance(0.1s);
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].startedOn ? cases[index].startedOn : "outside any queue");
        EXPECT_EQ(records[index].resumes, 1);
        EXPECT_TRUE(records[index].result);
        EXPECT_EQ(records[index].queue, cases[index].expectedQueue);
        EXPECT_EQ(milliseconds(records[index].wokeAt - start), 2000);
    }
}

TEST(SleepFor, CancellationEndsItEarly)
{
    struct CancelCase {
        const char* name;
        double cancelAt; // negative: never; zero: before the sleep begins
        bool result;
        long wokeAfter;
    };
    const CancelCase cases[] = {
        {"not cancelled", -1, true, 10000},
        {"cancelled while asleep", 1, false, 1000},
        {"cancelled before it began", 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualExecutor executor;
        const auto start = executor.clock().uptime();
        CancellationSource source;
        SleepRecord record;
        if (c.cancelAt == 0)
            source.cancel();
        sleeper(executor, 10s, source.token(), record);
        // With cancelAt at 1, the clock stands at 1 s when the cancel comes; running until idle
        // delivers the wake-up without moving on to the 10 s end, so wokeAfter is 1000.
        if (c.cancelAt > 0) {
            executor.advance(Seconds(c.cancelAt));
            source.cancel();
            // The wake-up is posted to the sleeper's queue, not run inside cancel().
            EXPECT_EQ(record.resumes, 0);
            executor.runUntilIdle();
        }
        // Well past the original end: the cancelled timer must not resume it a second time.
        executor.advance(20s);

        EXPECT_EQ(record.resumes, 1);
        EXPECT_EQ(record.result, c.result);
        EXPECT_EQ(milliseconds(record.wokeAt - start), c.wokeAfter);
    }
}

QCoro::Task<> tour(Executor& executor, QStringList& visited)
{
    visited << where(executor);
    co_await onQueue(executor, executor.serialQueue("disk"));
    visited << where(executor);
    co_await onQueue(executor, executor.pool());
    visited << where(executor);
    co_await resumeOnMain(executor);
    visited << where(executor);
}

TEST(OnQueue, MovesTheCoroutineBetweenQueuesAlwaysInANewTurn)
{
    ManualExecutor executor;
    QStringList visited;
    // The coroutine is started inside a posted turn, so the list shows what runs in that turn and
    // what waits for a later one.
    executor.main().post([&] {
        tour(executor, visited);
        visited << "rest of the turn";
    });
    executor.runUntilIdle();
    // The coroutine runs up to its first hop within the turn, hence "main" first. The hop suspends
    // it, the turn finishes, and only then is "disk" noted.
    EXPECT_EQ(visited, QStringList({"main", "rest of the turn", "disk", "pool", "main"}));

    visited.clear();
    executor.main().post([&] {
        // Takes parameters instead of captures: the closure is a temporary that is gone once the
        // call returns, while parameters are copied into the coroutine's frame and last until it
        // ends.
        [](Executor& executor, QStringList& visited) -> QCoro::Task<> {
            co_await resumeOnMain(executor);
            visited << "resumed on main";
        }(executor, visited);
        visited << "rest of the turn";
    });
    executor.runUntilIdle();
    // Even a hop from main to main gives up the turn, so code after the co_await must not count on
    // running before the rest of it.
    EXPECT_EQ(visited, QStringList({"rest of the turn", "resumed on main"}));
}

struct CompletionRecord {
    std::optional<int> answer;
    int resumes = 0;
};

QCoro::Task<> awaitCompletion(Executor& executor, std::vector<std::function<void(int)>>& asked,
    CancellationToken cancellation, CompletionRecord& record)
{
    // Starting the operation only stores its deliver function, which lets the test choose when to
    // answer, or whether to answer at all.
    CancellableCompletion<int> completion(executor, [&asked](auto deliver) { asked.push_back(std::move(deliver)); },
        std::move(cancellation));
    // Holds a value if the answer came and nothing if the wait was cancelled.
    record.answer = co_await completion;
    ++record.resumes;
}

TEST(CancellableCompletion, GivesTheAnswerOrNothingOnceCancelledAndDropsALateAnswer)
{
    enum class Ending { answer, cancel, cancelBefore, endGroup, answerThenEndGroup };
    struct Case {
        const char* name;
        Ending ending;
        std::size_t asked;
        // True where the coroutine must have resumed before the executor gets another turn.
        bool isWokenBeforeATurn;
        std::optional<int> answer;
    };
    const Case cases[] = {
        {"answered", Ending::answer, 1, false, 7},
        {"cancelled while waiting", Ending::cancel, 1, false, std::nullopt},
        {"cancelled before it began", Ending::cancelBefore, 0, true, std::nullopt},
        // Its group may be the last thing to go before the queue stops turning.
        {"its group ended", Ending::endGroup, 1, true, std::nullopt},
        // The answer came, but the turn that would deliver it may never come either.
        {"its group ended after the answer", Ending::answerThenEndGroup, 1, true, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualExecutor executor;
        std::vector<std::function<void(int)>> asked;
        CompletionRecord record;
        CancellationSource source;
        // Held by pointer so that a case can end the group at a chosen moment with reset().
        auto group = std::make_unique<TaskGroup>();
        if (c.ending == Ending::cancelBefore)
            source.cancel();
        // Only the group cases use the token the group hands out; the others depend on the source
        // alone.
        if (c.ending == Ending::endGroup || c.ending == Ending::answerThenEndGroup)
            group->start([&](CancellationToken token) { return awaitCompletion(executor, asked, token, record); });
        else
            awaitCompletion(executor, asked, source.token(), record);
        // A wait cancelled beforehand must not start its operation at all, so nothing was asked in
        // that case.
        ASSERT_EQ(asked.size(), c.asked);

        if (c.ending == Ending::answer)
            asked.front()(7);
        else if (c.ending == Ending::cancel)
            source.cancel();
        else if (c.ending == Ending::endGroup)
            group.reset();
        else if (c.ending == Ending::answerThenEndGroup) {
            // The answer is stored but its turn has not come; ending the group right after must
            // resume the coroutine with 7, not with nothing.
            asked.front()(7);
            group.reset();
        }
        EXPECT_EQ(record.resumes, c.isWokenBeforeATurn ? 1 : 0);
        executor.runUntilIdle();
        EXPECT_EQ(record.resumes, 1);
        EXPECT_EQ(record.answer, c.answer);

        // A late or repeated answer of 8 arrives after the coroutine has ended. It must neither
        // resume it again nor replace the 7 or the empty result already recorded.
        if (!asked.empty())
            asked.front()(8);
        executor.runUntilIdle();
        EXPECT_EQ(record.resumes, 1);
        EXPECT_EQ(record.answer, c.answer);
    }
}

// A coroutine's parameters live in its frame, so the shared pointer is released when the frame is
// destroyed, which is how the test sees that it was freed.
QCoro::Task<> detachedWork(Executor& executor, [[maybe_unused]] std::shared_ptr<int> heldByTheFrame, bool& finished)
{
    co_await sleepFor(executor, 1s);
    co_await onQueue(executor, executor.serialQueue("disk"));
    finished = true;
}

TEST(Task, WithItsHandleDroppedRunsToTheEndAndFreesItself)
{
    ManualExecutor executor;
    bool finished = false;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> frameAlive = held;
    detachedWork(executor, std::move(held), finished);
    EXPECT_FALSE(frameAlive.expired());

    // One advance covers both the timer at 1 s and the hop to the disk queue that follows it.
    executor.advance(1s);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(frameAlive.expired());
}

// The same coroutine on virtual and on real time.
template <typename Harness>
class AwaitablesOnBothExecutors : public ::testing::Test {
protected:
    Harness harness;
};

TYPED_TEST_SUITE(AwaitablesOnBothExecutors, test::Harnesses, test::HarnessNames);

QCoro::Task<> sleepAndTour(Executor& executor, QStringList& visited, bool& isDone)
{
    const bool slept = co_await sleepFor(executor, 0.01s);
    visited << (slept ? "slept on " : "woken early on ") + where(executor);
    co_await tour(executor, visited);
    isDone = true;
}

TYPED_TEST(AwaitablesOnBothExecutors, SleepHopAndComeBack)
{
    // The member belongs to a base that depends on the template parameter, so it is only found
    // through this->.
    auto& executor = this->harness.executor;
    QStringList visited;
    bool isDone = false;
    executor.main().post([&] { sleepAndTour(executor, visited, isDone); });
    ASSERT_TRUE(this->harness.runUntil([&] { return isDone; }));
    // The second "main" is the tour noting where it begins, before its first hop.
    EXPECT_EQ(visited, QStringList({"slept on main", "main", "disk", "pool", "main"}));
}

TYPED_TEST(AwaitablesOnBothExecutors, CancellingFromAnotherQueueWakesTheSleeperOnItsOwn)
{
    auto& executor = this->harness.executor;
    CancellationSource source;
    SleepRecord record;
    executor.main().post([&] {
        sleeper(executor, 10s, source.token(), record);
        // Posted after the sleeper has started, because on real threads the disk queue may run
        // this at once; the cancel then meets a sleep already under way.
        executor.serialQueue("disk").post([&] { source.cancel(); });
    });
    ASSERT_TRUE(this->harness.runUntil([&] { return record.resumes == 1; }));
    EXPECT_FALSE(record.result);
    // The cancel was called on the disk queue, yet the sleeper must come back on main, where it
    // went to sleep.
    EXPECT_EQ(record.queue, &executor.main());
}

QCoro::Task<int> computeOnPool(Executor& executor, int input)
{
    co_await onQueue(executor, executor.pool());
    co_return input * 2;
}

QCoro::Task<> awaitPoolResults(Executor& executor, int rounds, std::atomic<int>& total, std::atomic<bool>& isDone)
{
    for (int round = 0; round < rounds; ++round) {
        // The callee ends on a pool thread; its caller must already be waiting for it by then.
        total += co_await computeOnPool(executor, round);
        // Goes back to main so that the next round crosses to the pool again instead of starting
        // there.
        co_await resumeOnMain(executor);
    }
    isDone = true;
}

TYPED_TEST(AwaitablesOnBothExecutors, AwaitsTasksThatEndOnAnotherThread)
{
    auto& executor = this->harness.executor;
    // Many rounds, since a callee ending before its caller waits depends on thread timing and may
    // show only rarely.
    constexpr int rounds = 300;
    // Atomic because the coroutine changes threads while the test's own thread polls isDone.
    std::atomic<int> total {0};
    std::atomic<bool> isDone {false};
    executor.main().post([&] { awaitPoolResults(executor, rounds, total, isDone); });
    ASSERT_TRUE(this->harness.runUntil([&] { return isDone.load(); }));
    // Each round adds twice its number: 2 × (0 + 1 + … + 299) = 300 × 299 = 89700.
    EXPECT_EQ(total.load(), rounds * (rounds - 1));
}

} // namespace
