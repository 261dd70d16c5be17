#include "services/WorkspaceService.h"

#include "Glassmith/ModuleContext.h"
#include "Glassmith/actions/FocusEventRecord.h"
#include "Glassmith/discovery/WindowServerBridge.h"
#include "platform/FileWatcher.h"
#include "platform/Platform.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "runtime/AppLog.h"
#include "runtime/Observation.h"
#include "services/BundleIdentifier.h"
#include "services/SkyLightLoader.h"

#include <QDir>
#include <QFileInfo>

#include <limits>

namespace lumenfly {

namespace {

constexpr std::uint32_t frontProcessOptions = 0x200;

RunningAppInfo infoOf(const RunningApplication& application)
{
    return {application.pid, application.bundleIdentifier, application.localizedName.value_or(QStringLiteral("Unknown")),
        application.bundleURL, application.isActive};
}

// Only a file URL's path is cleaned; any other URL is left as it is.
QUrl standardizedFileURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return url;
    return QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile()));
}

bool isBundleURL(const QUrl& url)
{
    return QFileInfo(url.path()).suffix().toLower() == QStringLiteral("app");
}

// On Linux an application is known by its desktop entry.
bool isDesktopEntryURL(const QUrl& url)
{
    return QFileInfo(url.path()).suffix().toLower() == QStringLiteral("desktop");
}

// Absent when the list is not an array of dictionaries or holds no such window.
std::optional<std::uint32_t> firstNormalWindow(const WindowServer::WindowList& list, std::int32_t pid)
{
    const PValue::Array* entries = list ? list->array() : nullptr;
    if (!entries)
        return std::nullopt;
    for (const auto& entry : *entries) {
        if (!entry.dictionary())
            return std::nullopt;
    }
    for (const auto& entry : *entries) {
        if (entry[WindowInfoKey::ownerPID].toInt() != std::optional<std::int64_t>(pid))
            continue;
        // A layer that cannot be read counts as the normal one.
        if (entry[WindowInfoKey::layer].toInt().value_or(0) != 0)
            continue;
        const auto number = entry[WindowInfoKey::number].toInt();
        if (number && *number >= 0 && *number <= std::numeric_limits<std::uint32_t>::max())
            return std::uint32_t(*number);
    }
    return std::nullopt;
}

// The completion may run on any thread, so it holds nothing of the service.
Workspace::OpenCompletion loggingOpenFailure(const QString& path)
{
    return [path](const std::optional<QString>& error) {
        if (error)
            AppLog::providers().error("openApplication failed for %{public}s: %{public}s", {path, *error});
    };
}

} // namespace

WorkspaceService::WorkspaceService(glassmith::ModuleContext& context, const SkyLightLoader& loader, QStringList applicationsFolders)
    : context(context)
    , loader(loader)
    , applicationsFolders(std::move(applicationsFolders))
{
    assertOnMainThread();
    entryWatch = context.platform.fileWatcher.watchTrees(this->applicationsFolders, entryWatchLatency,
        [this](const std::vector<FileTreeEvent>&) { entryPaths.clear(); });
}

std::vector<RunningAppInfo> WorkspaceService::runningApps() const
{
    std::vector<RunningAppInfo> result;
    for (const auto& application : context.platform.workspace.runningApplications())
        result.push_back(infoWithEntry(application));
    return result;
}

std::vector<RunningAppInfo> WorkspaceService::regularApps() const
{
    std::vector<RunningAppInfo> result;
    for (const auto& application : context.platform.workspace.runningApplications()) {
        if (application.activationPolicy == ActivationPolicy::regular)
            result.push_back(infoWithEntry(application));
    }
    return result;
}

RunningAppInfo WorkspaceService::infoWithEntry(const RunningApplication& application) const
{
    RunningAppInfo info = infoOf(application);
    // The X11 workspace leaves an application's bundle URL empty (reopening its desktop entry
    // would start a second copy); the rows still show its icon and reveal its entry.
    if (!info.bundleURL && info.bundleID && info.bundleID->endsWith(QStringLiteral(".desktop"))) {
        std::optional<QString> path;
        if (const auto known = entryPaths.constFind(*info.bundleID); known != entryPaths.constEnd()) {
            path = *known;
        } else {
            path = DesktopApplications(applicationsFolders).pathOf(*info.bundleID);
            // Unwatched, a kept answer could go stale unnoticed.
            if (entryWatch)
                entryPaths.insert(*info.bundleID, path);
        }
        if (path)
            info.bundleURL = QUrl::fromLocalFile(*path);
    }
    return info;
}

std::optional<QImage> WorkspaceService::applicationIcon(std::int32_t pid) const
{
    return context.platform.workspace.applicationIcon(pid);
}

void WorkspaceService::activate(std::int32_t pid)
{
    auto& workspace = context.platform.workspace;
    if (const auto window = firstWindowID(pid)) {
        // Without a serial number the private calls would reach another process, or none.
        const auto [status, process] = context.platform.windowServer.getProcessForPID(pid);
        if (status == 0) {
            if (const auto& setFront = loader.slpsSetFrontProcess())
                setFront(&process, *window, frontProcessOptions);
            postMakeKeyEvents(*window, process);
        }
    }
    const auto application = workspace.runningApplication(pid);
    if (!application)
        return;
    workspace.activate(pid, ActivationOptions {.activateAllWindows = true});
    // Activation alone does not always bring an application forward; opening its bundle again does.
    if (application->bundleURL) {
        workspace.openApplication(*application->bundleURL, OpenConfiguration {.activates = true}, [pid](const std::optional<QString>& error) {
            if (error)
                AppLog::providers().error("NSWorkspace.openApplication fallback failed for pid %d: %{public}s", {pid, *error});
        });
    }
}

void WorkspaceService::open(const QUrl& url)
{
    auto& workspace = context.platform.workspace;
    const QUrl standardized = standardizedFileURL(url);
    const bool isBundle = isBundleURL(standardized);
    if (!isBundle && !isDesktopEntryURL(standardized)) {
        workspace.open(standardized);
        return;
    }
    if (standardized.isLocalFile()) {
        const QString path = standardized.toLocalFile();
        const auto identifier = isBundle ? bundleIdentifier(path) : std::optional(DesktopApplications(applicationsFolders).idOf(path));
        if (identifier) {
            const auto running = workspace.runningApplicationsWithBundleIdentifier(*identifier);
            if (!running.empty()) {
                activate(running.front().pid);
                return;
            }
        }
    }
    workspace.openApplication(standardized, OpenConfiguration {.activates = true}, loggingOpenFailure(standardized.path()));
}

void WorkspaceService::launchApplication(const QUrl& url)
{
    context.platform.workspace.openApplication(url, OpenConfiguration {.activates = true}, loggingOpenFailure(url.path()));
}

void WorkspaceService::reveal(const QUrl& url)
{
    context.platform.workspace.reveal({url});
}

void WorkspaceService::terminate(std::int32_t pid)
{
    context.platform.workspace.terminate(pid);
}

std::optional<std::uint32_t> WorkspaceService::firstWindowID(std::int32_t pid) const
{
    auto& windowServer = context.platform.windowServer;
    const auto onScreen = windowServer.copyWindowList(WindowListOption::onScreenOnly | WindowListOption::excludeDesktopElements, 0);
    if (const auto window = firstNormalWindow(onScreen, pid))
        return window;
    // Minimised windows and those on other Spaces are only in the full list.
    return firstNormalWindow(windowServer.copyWindowList(WindowListOption::all, 0), pid);
}

void WorkspaceService::postMakeKeyEvents(std::uint32_t window, const ProcessSerialNumber& process)
{
    if (!postEventRecordTo) {
        const glassmith::WindowServerBridge bridge(context);
        bridge.loadSkyLight();
        postEventRecordTo = bridge.skyLight().postEventRecordTo;
    }
    const auto& post = *postEventRecordTo;
    if (!post)
        return;
    auto record = glassmith::focusEventRecord(window);
    post(&process, record.data());
    record[0x08] = 0x02;
    post(&process, record.data());
}

} // namespace lumenfly
