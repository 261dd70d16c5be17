#include "app/HeapTrim.h"

#include "runtime/ManualExecutor.h"

#include <QWindow>

#include <gtest/gtest.h>

namespace lumenfly {
namespace {

// Trims once per hiding of a watched window, on the pool, and not for showing it; a window
// watched at every showing still trims once per hiding.
TEST(HeapTrim, TrimsOnThePoolEachTimeAWatchedWindowHides)
{
    ManualExecutor executor;
    std::vector<Queue*> trims;
    HeapTrim heapTrim(executor, [&executor, &trims] { trims.push_back(executor.currentQueue()); });
    QWindow watched;
    QWindow other;

    for (int showing = 1; showing <= 2; ++showing) {
        watched.show();
        heapTrim.watch(watched);
        other.show();
        executor.runUntilIdle();
        EXPECT_EQ(trims.size(), std::size_t(showing - 1));
        watched.hide();
        other.hide();
        EXPECT_EQ(trims.size(), std::size_t(showing - 1)) << "the trim never runs on the main thread";
        executor.runUntilIdle();
        ASSERT_EQ(trims.size(), std::size_t(showing));
        EXPECT_EQ(trims.back(), &executor.pool());
    }
}

} // namespace
} // namespace lumenfly
