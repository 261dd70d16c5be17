/*
 * Drives an executor on virtual time and checks what ran, on which lane and at which moment. Tests
 * queue closures with post or after, then drive them with runUntilIdle, advance or runUntil;
 * queueing alone runs nothing. Many closures write to one shared log, so a single string list
 * shows the order across lanes. The case tables for hung calls, cancelling and runUntil build a
 * new executor for each row, so neither time nor leftover work carries over.
 */
#include "runtime/ManualExecutor.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>

using namespace lumenfly;
using namespace std::chrono_literals;

namespace {

class ManualExecutorTest : public ::testing::Test {
protected:
    // Lets a table name its lane as text. Only "main" and "pool" are special; any other name goes
    // to serialQueue, which hands back the same queue for the same name.
    Queue& lane(const QString& name)
    {
        if (name == QLatin1String("main"))
            return executor.main();
        if (name == QLatin1String("pool"))
            return executor.pool();
        return executor.serialQueue(name);
    }

    // Virtual time since the fixture was built. Seconds holds a fraction, so the product may land
    // just beside a whole number; rounding turns 299.99999 into 300 where truncating would give
    // 299.
    long elapsedMilliseconds() const { return std::lround((executor.clock().uptime() - start).count() * 1000); }

    std::function<void()> note(const QString& entry)
    {
        // The entry is copied because the closure runs after the caller's temporary string is
        // gone.
        return [this, entry] { log << entry; };
    }

    std::function<void()> noteWithTime(const QString& entry)
    {
        // The time is read when the closure runs, not when it is made, so the entry shows the
        // moment of running.
        return [this, entry] { log << QStringLiteral("%1 @%2ms").arg(entry).arg(elapsedMilliseconds()); };
    }

    ManualExecutor executor;
    // Initialised from executor, so it must stay declared after it: members are built in
    // declaration order.
    const Seconds start = executor.clock().uptime();
    QStringList log;
};

TEST_F(ManualExecutorTest, RunsPostedWorkInPostingOrderAcrossLanes)
{
    executor.main().post(note("main 1"));
    executor.serialQueue("disk").post([this] {
        log << "disk 1";
        // Posted only once the disk item runs, so it queues behind "main 2", which was posted
        // before driving began.
        executor.main().post(note("main 3"));
    });
    executor.pool().post(note("pool 1"));
    executor.main().post(note("main 2"));
    EXPECT_TRUE(log.isEmpty());

    executor.runUntilIdle();
    EXPECT_EQ(log, QStringList({"main 1", "disk 1", "pool 1", "main 2", "main 3"}));
}

TEST_F(ManualExecutorTest, FiresTimersAtTheirOwnTimeInOrder)
{
    struct TimerCase {
        const char* label;
        const char* lane;
        double delay;
    };
    // Asked out of time order: "late" is queued first but waits until 300 ms, while the ties at
    // 200 ms must keep the order in which they were asked, whatever their lane.
    const TimerCase timers[] = {
        {"late", "main", 0.3},
        {"early", "disk", 0.1},
        {"tie 1", "main", 0.2},
        {"tie 2", "pool", 0.2},
        {"tie 3", "disk", 0.2},
        {"no delay", "main", 0.0},
    };
    // Work posted by a timer queues behind the other timers due at that same moment.
    executor.main().after(0.2s, [this] {
        log << "tie 0";
        executor.main().post(noteWithTime("posted by tie 0"));
    });
    for (const auto& timer : timers)
        lane(timer.lane).after(Seconds(timer.delay), noteWithTime(timer.label));

    // Stops between the ties at 200 ms and "late" at 300 ms. The clock must end at the 250 ms
    // asked for, not at the last timer that ran.
    executor.advance(0.25s);
    EXPECT_EQ(log,
        QStringList({"no delay @0ms", "early @100ms", "tie 0", "tie 1 @200ms", "tie 2 @200ms", "tie 3 @200ms",
            "posted by tie 0 @200ms"}));
    EXPECT_EQ(elapsedMilliseconds(), 250);

    log.clear();
    // 250 ms plus 50 ms lands right on 300 ms, so a timer due exactly at the end of a step has to
    // run in that step.
    executor.advance(0.05s);
    EXPECT_EQ(log, QStringList({"late @300ms"}));
}

// Time moved by a hung call inside one work item: a timer that fell due meanwhile runs after the
// work posted before the call and ahead of the work posted after it, as it would on real threads.
TEST_F(ManualExecutorTest, ATimerDueDuringAHungCallRunsInTimeOrder)
{
    struct HangCase {
        const char* name;
        double timerDelay;
        QStringList expected;
    };
    const HangCase cases[] = {
        {"due during the call", 1.0, {"before", "timer", "after"}},
        {"due as the call ends", 2.0, {"before", "timer", "after"}},
        {"due after the call", 3.0, {"before", "after", "timer"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This executor and the log below hide the fixture's members of the same names.
        ManualExecutor executor;
        QStringList log;
        executor.main().after(Seconds(c.timerDelay), [&] { log << "timer"; });
        executor.serialQueue("ax").post([&] {
            executor.main().post([&] { log << "before"; });
            // Moves the clock while the item is still running. "before" is thus posted at 0 s and
            // "after" at 2 s: a timer for 1 s belongs between them and one for 3 s behind both. At
            // the tie of 2 s the timer goes ahead of the work posted at that moment.
            executor.manualClock().advance(2s);
            executor.main().post([&] { log << "after"; });
        });

        executor.advance(5s);
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(ManualExecutorTest, SmallStepsAddUpToATimerExactly)
{
    bool fired = false;
    executor.main().after(1s, [&] { fired = true; });
    // 0.1 has no exact binary form, and ten of them added as doubles come to just under 1. The
    // timer must fire all the same.
    for (int step = 0; step < 10; ++step)
        executor.advance(0.1s);
    EXPECT_TRUE(fired);
}

TEST_F(ManualExecutorTest, CancelledWorkNeverRuns)
{
    struct CancelCase {
        const char* name;
        double delay;
        bool isCancelledByWorkAhead;
    };
    const CancelCase cases[] = {
        {"timer cancelled before driving", 1.0, false},
        {"no-delay item cancelled before driving", 0.0, false},
        {"timer cancelled by a timer ahead of it at the same time", 1.0, true},
        {"no-delay item cancelled by work ahead of it", 0.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualExecutor executor;
        bool victimRan = false;
        bool aheadRan = false;
        // Declared ahead of the first closure, which captures it by reference, and filled only
        // afterwards. That works because the closure does not run before advance, when the
        // assignment has been made.
        WorkItem victim;
        executor.serialQueue("disk").after(Seconds(c.delay), [&] {
            aheadRan = true;
            if (c.isCancelledByWorkAhead)
                victim.cancel();
        });
        // Same lane and same delay, so this item stands right behind the one that may cancel it.
        // In the 1.0 rows both are due at one moment, and the cancel must still stop the second.
        victim = executor.serialQueue("disk").after(Seconds(c.delay), [&] { victimRan = true; });
        if (!c.isCancelledByWorkAhead)
            victim.cancel();

        executor.advance(2s);
        // Shows that driving reached this moment, so the victim's silence comes from the cancel
        // and not from nothing having run.
        EXPECT_TRUE(aheadRan);
        EXPECT_FALSE(victimRan);
        EXPECT_TRUE(victim.isCancelled());
    }
}

TEST_F(ManualExecutorTest, KeepsOneSerialQueuePerName)
{
    EXPECT_EQ(&executor.serialQueue("disk"), &executor.serialQueue("disk"));
    EXPECT_NE(&executor.serialQueue("disk"), &executor.serialQueue("network"));
    EXPECT_EQ(executor.serialQueue("network").name(), QStringLiteral("network"));
}

TEST_F(ManualExecutorTest, ReportsTheLaneBeingRun)
{
    Queue* const lanes[] = {&executor.main(), &executor.serialQueue("disk"), &executor.pool(), &executor.blockingPool()};
    for (Queue* running : lanes) {
        SCOPED_TRACE(running->name().toStdString());
        std::vector<Queue*> seen;
        std::vector<bool> isCurrent;
        auto look = [&] {
            seen.push_back(executor.currentQueue());
            // Cleared at each run, so it ends up holding the timer's view, while seen gathers both
            // the posted and the timed run.
            isCurrent.clear();
            for (Queue* each : lanes)
                isCurrent.push_back(each->isCurrent());
        };
        running->post(look);
        running->after(1s, look);
        executor.advance(1s);

        // Has to stop the test when a run is missing, since the next lines index seen.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0], running);
        EXPECT_EQ(seen[1], running);
        for (std::size_t index = 0; index < std::size(lanes); ++index)
            EXPECT_EQ(isCurrent[index], lanes[index] == running);
    }
    // Between work items no lane is current here, not even main.
    EXPECT_EQ(executor.currentQueue(), nullptr);
    EXPECT_FALSE(executor.main().isCurrent());
}

TEST_F(ManualExecutorTest, CallsAboutToBlockHooksWhenTheMainLaneDrains)
{
    Queue* hookQueue = nullptr;
    auto hook = executor.onAboutToBlock([&] {
        log << "block";
        hookQueue = executor.currentQueue();
    });

    // Work on another lane alone must not call the hook.
    executor.serialQueue("disk").post(note("disk only"));
    executor.runUntilIdle();
    EXPECT_EQ(log, QStringList({"disk only"}));

    log.clear();
    executor.main().post(note("a"));
    executor.main().post([this] {
        log << "b";
        executor.main().post(note("c"));
    });
    executor.serialQueue("disk").post(note("disk"));
    executor.runUntilIdle();
    // "c" is posted while "b" runs and so queues behind "disk". The main lane is not empty until
    // "c" has run, which is why "block" comes once and last.
    EXPECT_EQ(log, QStringList({"a", "b", "disk", "c", "block"}));
    EXPECT_EQ(hookQueue, &executor.main());

    log.clear();
    executor.main().after(1s, note("timer"));
    executor.advance(1s);
    EXPECT_EQ(log, QStringList({"timer", "block"}));

    log.clear();
    hook.cancel();
    executor.main().post(note("after unsubscribing"));
    executor.runUntilIdle();
    EXPECT_EQ(log, QStringList({"after unsubscribing"}));
}

TEST_F(ManualExecutorTest, IgnoresDrivingFromInsideItsOwnWork)
{
    executor.main().post([this] {
        log << "first";
        // Each nested drive has to return at once: "second" must not run ahead of "first done",
        // the 5 s must not pass, and runUntil gives false without using up its limit.
        executor.runUntilIdle();
        executor.advance(5s);
        EXPECT_FALSE(executor.runUntil([] { return false; }, 5s));
        log << "first done";
    });
    executor.main().post(note("second"));
    executor.main().after(1s, note("timer"));

    // Does not move the clock, so the timer at 1 s stays pending and the elapsed time stays 0.
    executor.runUntilIdle();
    EXPECT_EQ(log, QStringList({"first", "first done", "second"}));
    EXPECT_EQ(elapsedMilliseconds(), 0);
}

TEST_F(ManualExecutorTest, RunUntilStopsAtTheConditionTheLimitOrWhenNothingIsLeft)
{
    struct RunUntilCase {
        const char* name;
        double timerAt; // negative: no timer
        double limit;
        bool isMet;
        long elapsed;
    };
    // The last column shows how far the clock went: to the timer that met the condition (2000), to
    // the limit when the next timer lies beyond it (5000), or nowhere when no work is left that
    // could change the answer (0).
    const RunUntilCase cases[] = {
        {"met by a timer within the limit", 2, 5, true, 2000},
        {"timer beyond the limit", 10, 5, false, 5000},
        {"nothing left to run", -1, 5, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualExecutor executor;
        const auto start = executor.clock().uptime();
        bool fired = false;
        if (c.timerAt >= 0)
            executor.pool().after(Seconds(c.timerAt), [&] { fired = true; });

        EXPECT_EQ(executor.runUntil([&] { return fired; }, Seconds(c.limit)), c.isMet);
        EXPECT_EQ(fired, c.isMet);
        EXPECT_EQ(std::lround((executor.clock().uptime() - start).count() * 1000), c.elapsed);
    }
}

TEST(ManualClock, MachineSleepMovesWallAndContinuousTimeButNotUptime)
{
    ManualClock clock;
    const auto wall = clock.now();
    const auto continuous = clock.continuous();
    const auto uptime = clock.uptime();
    EXPECT_GT(uptime.count(), 0);

    clock.advance(2s);
    clock.sleepMachine(60s);
    // 2 s of running and 60 s of sleep make 62 for wall and continuous time; uptime counts only
    // the 2.
    EXPECT_EQ(clock.now() - wall, std::chrono::seconds(62));
    EXPECT_DOUBLE_EQ((clock.continuous() - continuous).count(), 62);
    EXPECT_DOUBLE_EQ((clock.uptime() - uptime).count(), 2);
}

TEST_F(ManualExecutorTest, TimersWaitOutAMachineSleep)
{
    executor.main().after(5s, note("timer"));
    // Timers are measured in uptime, so 10 s of sleep bring a 5 s timer no closer, and it still
    // needs the full 5 s afterwards.
    executor.manualClock().sleepMachine(10s);
    executor.runUntilIdle();
    EXPECT_TRUE(log.isEmpty());

    executor.advance(5s);
    EXPECT_EQ(log, QStringList({"timer"}));
}

} // namespace
