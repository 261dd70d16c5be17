#pragma once

#include "Glassmith/discovery/SkyLight.h"
#include "platform/DesktopApplications.h"
#include "services/WorkspaceClient.h"

#include <QStringList>

#include <cstdint>
#include <optional>

namespace glassmith {
class ModuleContext;
}

namespace lumenfly {

class SkyLightLoader;
struct RunningApplication;

// The running applications and launching, through the workspace, with the window server's private
// calls to make an application's first window key. Launch failures are only logged, on the
// "providers" log. Main thread only.
class WorkspaceService final : public WorkspaceClient {
public:
    // A desktop entry below one of `applicationsFolders` is known by its desktop file id there.
    WorkspaceService(glassmith::ModuleContext& context, const SkyLightLoader& loader,
        QStringList applicationsFolders = DesktopApplications::standardFolders());

    std::vector<RunningAppInfo> runningApps() const override;
    std::vector<RunningAppInfo> regularApps() const override;
    std::optional<QImage> applicationIcon(std::int32_t pid) const override;
    void activate(std::int32_t pid) override;
    // An application bundle or desktop entry whose application runs is brought forward instead.
    void open(const QUrl& url) override;
    // The URL goes to the workspace as given.
    void launchApplication(const QUrl& url) override;
    void reveal(const QUrl& url) override;
    void terminate(std::int32_t pid) override;

    // The first normal window of the process, on screen if it has one there.
    std::optional<std::uint32_t> firstWindowID(std::int32_t pid) const;
    // Nothing without the private call.
    void postMakeKeyEvents(std::uint32_t window, const ProcessSerialNumber& process);

private:
    // With the desktop entry of an application known by its desktop file id as its bundle URL.
    RunningAppInfo infoWithEntry(const RunningApplication& application) const;

    glassmith::ModuleContext& context;
    const SkyLightLoader& loader;
    const QStringList applicationsFolders;
    // Looked up when the first records are posted, then kept, found or not.
    std::optional<glassmith::SkyLight::PostEventRecordTo> postEventRecordTo;
};

} // namespace lumenfly
