#include "Glassmith/ModuleContext.h"
#include "Glassmith/discovery/WindowDiscovery.h"
#include "Glassmith/discovery/WindowRepository.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/ManualExecutor.h"

#include <benchmark/benchmark.h>


using namespace glassmith;

namespace {

QCoro::Task<> discoverInto(const WindowDiscovery& discovery, lumenfly::RunningApplication application, int& done)
{
    auto pending = discovery.discoverAll(std::move(application));
    const auto found = co_await std::move(pending);
    benchmark::DoNotOptimize(found.size());
    ++done;
}

// 40 applications with 5 windows each, found on virtual time without any simulated latency.
void discoverAllApplications(benchmark::State& state)
{
    lumenfly::ManualExecutor executor;
    lumenfly::SimDesktop desktop;
    desktop.windows().attachExecutor(&executor);
    desktop.windows().setCallLogEnabled(false);
    std::vector<lumenfly::RunningApplication> applications;
    for (int app = 0; app < 40; ++app) {
        lumenfly::SimDesktop::LaunchSpec launch;
        launch.localizedName = QStringLiteral("App %1").arg(app);
        launch.bundleIdentifier = QStringLiteral("com.example.app%1").arg(app);
        const auto pid = desktop.launchApp(launch);
        for (int window = 0; window < 5; ++window) {
            lumenfly::SimDesktop::WindowSpec spec;
            spec.pid = pid;
            spec.title = QStringLiteral("Window %1").arg(window);
            spec.frame = {double(10 * window), double(10 * app), 800, 600};
            spec.isMinimized = window == 4;
            desktop.createWindow(spec);
        }
        applications.push_back(*desktop.workspace().runningApplication(pid));
    }
    ModuleContext context(desktop.platform(), executor);
    WindowDiscovery discovery(context, std::make_shared<WindowRepository>(context));

    for (auto _ : state) {
        int done = 0;
        std::vector<QCoro::Task<>> running;
        for (const auto& application : applications)
            running.push_back(discoverInto(discovery, application, done));
        executor.runUntil([&done, &applications] { return done == int(applications.size()); }, lumenfly::Seconds(600));
        if (done != int(applications.size()))
            state.SkipWithError("discovery did not end");
    }
}
BENCHMARK(discoverAllApplications)->Unit(benchmark::kMillisecond);

// Every tenth window carries the suffix after its title.
WindowSet windows(ModuleContext& context, std::int32_t pid, int count, const QString& tenthSuffix)
{
    WindowSet set;
    const auto now = context.executor.clock().now();
    for (int i = 0; i < count; ++i) {
        set.insert(CapturedWindow(std::uint32_t(100 + i), QStringLiteral("Document") + (i % 10 ? QString() : tenthSuffix),
            QStringLiteral("com.example.app"), pid, {double(i), 0, 800, 600}, false, false, false, true, 1, 1, now, now,
            AXUIElement(&context.platform.accessibility, {pid, std::uint64_t(i + 1)}), {}, std::nullopt,
            QStringLiteral("AXStandardWindow")));
    }
    return set;
}

// A discovery of 1,000 windows, a tenth of them retitled, merged over the same stored windows.
void mergeThousandWindows(benchmark::State& state)
{
    lumenfly::ManualExecutor executor;
    lumenfly::SimDesktop desktop;
    // The repository stores nothing for a process that is not running.
    lumenfly::SimDesktop::LaunchSpec launch;
    launch.localizedName = QStringLiteral("App");
    launch.bundleIdentifier = QStringLiteral("com.example.app");
    const auto pid = desktop.launchApp(launch);
    ModuleContext context(desktop.platform(), executor);
    WindowRepository repository(context);
    const auto stored = windows(context, pid, 1000, {});
    const auto discovered = windows(context, pid, 1000, QStringLiteral(" changed"));
    for (auto _ : state) {
        state.PauseTiming();
        repository.removeAll();
        repository.merge(pid, stored);
        state.ResumeTiming();
        const auto report = repository.merge(pid, discovered);
        benchmark::DoNotOptimize(report.modified.size());
        if (report.modified.size() != 100)
            state.SkipWithError("the retitled windows were not merged");
    }
}
BENCHMARK(mergeThousandWindows)->Unit(benchmark::kMicrosecond);

} // namespace
