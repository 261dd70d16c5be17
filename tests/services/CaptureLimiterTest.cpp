#include "runtime/ManualExecutor.h"
#include "services/CaptureLimiter.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

using namespace lumenfly;

namespace {

QCoro::Task<> holdSlot(CaptureLimiter& limiter, int tile, std::vector<int>& holders)
{
    co_await limiter.acquire();
    holders.push_back(tile);
}

TEST(CaptureLimiter, AFifthWaitsAndEachReleaseWakesOnlyTheOldestWaiter)
{
    ManualExecutor executor;
    CaptureLimiter limiter(executor);
    std::vector<int> holders;
    for (int tile = 0; tile < 6; ++tile)
        holdSlot(limiter, tile, holders);
    executor.runUntilIdle();
    EXPECT_EQ(holders, (std::vector<int> {0, 1, 2, 3}));
    EXPECT_EQ(limiter.running(), 4);
    EXPECT_EQ(limiter.waitingCount(), 2);

    limiter.release();
    // A newcomer between the release and the waiter's turn queues behind it.
    holdSlot(limiter, 6, holders);
    executor.runUntilIdle();
    EXPECT_EQ(holders, (std::vector<int> {0, 1, 2, 3, 4}));
    EXPECT_EQ(limiter.running(), 4);

    limiter.release();
    executor.runUntilIdle();
    EXPECT_EQ(holders, (std::vector<int> {0, 1, 2, 3, 4, 5}));
    limiter.release();
    executor.runUntilIdle();
    EXPECT_EQ(holders, (std::vector<int> {0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(limiter.waitingCount(), 0);

    for (int released = 0; released < 4; ++released)
        limiter.release();
    EXPECT_EQ(limiter.running(), 0);
    holdSlot(limiter, 7, holders);
    EXPECT_EQ(holders.back(), 7) << "a free slot is taken without waiting";
}

QCoro::Task<> waitForSlot(CaptureLimiter& limiter, std::vector<bool>& answers)
{
    auto acquisition = limiter.acquire();
    const bool isHeld = co_await acquisition;
    answers.push_back(isHeld);
}

TEST(CaptureLimiter, EndingWakesItsWaitersWithoutASlotAndLaterReleasesDoNothing)
{
    ManualExecutor executor;
    auto limiter = std::make_unique<CaptureLimiter>(executor);
    std::vector<bool> answers;
    for (int tile = 0; tile < CaptureLimiter::limit + 2; ++tile)
        waitForSlot(*limiter, answers);
    executor.runUntilIdle();
    EXPECT_EQ(answers, std::vector<bool>(CaptureLimiter::limit, true));

    const CaptureLimiter::Release release = limiter->releaser();
    limiter.reset();
    release();
    executor.runUntilIdle();
    std::vector<bool> expected(CaptureLimiter::limit, true);
    expected.insert(expected.end(), {false, false});
    EXPECT_EQ(answers, expected);
}

} // namespace
