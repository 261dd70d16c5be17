#pragma once

#include "Glassmith/badges/AppWindowState.h"
#include "Glassmith/badges/DockBadgeStore.h"
#include "Glassmith/discovery/SystemPermissions.h"
#include "Glassmith/tracking/WindowTracker.h"
#include "runtime/Observable.h"
#include "runtime/Subscription.h"
#include "runtime/TaskGroup.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace glassmith {

// The window module as its clients see it: starts and stops tracking, answers window queries
// newest first, hands out the window and process events, closes windows and quits applications,
// keeps the application lists and per-application states current, and reads Dock badges (or,
// without a Dock, the launcher entries' counts).
// Lives on the main thread and is held in a shared_ptr: its callbacks and tasks hold it weakly.
class Glassmith : public std::enable_shared_from_this<Glassmith> {
public:
    static constexpr double launchTimeout = 30.0;
    static constexpr double quitPollInterval = 0.2;
    static constexpr double badgePollInterval = 1.0;
    static constexpr double wakeProbeBudget = 15.0;
    static inline const QString badgeQueueLabel = QStringLiteral("com.glassmith.badge");

    using LogHandler = std::function<void(const QString& level, const QString& message, const std::optional<QString>& context)>;

    // Creates the tracker, whose process watcher observes from now on; tracking does not start.
    static std::shared_ptr<Glassmith> create(ModuleContext& context);
    ~Glassmith();
    Glassmith(const Glassmith&) = delete;
    Glassmith& operator=(const Glassmith&) = delete;

    bool isLoggingEnabled() const { return context.logger.isEnabled(); }
    void setLoggingEnabled(bool isEnabled) { context.logger.setEnabled(isEnabled); }
    // Lines then go to the handler, with the level as "DEBUG", "INFO", "WARN" or "ERROR".
    void setLogHandler(std::optional<LogHandler> handler);
    // Every assignment reaches the module-wide flag, the tracker and its screenshot service.
    void setHeadless(bool isHeadless);
    double previewCacheDuration() const { return tracker->repository->previewCacheDuration(); }
    void setPreviewCacheDuration(double seconds) { tracker->repository->setPreviewCacheDuration(seconds); }
    std::set<std::int32_t> ignoredPIDs() const { return tracker->repository->ignoredPIDs(); }
    void setIgnoredPIDs(std::set<std::int32_t> pids) { tracker->repository->setIgnoredPIDs(std::move(pids)); }

    // Sent on the thread that made the change.
    lumenfly::Subject<WindowEvent>& windowEvents() { return tracker->eventSubject; }
    lumenfly::Subject<ProcessEvent>& processEvents() { return tracker->processWatcher.events(); }
    const PermissionState& permissionState() const { return permissions.currentState.get(); }

    void start();
    void stop();

    // Copies of the stored windows, newest interaction first.
    std::vector<CapturedWindow> allWindows() const;
    std::vector<CapturedWindow> windowsForPID(std::int32_t pid) const;
    std::vector<CapturedWindow> windowsForApplication(const lumenfly::RunningApplication& application) const;
    std::vector<CapturedWindow> windowsForBundleID(const QString& bundleID) const;
    std::optional<CapturedWindow> windowWithID(std::uint32_t windowID) const;

    // Done once the window is gone; it then leaves the repository until the process's
    // suppressions are cleared.
    QCoro::Task<ActionResult<>> close(CapturedWindow window);
    // Returns at once; the wait for the application to end runs in a task of its own.
    void quitApplication(const CapturedWindow& window, bool force, double timeout);
    QCoro::Task<> performFullScan();
    QCoro::Task<std::vector<CapturedWindow>> refreshPreviews(lumenfly::RunningApplication application);

    // Made on the first request.
    AppWindowState& appState(std::int32_t pid);
    AppWindowState& appState(const lumenfly::RunningApplication& application) { return appState(application.pid); }

    void refreshBadge(std::int32_t pid);
    void refreshAllBadges();
    void startBadgePolling();
    void stopBadgePolling();
    void pollBadges();
    bool isBadgePolling() const { return badgePollTimer.has_value(); }

    lumenfly::Observable<bool> headless {false};
    lumenfly::Observable<std::optional<lumenfly::RunningApplication>> frontmostApplication;
    lumenfly::Observable<std::vector<lumenfly::RunningApplication>> trackedApplications;
    lumenfly::Observable<std::vector<lumenfly::RunningApplication>> launchingApplications;

    ModuleContext& context;
    const std::shared_ptr<WindowTracker> tracker;
    const std::shared_ptr<DockBadgeStore> badgeStore;

private:
    explicit Glassmith(ModuleContext& context);
    void subscribe();

    void handleProcessEvent(const ProcessEvent& event);
    void handleWindowEvent(const WindowEvent& event);
    void handleLauncherEntry(const lumenfly::LauncherEntryUpdate& update);
    void handleWake();
    void scheduleLaunchTimeout(std::int32_t pid);
    void cancelLaunchTimeout(std::int32_t pid);
    void noteApplicationChange(std::int32_t pid);
    void noteWindowByID(std::uint32_t windowID);
    QCoro::Task<> runWakeRecovery(lumenfly::CancellationToken cancellation);
    void cleanUpAfterQuit(std::int32_t pid);
    void applyHeadless();
    void removeFromLists(std::int32_t pid);
    void bumpStates(const std::set<std::int32_t>& pids, bool isBadgeChange);
    lumenfly::Queue& badgeQueue() const;
    // Schedules the next poll tick.
    void armBadgePoll();

    SystemPermissions permissions;
    std::vector<lumenfly::Subscription> cancellables;
    std::map<std::int32_t, std::unique_ptr<AppWindowState>> appStates;
    std::optional<lumenfly::WorkItem> badgePollTimer;
    bool badgeRefreshInFlight = false;
    std::optional<lumenfly::WorkItem> wakeCooldownWork;
    std::map<std::int32_t, lumenfly::WorkItem> launchTimeoutWork;
    lumenfly::TaskGroup tasks;
};

} // namespace glassmith
