/*
 * Checks running children under a limit, racing an operation against a deadline, and storing a
 * task's result, all in virtual time so that starts and endings fall on exact seconds. The stored
 * result is a shared optional that stays empty until the task ends: one dereference tells whether
 * it is done, a second gives its value.
 */
#include "runtime/Concurrency.h"
#include "runtime/ManualExecutor.h"

#include "support/StoredResult.h"

#include <gtest/gtest.h>

#include <map>


using lumenfly::CancellationSource;
using lumenfly::CancellationToken;
using lumenfly::ManualExecutor;
using lumenfly::Seconds;
using lumenfly::test::store;

namespace {

// Items sleep for their own number of seconds; the test sees when each started and how many ran at once.
struct Probe {
    explicit Probe(ManualExecutor& executor) : executor(executor) {}

    ManualExecutor& executor;
    // Keyed by the item itself, so the items of one list must differ or a later start overwrites
    // an earlier one.
    std::map<int, double> startedAt;
    int running = 0;
    int mostAtOnce = 0;

    std::function<QCoro::Task<std::optional<int>>(int)> step()
    {
        // Captures the probe by pointer, so the probe must outlive the children.
        return [this](int seconds) -> QCoro::Task<std::optional<int>> {
            startedAt[seconds] = executor.clock().uptime().count();
            mostAtOnce = std::max(mostAtOnce, ++running);
            co_await lumenfly::sleepFor(executor, Seconds(seconds));
            --running;
            // Even items give nothing, which lets the tests see that empty results are left out.
            co_return seconds % 2 ? std::optional(seconds) : std::nullopt;
        };
    }
};

TEST(BoundedConcurrentlyTest, StartsANewChildAsOneFinishes)
{
    ManualExecutor executor;
    Probe probe(executor);
    const double start = executor.clock().uptime().count();
    const auto results = store(
        lumenfly::boundedConcurrently<int, int>(executor, {5, 1, 7, 3, 2, 9, 4, 6, 8, 10}, 4, probe.step(), {}));
    executor.runUntil([&] { return results->has_value(); }, Seconds(100));

    ASSERT_TRUE(*results);
    EXPECT_EQ(probe.mostAtOnce, 4);
    // Items 5, 1, 7 and 3 fill the four places; item 1 ends after 1 s and its place goes to item
    // 2.
    EXPECT_EQ(probe.startedAt[2] - start, 1.0);
    // The odd items finish in this order, at 1, 3, 5, 7 and 12 s, although the list has them as 5,
    // 1, 7, 3, 9.
    EXPECT_EQ(**results, (std::vector<int> {1, 3, 5, 7, 9}));
}

TEST(BoundedConcurrentlyTest, FewItemsAllStartAtOnceAndNoneStartNothing)
{
    ManualExecutor executor;
    Probe probe(executor);
    const auto results = store(lumenfly::boundedConcurrently<int, int>(executor, {3, 1, 2}, 4, probe.step(), {}));
    // Checked before the executor turns: the children run up to their first sleep as soon as the
    // call is made.
    EXPECT_EQ(probe.startedAt.size(), 3u);
    executor.runUntil([&] { return results->has_value(); }, Seconds(100));
    EXPECT_EQ(*results, (std::vector<int> {1, 3}));

    const auto none = store(lumenfly::boundedConcurrently<int, int>(executor, {}, 4, probe.step(), {}));
    EXPECT_EQ(*none, std::vector<int>());
    EXPECT_EQ(probe.startedAt.size(), 3u);
}

TEST(BoundedConcurrentlyTest, CancellationStartsNothingMoreAndWaitsForTheRunning)
{
    ManualExecutor executor;
    Probe probe(executor);
    CancellationSource cancel;
    const auto results = store(
        lumenfly::boundedConcurrently<int, int>(executor, {1, 5, 7, 9, 11}, 2, probe.step(), cancel.token()));
    executor.advance(Seconds(2));
    cancel.cancel();
    // Items 1 and 5 start at 0 s, and 7 takes the free place at 1 s, so it runs until 8 s. The
    // cancel came at 2 s, and at 7.5 s item 7 is still awaited.
    executor.advance(Seconds(5.5));
    EXPECT_FALSE(*results);
    executor.advance(Seconds(0.5));
    ASSERT_TRUE(*results);
    // Items 5 and 7 ran to their end, but after the cancel, so their values are not kept.
    EXPECT_EQ(**results, std::vector<int> {1});
    EXPECT_EQ(probe.startedAt.size(), 3u);
}

TEST(RaceDeadlineTest, ALateOperationGivesNothingButIsWaitedFor)
{
    ManualExecutor executor;
    bool sawCancel = false;
    auto slow = [&](Seconds duration) {
        return [&executor, &sawCancel, duration](CancellationToken token) -> QCoro::Task<std::optional<int>> {
            // Sleeps without the token, so the operation ignores the deadline's cancel and runs
            // its full 12 s.
            co_await lumenfly::sleepFor(executor, duration);
            sawCancel = token.isCancelled();
            co_return 42;
        };
    };
    const auto late = store(lumenfly::raceDeadline<int>(executor, Seconds(10), slow(Seconds(12)), {}));
    executor.advance(Seconds(11));
    EXPECT_FALSE(*late);
    executor.advance(Seconds(1));
    ASSERT_TRUE(*late);
    // The race is over but gave nothing: the 42 came after the 10 s limit.
    EXPECT_EQ(**late, std::nullopt);
    EXPECT_TRUE(sawCancel);

    const auto early = store(lumenfly::raceDeadline<int>(executor, Seconds(10), slow(Seconds(3)), {}));
    executor.advance(Seconds(3));
    EXPECT_EQ(*early, std::optional<std::optional<int>>(42));
}

TEST(RaceDeadlineTest, CancellingTheCallerEndsTheRaceBeforeTheDeadline)
{
    ManualExecutor executor;
    CancellationSource caller;
    auto operation = [&executor](CancellationToken token) -> QCoro::Task<std::optional<int>> {
        // Passes the token on, so a cancel ends this sleep at once. The operation then still
        // returns 42, which the race must drop.
        co_await lumenfly::sleepFor(executor, Seconds(12), token);
        co_return 42;
    };
    const auto start = executor.clock().uptime();
    const auto result = store(lumenfly::raceDeadline<int>(executor, Seconds(10), operation, caller.token()));
    executor.advance(Seconds(2));
    EXPECT_FALSE(*result);
    caller.cancel();
    executor.runUntilIdle();
    ASSERT_TRUE(*result);
    EXPECT_EQ(**result, std::nullopt);
    EXPECT_EQ(executor.clock().uptime() - start, Seconds(2));
}

// A caller that stops waiting (a time limit passed) drops its hold; the running task still has
// somewhere to put its result.
TEST(StoreTest, TheResultOutlivesACallerThatStoppedWaiting)
{
    ManualExecutor executor;
    auto slow = [&executor]() -> QCoro::Task<int> {
        co_await lumenfly::sleepFor(executor, Seconds(5));
        co_return 7;
    };
    std::weak_ptr<std::optional<int>> place;
    {
        const auto result = store(slow());
        EXPECT_FALSE(executor.runUntil([&] { return result->has_value(); }, Seconds(1)));
        // Only a weak reference is kept, so from here on the running task alone holds the place.
        place = result;
    }
    EXPECT_FALSE(place.expired());
    executor.advance(Seconds(5));
    EXPECT_TRUE(place.expired());
}

} // namespace
