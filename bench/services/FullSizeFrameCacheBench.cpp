#include "services/FullSizeFrameCache.h"

#include <QPainter>

#include <benchmark/benchmark.h>

#include <vector>

using namespace lumenfly;

namespace {

// A full cache (as many 600 × 400 frames as the byte limit allows), each lookup a hit on the least
// recently used frame, so every hit moves a key across the whole recency order.
void frameCacheHit(benchmark::State& state)
{
    SystemClock clock;
    Subject<glassmith::WindowEvent> events;
    FullSizeFrameCache cache(events, clock);
    const SizeF windowSize {1200, 800};

    QImage frame(1200, 800, QImage::Format_RGB32);
    frame.fill(Qt::black);
    QPainter(&frame).fillRect(600, 0, 600, 800, Qt::white);
    std::vector<FullSizeFrameCache::Key> keys;
    for (std::uint32_t id = 1; cache.totalCost() + 600 * 4 * 400 <= FullSizeFrameCache::costLimit; ++id) {
        keys.push_back({100 + std::int32_t(id % 7), id});
        cache.insert(frame, keys.back(), windowSize);
    }

    std::size_t next = 0;
    for (auto _ : state) {
        auto entry = cache.lookup(keys[next], windowSize);
        benchmark::DoNotOptimize(entry);
        if (!entry)
            state.SkipWithError("the frame was not found");
        next = next + 1 == keys.size() ? 0 : next + 1;
    }
    state.counters["frames"] = double(keys.size());
}
BENCHMARK(frameCacheHit);

} // namespace
