/*
 * Runs tasks under withTimeout and checks what the caller gets: the result in time, nothing after
 * the deadline, or the task's own exception. The table is run on the executors in test::Harnesses,
 * with a value and a void task for each row. Slow tasks are released after their caller gave up,
 * so that their late ends happen while the test still watches. The error test uses a
 * ManualExecutor and moves its clock by hand.
 */
#include "ExecutorHarness.h"

#include "runtime/Awaitables.h"
#include "runtime/CancellationToken.h"
#include "runtime/WithTimeout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace lumenfly;
using namespace std::chrono_literals;

namespace {

struct TimeoutCase {
    const char* name;
    bool isTooSlow;    // the task waits until the test releases it, after its caller gave up
    bool endsOnWorker; // or comes back to main before it ends
    std::optional<int> expected;
};

const TimeoutCase timeoutCases[] = {
    {"ends in time", false, false, 7},
    {"ends in time on another thread", false, true, 7},
    {"too slow", true, false, std::nullopt},
    {"too slow, ending on another thread", true, true, std::nullopt},
};

// A task that ends in time cancels its deadline, so a generous limit costs no waiting; it only
// keeps a slow machine from turning a few queue hops into a timeout.
Seconds limitFor(const TimeoutCase& c)
{
    return c.isTooSlow ? Seconds(0.01) : Seconds(5);
}

// The counter is shared by value because a job that timed out goes on running and still writes to
// it when its caller has long moved on.
QCoro::Task<int> job(Executor& executor, const TimeoutCase& c, CancellationToken release,
    std::shared_ptr<std::atomic<int>> finishes)
{
    co_await onQueue(executor, executor.serialQueue("worker"));
    // The 60 seconds are not meant to pass: cancelling the release token wakes the sleeper, and
    // the job then runs to its end.
    if (c.isTooSlow)
        co_await sleepFor(executor, 60s, std::move(release));
    if (!c.endsOnWorker)
        co_await resumeOnMain(executor);
    ++*finishes;
    co_return 7;
}

QCoro::Task<> voidJob(Executor& executor, const TimeoutCase& c, CancellationToken release,
    std::shared_ptr<std::atomic<int>> finishes)
{
    // Counts through job(), so a void run adds one to the same counter.
    co_await job(executor, c, std::move(release), std::move(finishes));
}

struct Outcome {
    std::optional<int> value;
    bool voidEndedInTime = false;
    bool resumedOnMain = false;
    bool voidResumedOnMain = false;
    bool isDone = false;
    std::shared_ptr<std::atomic<int>> finishes = std::make_shared<std::atomic<int>>(0);
};

QCoro::Task<> runCase(Executor& executor, const TimeoutCase& c, Outcome& outcome)
{
    CancellationSource releaseFirst;
    outcome.value = co_await withTimeout(executor, limitFor(c), job(executor, c, releaseFirst.token(), outcome.finishes));
    outcome.resumedOnMain = executor.main().isCurrent();
    // By now withTimeout has given its answer, so in the slow cases this lets the abandoned job
    // finish late; in the others no job is waiting any more.
    releaseFirst.cancel();

    // The first source is already cancelled, and its token would end the second job's sleep at
    // once.
    CancellationSource releaseSecond;
    outcome.voidEndedInTime
        = co_await withTimeout(executor, limitFor(c), voidJob(executor, c, releaseSecond.token(), outcome.finishes));
    outcome.voidResumedOnMain = executor.main().isCurrent();
    releaseSecond.cancel();
    outcome.isDone = true;
}

template <typename Harness>
class WithTimeoutOnBothExecutors : public ::testing::Test {
protected:
    Harness harness;
};

TYPED_TEST_SUITE(WithTimeoutOnBothExecutors, test::Harnesses, test::HarnessNames);

TYPED_TEST(WithTimeoutOnBothExecutors, GivesTheResultInTimeAndNothingAfterwards)
{
    auto& executor = this->harness.executor;
    // Sized before the tasks start, because each of them keeps a reference to its element, which
    // growth would move.
    std::vector<Outcome> outcomes(std::size(timeoutCases));
    executor.main().post([&] {
        // The returned task is dropped: a QCoro task starts at the call and runs on without its
        // handle, so the cases overlap.
        for (std::size_t index = 0; index < outcomes.size(); ++index)
            runCase(executor, timeoutCases[index], outcomes[index]);
    });
    // Late finishes too: a dropped result must not touch anything that is gone.
    ASSERT_TRUE(this->harness.runUntil([&] {
        // Two finishes are due per case, one from the value job and one from the void job, and
        // isDone alone would not wait for a late one.
        for (const auto& outcome : outcomes)
            if (!outcome.isDone || outcome.finishes->load() < 2)
                return false;
        return true;
    }));

    for (std::size_t index = 0; index < outcomes.size(); ++index) {
        const auto& c = timeoutCases[index];
        const auto& outcome = outcomes[index];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome.value, c.expected);
        EXPECT_EQ(outcome.voidEndedInTime, c.expected.has_value());
        EXPECT_TRUE(outcome.resumedOnMain);
        EXPECT_TRUE(outcome.voidResumedOnMain);
    }
}

QCoro::Task<int> failAfter(Executor& executor, Seconds delay)
{
    // Fails at 0.01 s, well inside the limit of 1 s, so the error gets to the caller before the
    // deadline.
    co_await sleepFor(executor, delay);
    throw std::runtime_error("failed");
}

QCoro::Task<> awaitFailure(Executor& executor, bool& threw, bool& isDone)
{
    try {
        co_await withTimeout(executor, 1s, failAfter(executor, 0.01s));
    } catch (const std::runtime_error&) {
        threw = true;
    }
    // Reached with or without the exception, so the test can tell a missing error from a coroutine
    // that never ended.
    isDone = true;
}

TEST(WithTimeout, PassesOnTheTasksError)
{
    ManualExecutor executor;
    bool threw = false;
    bool isDone = false;
    awaitFailure(executor, threw, isDone);
    // Goes past both the failure at 0.01 s and the deadline at 1 s.
    executor.advance(2s);
    EXPECT_TRUE(isDone);
    EXPECT_TRUE(threw);
}

} // namespace
