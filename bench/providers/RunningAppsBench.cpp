#include "Glassmith/ModuleContext.h"
#include "platform/sim/SimDesktop.h"
#include "providers/apps/ActiveAppsProvider.h"
#include "runtime/ManualExecutor.h"
#include "services/SkyLightLoader.h"
#include "services/WorkspaceService.h"

#include <benchmark/benchmark.h>

#include <map>

using namespace lumenfly;

namespace {

// 100 Dock applications, a third of them activated since start-up, plus the background processes
// the workspace also lists; one refresh per iteration, the simulated workspace's share included.
void refreshOfHundredApplications(benchmark::State& state)
{
    ManualExecutor executor;
    SimDesktop desktop;
    std::map<std::int32_t, WallTime> lastActive;
    const WallTime startUp = WallTime(std::chrono::seconds(1'800'000'000));
    for (int app = 0; app < 120; ++app) {
        SimDesktop::LaunchSpec launch;
        launch.localizedName = QStringLiteral("App %1").arg((app * 37) % 120);
        launch.bundleIdentifier = QStringLiteral("com.example.app%1").arg(app);
        launch.bundleURL = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/app%1.desktop").arg(app));
        launch.activationPolicy = app < 100 ? ActivationPolicy::regular : ActivationPolicy::accessory;
        const auto pid = desktop.launchApp(launch);
        if (app % 3 == 0)
            lastActive[pid] = startUp + std::chrono::seconds(app);
    }
    glassmith::ModuleContext context(desktop.platform(), executor);
    SkyLightLoader loader(context);
    WorkspaceService workspace(context, loader);
    ActiveAppsProvider provider(workspace, [&lastActive](std::int32_t pid) -> std::optional<WallTime> {
        const auto found = lastActive.find(pid);
        return found == lastActive.end() ? std::nullopt : std::optional(found->second);
    });

    for (auto _ : state) {
        provider.refresh();
        if (provider.items().size() != 100)
            state.SkipWithError("the row did not show the 100 applications");
    }
}
BENCHMARK(refreshOfHundredApplications)->Unit(benchmark::kMicrosecond);

} // namespace
