#include "runtime/AppLog.h"
#include "runtime/Localization.h"
#include "runtime/ManualExecutor.h"
#include "runtime/Observable.h"


#include <benchmark/benchmark.h>

using namespace lumenfly;

namespace {

void postedWorkOnVirtualTime(benchmark::State& state)
{
    ManualExecutor executor;
    int ran = 0;
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i)
            executor.serialQueue(QStringLiteral("com.glassmith.ax")).post([&ran] { ++ran; });
        executor.runUntilIdle();
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(postedWorkOnVirtualTime)->Arg(1000);

void timersOnVirtualTime(benchmark::State& state)
{
    ManualExecutor executor;
    int fired = 0;
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i)
            executor.main().after(Seconds(0.001 * (i % 97)), [&fired] { ++fired; });
        executor.advance(Seconds(1));
    }
    benchmark::DoNotOptimize(fired);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(timersOnVirtualTime)->Arg(1000);

void localizedStringLookup(benchmark::State& state)
{
    const Localization german([] { return QStringLiteral("de"); });
    for (auto _ : state)
        benchmark::DoNotOptimize(german.localizedString(QStringLiteral("menubar.quit")));
}
BENCHMARK(localizedStringLookup);

void disabledDebugLogCall(benchmark::State& state)
{
    for (auto _ : state)
        AppLog::providers().debug("Pasteboard skip excluded %s", {QStringLiteral("org.keepassxc.keepassxc")});
}
BENCHMARK(disabledDebugLogCall);

void observableAssignment(benchmark::State& state)
{
    Observable<int> value(0);
    int seen = 0;
    auto token = value.observe([&seen](const int&) { ++seen; });
    int next = 0;
    for (auto _ : state)
        value = (++next) / 2; // every other assignment is no change
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(observableAssignment);

} // namespace
