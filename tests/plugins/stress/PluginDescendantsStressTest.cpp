/*
 * Runs a thousand plugin scripts in turn, expecting each to print its line and no process they
 * started to remain.
 */
#include "plugins/PluginDescendants.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using namespace lumenfly;

TEST(PluginDescendantsStressTest, AThousandRunsLeaveNoProcessBehind)
{
    test::EscapingRuns runs;
    constexpr int count = 1000;
    // And one that kills its keeper, leaving what it started to whoever adopts it.
    std::vector<QByteArray> bodies = test::escapingPlugins();
    bodies.push_back("( sleep 1000 >/dev/null 2>&1 & )\necho started\nkill -9 $PPID");
    int failed = 0;
    for (int index = 0; index < count; ++index) {
        if (runs.run(bodies[std::size_t(index) % bodies.size()]).stdout != u"started\n")
            ++failed;
    }

    const int left = runs.leftoversOnceSettled();
    std::printf("plugin runs: %d, failed: %d, processes left behind: %d\n", count, failed, left);
    // The count is already taken, so this cleaning up cannot hide a failure; it keeps leftovers
    // from outliving the test.
    if (left > 0)
        runs.killLeftovers();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(left, 0);
}
