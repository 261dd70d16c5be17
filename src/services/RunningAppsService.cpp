#include "services/RunningAppsService.h"

#include "platform/Workspace.h"
#include "runtime/Observation.h"

namespace lumenfly {

RunningAppsService::RunningAppsService(Workspace& workspace)
    : workspace(workspace)
    , observers(workspace.notifications().subscribe([this](const WorkspaceEvent& event) {
        if (event.kind != WorkspaceEvent::Kind::didLaunchApplication && event.kind != WorkspaceEvent::Kind::didTerminateApplication)
            return;
        // The callback may drop this service.
        if (const auto callback = onRunningAppsChange)
            callback();
    }))
{
    assertOnMainThread();
}

std::vector<RunningAppInfo> RunningAppsService::runningApps() const
{
    std::vector<RunningAppInfo> result;
    for (const auto& application : workspace.runningApplications()) {
        if (application.activationPolicy != ActivationPolicy::regular)
            continue;
        result.push_back({application.pid, application.bundleIdentifier, application.localizedName.value_or(QString()),
            application.bundleURL, application.isActive});
    }
    return result;
}

} // namespace lumenfly
