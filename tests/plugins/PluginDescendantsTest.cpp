#include "PluginDescendants.h"

#include "Printers.h"

#include <gtest/gtest.h>

using namespace lumenfly;

// Real zsh processes on real time: what each plugin started is ended within its grace.
TEST(PluginDescendantsTest, NothingAPluginStartedOutlivesItsRun)
{
    test::EscapingRuns runs;
    constexpr int rounds = 4;
    for (int round = 0; round < rounds; ++round) {
        for (const QByteArray& body : test::escapingPlugins()) {
            SCOPED_TRACE(body.toStdString());
            EXPECT_EQ(runs.run(body), (PluginRunResult {"started\n", false, 0}));
        }
    }

    const int left = runs.leftoversOnceSettled();
    if (left > 0)
        runs.killLeftovers();
    EXPECT_EQ(left, 0) << "processes the plugins started are still running";
}
