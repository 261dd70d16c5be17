#include "Glassmith/ModuleContext.h"
#include "Glassmith/facade/Glassmith.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/ManualExecutor.h"
#include "services/AccessibilityService.h"
#include "services/SkyLightLoader.h"
#include "services/SkyLightWindowService.h"

#include "services/SimWindowOrder.h"

#include <benchmark/benchmark.h>

using namespace lumenfly;

namespace {

QCoro::Task<> listInto(AccessibilityService& service, std::size_t& count, bool& done)
{
    auto pending = service.allWindows(true);
    const auto windows = co_await std::move(pending);
    count = windows.size();
    done = true;
}

// 40 applications with 5 windows each, tracked by a started window module; one listing per
// iteration, the simulated window server's share included.
void allWindowsOfFortyApplications(benchmark::State& state)
{
    ManualExecutor executor;
    SimDesktop desktop;
    desktop.windows().attachExecutor(&executor);
    desktop.windows().setCallLogEnabled(false);
    test::installSimWindowOrder(desktop);
    for (int app = 0; app < 40; ++app) {
        SimDesktop::LaunchSpec launch;
        launch.localizedName = QStringLiteral("App %1").arg(app);
        launch.bundleIdentifier = QStringLiteral("com.example.app%1").arg(app);
        const auto pid = desktop.launchApp(launch);
        for (int window = 0; window < 5; ++window) {
            SimDesktop::WindowSpec spec;
            spec.pid = pid;
            spec.title = QStringLiteral("Window %1").arg(window);
            spec.frame = {double(10 * window), double(10 * app), 800, 600};
            desktop.createWindow(spec);
        }
    }
    glassmith::ModuleContext context(desktop.platform(), executor);
    SkyLightLoader loader(context);
    const auto facade = glassmith::Glassmith::create(context);
    SkyLightWindowService skyLight(context, loader);
    AccessibilityService service(facade, skyLight, loader);
    facade->start();
    executor.advance(Seconds(5));
    if (facade->allWindows().size() != 200)
        state.SkipWithError("the module did not find the 200 windows");

    for (auto _ : state) {
        std::size_t count = 0;
        bool done = false;
        listInto(service, count, done);
        executor.runUntil([&done] { return done; }, Seconds(60));
        if (count != 200)
            state.SkipWithError("the listing did not give the 200 windows");
    }
    facade->stop();
    executor.advance(Seconds(60));
}
BENCHMARK(allWindowsOfFortyApplications)->Unit(benchmark::kMillisecond);

} // namespace
