#include "services/RunningAppsService.h"

#include "platform/Workspace.h"
#include "runtime/Observation.h"

namespace lumenfly {

RunningAppsService::RunningAppsService(Workspace& workspace, QStringList applicationsFolders)
    : workspace(workspace)
    , applications(std::move(applicationsFolders))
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
        auto bundleURL = application.bundleURL;
        if (!bundleURL && application.bundleIdentifier && application.bundleIdentifier->endsWith(QStringLiteral(".desktop"))) {
            auto entry = entries.constFind(*application.bundleIdentifier);
            if (entry == entries.constEnd()) {
                const auto path = applications.pathOf(*application.bundleIdentifier);
                entry = entries.insert(*application.bundleIdentifier, path ? std::optional(QUrl::fromLocalFile(*path)) : std::nullopt);
            }
            bundleURL = *entry;
        }
        result.push_back({application.pid, application.bundleIdentifier, application.localizedName.value_or(QString()),
            std::move(bundleURL), application.isActive});
    }
    return result;
}

} // namespace lumenfly
