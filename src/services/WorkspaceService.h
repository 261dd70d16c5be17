#pragma once

#include "Glassmith/discovery/SkyLight.h"
#include "platform/DesktopApplications.h"
#include "runtime/Clock.h"
#include "runtime/Subscription.h"
#include "services/WorkspaceClient.h"

#include <QHash>
#include <QString>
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
    // How long changes below the applications folders are gathered before the entries are looked up again.
    static constexpr Seconds entryWatchLatency {0.2};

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
    // Where each desktop file id's entry was found, or that it was not: every listing of the
    // running applications asks, so the answers are kept for as long as the folders are watched
    // and nothing changes below them.
    mutable QHash<QString, std::optional<QString>> entryPaths;
    std::optional<Subscription> entryWatch;
    // Looked up when the first records are posted, then kept, found or not.
    std::optional<glassmith::SkyLight::PostEventRecordTo> postEventRecordTo;
};

} // namespace lumenfly
