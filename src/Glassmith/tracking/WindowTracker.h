#pragma once

#include "Glassmith/WindowEvent.h"
#include "Glassmith/discovery/WindowDiscovery.h"
#include "Glassmith/discovery/WindowEnumerator.h"
#include "Glassmith/discovery/WindowRepository.h"
#include "Glassmith/tracking/AccessibilityEvent.h"
#include "Glassmith/tracking/AccessibilityWatcherManager.h"
#include "Glassmith/tracking/ProcessWatcher.h"
#include "runtime/CancellationToken.h"
#include "runtime/Subject.h"
#include "runtime/Subscription.h"
#include "runtime/TaskGroup.h"

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace glassmith {

// Keeps the repository current while the user works: scans every regular application, follows
// launches, terminations, activations and Space changes, turns accessibility notifications into
// repository changes after a quiet period per key, recovers after the machine wakes, and publishes
// every change as a window event. Events are sent on the thread that made the change.
//
// Its own work runs on one serial lane, so blocking accessibility answers never reach the main
// thread; accessibility events are handled one at a time on "com.glassmith.ax". Made on the main
// thread and held in a shared_ptr: its tasks and callbacks hold it weakly, and destroyed on the
// main thread whoever lets go of it last.
class WindowTracker : public std::enable_shared_from_this<WindowTracker> {
public:
    static constexpr float messagingTimeout = 2.0f;
    static constexpr double debounceInterval = 0.3;
    static constexpr double destroyFirstInterval = 0.05;
    static constexpr double destroyLongestInterval = 0.8;
    static constexpr double destroyBurstGap = 1.5;
    static constexpr double wakeCooldown = 15.0;
    static constexpr double firstWakeProbeDelay = 1.0;
    // How long a pressed close button has to make its window go.
    static constexpr double closeConfirmation = 0.5;
    static constexpr double closeCheckInterval = 0.05;
    static inline const QString axQueueLabel = QStringLiteral("com.glassmith.ax");
    static inline const QString laneLabel = QStringLiteral("com.glassmith.tracker");

    struct DestroyBurstState {
        lumenfly::Seconds lastEventTime {0};
        lumenfly::Seconds currentInterval {destroyFirstInterval};
        std::int64_t eventCount = 0;
    };
    using DestroyBurstTable = std::map<std::int32_t, DestroyBurstState>;
    using Operation = std::function<QCoro::Task<>()>;

    // Starts the process watcher at once; nothing else starts.
    static std::shared_ptr<WindowTracker> create(ModuleContext& context);
    ~WindowTracker();
    WindowTracker(const WindowTracker&) = delete;
    WindowTracker& operator=(const WindowTracker&) = delete;

    // Main thread.
    void startTracking();
    void stopTracking();
    bool isTracking() const { return tracking.load(); }

    QCoro::Task<> performFullScan();
    QCoro::Task<std::vector<CapturedWindow>> trackApplication(lumenfly::RunningApplication application);
    void publish(const ChangeReport& report);
    QCoro::Task<> handleProcessEvent(ProcessEvent event);
    // The process's windows after the previews that had expired were captured again.
    QCoro::Task<std::vector<CapturedWindow>> refreshPreviews(std::int32_t pid);
    QCoro::Task<std::optional<QImage>> capturePreview(std::uint32_t windowID);
    // Done only once the window is gone; a window that stays open (a save sheet, a refusal) fails
    // with windowNotClosed and stays stored.
    QCoro::Task<ActionResult<>> close(CapturedWindow window);
    std::vector<CapturedWindow> windowsForPID(std::int32_t pid) const { return repository->windowsForPID(pid); }

    // Deferred work: operations queued under one key run together, in call order, once the key
    // has been quiet for the interval. Callable from any thread.
    void debounce(const QString& key, lumenfly::Seconds interval, Operation operation);

    void enqueueAccessibilityEvent(std::int32_t pid, const AccessibilityEvent& event);
    void handleAccessibilityEvent(const AccessibilityEvent& event, std::int32_t pid);
    void handleWindowDestroyed(std::int32_t pid);
    // The interval for a window-destroyed event of the process now, and the events of its burst.
    static std::pair<lumenfly::Seconds, std::int64_t> nextDestroyInterval(DestroyBurstTable& table, std::int32_t pid,
        lumenfly::Seconds now);

    QCoro::Task<> discoverNewWindows(lumenfly::RunningApplication application, std::int32_t pid);
    void setMinimized(std::optional<std::uint32_t> windowID, const AXUIElement& element, std::int32_t pid, bool isMinimized);
    void updateTitle(std::optional<std::uint32_t> windowID, const AXUIElement& element, std::int32_t pid, const QString& title);
    void updateGeometry(std::optional<std::uint32_t> windowID, const AXUIElement& element, std::int32_t pid,
        lumenfly::RectF frame, std::optional<bool> isFullscreen);
    void setOwnerHidden(std::int32_t pid, bool isHidden);
    void markInteraction(std::optional<std::uint32_t> windowID, std::int32_t pid);
    QCoro::Task<> reconcileDestroyedWindows(std::int32_t pid);

    void handleWake();
    std::optional<lumenfly::Seconds> wakeCooldownUntil() const;

    ModuleContext& context;
    const std::shared_ptr<WindowRepository> repository;
    lumenfly::Subject<WindowEvent> eventSubject;
    std::atomic<bool> headless = false;
    WindowDiscovery discovery;
    WindowEnumerator enumerator;
    ProcessWatcher processWatcher;

private:
    explicit WindowTracker(ModuleContext& context);

    // A task that a newer one for the same key replaces: cancelled through its source, and
    // recognised by its generation when it ends.
    struct Superseded {
        lumenfly::CancellationSource cancellation;
        std::uint64_t generation = 0;
    };

    // A strong reference for work that may end off the main thread. Letting go of it hands it to
    // main: the tracker's subscriptions end in its destructor and may only end there.
    static std::shared_ptr<WindowTracker> lockForWork(const std::weak_ptr<WindowTracker>& weak);
    lumenfly::Queue& lane() const;
    // Where a caller awaits from: its queue, or main when it runs on none.
    lumenfly::Queue& callerQueue() const;
    // Starts work that ends when its own token or the tracker's group is cancelled.
    void startCancellable(lumenfly::CancellationToken own,
        std::function<QCoro::Task<>(WindowTracker& tracker, lumenfly::CancellationToken cancellation)> work);
    lumenfly::Queue& axQueue() const;
    std::shared_ptr<AccessibilityWatcherManager> currentWatcherManager() const;
    std::shared_ptr<AccessibilityWatcher> currentNotificationCenterWatcher() const;

    // The same work, on the lane, for callers on any queue.
    QCoro::Task<> fullScanOnLane();
    QCoro::Task<std::vector<CapturedWindow>> trackOnLane(lumenfly::RunningApplication application);
    QCoro::Task<> handleProcessEventOnLane(ProcessEvent event);
    QCoro::Task<> runDebounced(QString key, lumenfly::Seconds interval, std::uint64_t generation,
        lumenfly::CancellationToken cancellation);
    // Removes the process's windows and tells subscribers they are gone.
    void removeApplicationAndPublish(std::int32_t pid);
    // Forgets the deferred work and the running discovery of a process that ended.
    void cancelWorkOf(std::int32_t pid);
    // Watches the Notification Center process for the tracking session of that manager.
    void watchNotificationCenter(const std::shared_ptr<AccessibilityWatcherManager>& session);
    void handleNotificationCenterEvent(const AccessibilityEvent& event);
    void installWakeObserver();
    void removeWakeObserver();
    QCoro::Task<> runWakeRecovery(lumenfly::CancellationToken cancellation);
    void clearDeferredWork();
    // Rebuilds every observer after a wake, the notification centre's too.
    void resetAllWatchers();
    bool isStopped(const lumenfly::CancellationToken& cancellation) const;

    std::atomic<bool> tracking = false;
    std::vector<lumenfly::Subscription> subscriptions;
    lumenfly::Subscription wakeObserver;

    // Each table has its own lock; no two are ever held together, nor while calling out.
    mutable std::mutex debouncedLock;
    std::map<QString, Superseded> debouncedTasks;
    std::uint64_t nextGeneration = 1;
    mutable std::mutex pendingLock;
    std::map<QString, std::vector<Operation>> pendingOperations;
    mutable std::mutex inFlightLock;
    std::map<std::int32_t, Superseded> inFlightTracks;
    std::uint64_t nextTrack = 1;
    mutable std::mutex burstLock;
    DestroyBurstTable destroyBurstState;

    // The watchers and the wake state are read on the queues while the main thread changes them.
    mutable std::mutex stateLock;
    std::shared_ptr<AccessibilityWatcherManager> watcherManager;
    std::shared_ptr<AccessibilityWatcher> notificationCenterWatcher;
    lumenfly::Subscription notificationCenterEvents;
    std::optional<lumenfly::Seconds> cooldownUntil;
    std::optional<lumenfly::CancellationSource> wakeRecovery;

    lumenfly::TaskGroup tasks;
};

} // namespace glassmith
