#include "runtime/Awaitables.h"
#include "runtime/ManualExecutor.h"
#include "runtime/TaskGroup.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

using namespace lumenfly;
using namespace std::chrono_literals;

namespace {

QCoro::Task<> tickUntilCancelled(Executor& executor, CancellationToken token, int& ticks, QStringList& outside)
{
    while (true) {
        auto pause = sleepFor(executor, 1s, token);
        co_await pause;
        if (token.isCancelled()) {
            outside << QStringLiteral("free task saw its owner go");
            co_return;
        }
        ++ticks;
    }
}

// An object that starts work writing into itself: once it is gone, any write is a use after free.
struct Ticker {
    Ticker(Executor& executor, QStringList& outside)
    {
        tasks.start([this, &executor, &outside, label = QStringLiteral("lambda task saw its owner go")](
                        CancellationToken token) -> QCoro::Task<> {
            while (true) {
                auto pause = sleepFor(executor, 1s, token);
                co_await pause;
                if (token.isCancelled()) {
                    // Read from the lambda's captures after the group has gone: they must still be there.
                    outside << label;
                    co_return;
                }
                ++lambdaTicks;
            }
        });
        tasks.start([this, &executor, &outside](CancellationToken token) {
            return tickUntilCancelled(executor, token, freeTicks, outside);
        });
        tasks.start([&executor](CancellationToken token) -> QCoro::Task<> {
            auto pause = sleepFor(executor, 0.5s, token);
            co_await pause;
        });
    }

    int lambdaTicks = 0;
    int freeTicks = 0;
    TaskGroup tasks;
};

TEST(TaskGroup, DestroyingTheOwnerWakesItsTasksAndTheyLeaveItAlone)
{
    ManualExecutor executor;
    QStringList outside;
    auto ticker = std::make_unique<Ticker>(executor, outside);
    EXPECT_EQ(ticker->tasks.runningTasks(), 3);

    executor.advance(2s);
    EXPECT_EQ(ticker->lambdaTicks, 2);
    EXPECT_EQ(ticker->freeTicks, 2);
    EXPECT_EQ(ticker->tasks.runningTasks(), 2);

    executor.advance(0.5s);
    ticker.reset();
    outside.sort();
    EXPECT_EQ(outside, QStringList({"free task saw its owner go", "lambda task saw its owner go"}));
    executor.advance(10s);
    EXPECT_EQ(outside.size(), 2);
}

QCoro::Task<> sleepOn(Executor& executor, Queue& queue, CancellationToken token, Queue*& wokeOn)
{
    co_await onQueue(executor, queue);
    auto pause = sleepFor(executor, 1s, token);
    co_await pause;
    wokeOn = executor.currentQueue();
}

// A group's end often comes last before its queue stops for good (quitting), so a sleeper on the
// ending thread must not wait for a later turn, where its frame would be lost; a sleeper on
// another queue still wakes on that queue.
TEST(TaskGroup, ItsEndWakesSleepersOnItsOwnThreadAtOnceAndTheOthersOnTheirQueue)
{
    struct Case {
        const char* name;
        const char* queue;
        bool isEndedInside;
    };
    const Case cases[] = {
        {"asleep on main", "main", true},
        {"asleep on a serial queue", "disk", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto executor = std::make_unique<ManualExecutor>();
        Queue& queue = QString(c.queue) == "main" ? executor->main() : executor->serialQueue(c.queue);
        auto held = std::make_shared<int>(0);
        const std::weak_ptr<int> frameAlive = held;
        Queue* wokeOn = nullptr;
        auto group = std::make_unique<TaskGroup>();
        // The group keeps the callable, and so what it holds, until the task ends.
        group->start([&, held](CancellationToken token) { return sleepOn(*executor, queue, token, wokeOn); });
        held.reset();
        executor->runUntilIdle();
        ASSERT_FALSE(frameAlive.expired());

        group.reset();
        EXPECT_EQ(frameAlive.expired(), c.isEndedInside);
        executor->runUntilIdle();
        EXPECT_TRUE(frameAlive.expired());
        EXPECT_EQ(wokeOn, c.isEndedInside ? nullptr : &queue);
        executor.reset();
    }
}

TEST(TaskGroup, AGuardedBlockRunsOnlyWhileTheGroupStands)
{
    auto group = std::make_unique<TaskGroup>();
    int runs = 0;
    auto count = group->guarded([&] { ++runs; });
    auto answer = group->guarded([] { return 42; });
    EXPECT_TRUE(count());
    EXPECT_EQ(answer(), 42);

    group.reset();
    EXPECT_FALSE(count());
    EXPECT_EQ(answer(), std::nullopt);
    EXPECT_EQ(runs, 1);
}

TEST(TaskGroup, TheOwnersEndWaitsForAGuardedBlockOnAnotherThread)
{
    auto group = std::make_unique<TaskGroup>();
    const auto token = group->token();
    std::atomic<bool> hasEntered {false};
    std::atomic<bool> isDestroyed {false};
    bool sawDestroyed = true;
    auto block = group->guarded([&] {
        hasEntered = true;
        // Still using the owner after its end began: the end must wait until this returns.
        while (!token.isCancelled())
            std::this_thread::yield();
        for (int turn = 0; turn < 10000; ++turn)
            std::this_thread::yield();
        sawDestroyed = isDestroyed.load();
    });
    std::thread worker([&] { block(); });
    while (!hasEntered)
        std::this_thread::yield();
    group.reset();
    isDestroyed = true;
    worker.join();
    EXPECT_FALSE(sawDestroyed);
}

} // namespace
