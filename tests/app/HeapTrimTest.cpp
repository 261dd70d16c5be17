#include "app/HeapTrim.h"

#include "runtime/ManualExecutor.h"

#include <QWindow>

#include <gtest/gtest.h>

namespace lumenfly {
namespace {

constexpr std::size_t megabyte = 1024 * 1024;

// A heap whose free bytes the test sets, which records on which queue it was looked at and trimmed.
struct FakeHeap {
    explicit FakeHeap(ManualExecutor& executor) : executor(executor) {}

    HeapTrim::Heap heap()
    {
        return {
            .freeBytes = [this] { looks.push_back(executor.currentQueue()); return free; },
            .trim = [this] { trims.push_back(executor.currentQueue()); },
        };
    }

    ManualExecutor& executor;
    std::size_t free = 0;
    std::vector<Queue*> looks;
    std::vector<Queue*> trims;
};

// The main loop did something (an X event, a key) and went idle again.
void turnTheLoop(ManualExecutor& executor)
{
    executor.main().post([] {});
    executor.runUntilIdle();
}

// A hide with little freed trims nothing, however often; memory freed while the panel stays hidden
// (a desktop that lost many windows) goes back after the loop was busy, without any hide; and only
// what was freed since the last trim, or since the heap was last seen lowest, counts.
TEST(HeapTrim, TrimsOnThePoolOnlyWhenEnoughWasFreedSinceItLastLooked)
{
    ManualExecutor executor;
    FakeHeap fake(executor);
    HeapTrim heapTrim(executor, fake.heap());
    QWindow panel;
    heapTrim.watch(panel);

    struct Step {
        const char* what;
        std::size_t free;
        bool byHiding;
        std::size_t trims;
    };
    const Step steps[] = {
        {"little free at the first hide", 2 * megabyte, true, 0},
        {"the same at the next hide", 2 * megabyte, true, 0},
        {"windows closed while hidden", 70 * megabyte, false, 1},
        {"nothing new at a hide", 70 * megabyte, true, 1},
        {"the trimmed pages used again", 20 * megabyte, false, 1},
        {"less than enough freed again", 20 * megabyte + HeapTrim::trimThreshold - 1, true, 1},
        {"enough freed again", 20 * megabyte + HeapTrim::trimThreshold, false, 2},
    };
    std::size_t looks = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        fake.free = step.free;
        if (step.byHiding) {
            panel.show();
            panel.hide();
        } else {
            turnTheLoop(executor);
        }
        executor.runUntilIdle();
        EXPECT_EQ(fake.looks.size(), looks) << "nothing is looked at before the loop has had time to finish freeing";
        executor.advance(HeapTrim::checkDelay);
        EXPECT_EQ(fake.looks.size(), ++looks);
        EXPECT_EQ(fake.trims.size(), step.trims);
    }
    ASSERT_FALSE(fake.looks.empty());
    for (Queue* queue : fake.looks)
        EXPECT_EQ(queue, &executor.pool()) << "the heap is never looked at on the main thread";
    for (Queue* queue : fake.trims)
        EXPECT_EQ(queue, &executor.pool()) << "the trim never runs on the main thread";
}

// However busy the loop, the heap is looked at once per delay; and a check that has not run when
// the trim goes never runs.
TEST(HeapTrim, LooksAtTheHeapAtMostOncePerDelay)
{
    ManualExecutor executor;
    FakeHeap fake(executor);
    fake.free = 500 * megabyte;
    {
        HeapTrim heapTrim(executor, fake.heap());
        const int turnsPerDelay = 50;
        for (int delay = 0; delay < 4; ++delay) {
            for (int turn = 0; turn < turnsPerDelay; ++turn) {
                turnTheLoop(executor);
                executor.advance(HeapTrim::checkDelay / turnsPerDelay);
            }
        }
        EXPECT_LE(fake.looks.size(), 4u);
        EXPECT_GE(fake.looks.size(), 3u);
        EXPECT_EQ(fake.trims.size(), 1u);
        turnTheLoop(executor);
    }
    const std::size_t looks = fake.looks.size();
    executor.advance(HeapTrim::checkDelay * 2);
    EXPECT_EQ(fake.looks.size(), looks);
}

} // namespace
} // namespace lumenfly
