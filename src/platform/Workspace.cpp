#include "platform/Workspace.h"

namespace lumenfly {

std::optional<RunningApplication> Workspace::runningApplication(std::int32_t pid) const
{
    for (auto& application : runningApplications())
        if (application.pid == pid)
            return application;
    return std::nullopt;
}

std::optional<QImage> Workspace::applicationIcon(std::int32_t) const
{
    return std::nullopt;
}

std::vector<RunningApplication> Workspace::runningApplicationsWithBundleIdentifier(const QString& bundleIdentifier) const
{
    std::vector<RunningApplication> result;
    for (auto& application : runningApplications())
        if (application.bundleIdentifier == bundleIdentifier)
            result.push_back(std::move(application));
    return result;
}

} // namespace lumenfly
