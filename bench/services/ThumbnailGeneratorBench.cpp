#include "services/CaptureLimiter.h"
#include "services/ThumbnailGenerator.h"

#include "services/ThumbnailWorld.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace lumenfly;

namespace {

QCoro::Task<> showTile(CaptureLimiter& limiter, ThumbnailGenerator& generator, WindowInfo window, int& shown, int& done)
{
    co_await limiter.acquire();
    auto pending = generator.fullSizeFrame(std::move(window), SizeF {480, 300});
    const auto frame = co_await std::move(pending);
    limiter.release();
    if (frame)
        ++shown;
    ++done;
}

// 30 window tiles of 800 × 500 windows asking for their frames at once, four captures at a time;
// the argument turns Stage Manager on (accessibility size read and frame stored for each).
void thirtyWindowTiles(benchmark::State& state)
{
    constexpr int tiles = 30;
    test::ThumbnailWorld world;
    if (state.range(0))
        world.setStageManager(PValue(true));
    CaptureLimiter limiter(world.executor);
    std::vector<WindowInfo> windows;
    for (int tile = 0; tile < tiles; ++tile)
        windows.push_back(world.window({800, 500}, QSize(800, 500)));

    for (auto _ : state) {
        int shown = 0;
        int done = 0;
        for (const auto& window : windows)
            showTile(limiter, world.generator, window, shown, done);
        world.executor.runUntil([&done] { return done == tiles; }, Seconds(60));
        if (shown != tiles)
            state.SkipWithError("a tile got no frame");
    }
    int captures = 0;
    for (const auto& [window, count] : world.captures.screenshots)
        captures += count;
    state.counters["captures"] = benchmark::Counter(captures, benchmark::Counter::kAvgIterations);
}
BENCHMARK(thirtyWindowTiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
