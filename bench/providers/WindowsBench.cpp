#include "providers/AppWindowsWorld.h"

#include <benchmark/benchmark.h>

using namespace lumenfly;

namespace {

// 40 applications with 5 windows each, tracked by a started window module; one refresh per
// iteration, from the listing to the stored tiles.
void refreshOfTwoHundredWindows(benchmark::State& state)
{
    test::AppWindowsWorld world;
    world.desktop.windows().setCallLogEnabled(false);
    for (int app = 0; app < 40; ++app) {
        const auto pid = world.launch(QStringLiteral("App %1").arg(app));
        for (int window = 0; window < 5; ++window) {
            SimDesktop::WindowSpec spec;
            spec.pid = pid;
            spec.title = QStringLiteral("Window %1").arg(window);
            spec.frame = {double(10 * window), double(10 * app), 800, 600};
            world.desktop.createWindow(spec);
        }
    }
    world.start();
    auto& provider = *world.provider;

    for (auto _ : state) {
        provider.refresh();
        world.executor.runUntil([&provider] { return !provider.isRefreshing(); }, Seconds(60));
        if (provider.items().size() != 200)
            state.SkipWithError("the row did not show the 200 windows");
    }
}
BENCHMARK(refreshOfTwoHundredWindows)->Unit(benchmark::kMillisecond);

} // namespace
