/*
 * Runs the tracking session: it starts and stops the watchers, scans applications, reacts to
 * process events, captures previews and closes windows. Scans and process events hop to one serial
 * queue, the lane, and entry points such as performFullScan bring their caller back to its own
 * queue. Results go into the repository, and the differences go out as window events. Callbacks
 * hold the tracker weakly, and generations and cancellation tokens keep outdated work from storing
 * its results. Each lock guards a small piece of state and is released before the code suspends.
 */
#include "Glassmith/tracking/WindowTracker.h"

#include "Glassmith/discovery/WindowServerBridge.h"
#include "runtime/Awaitables.h"
#include "runtime/Concurrency.h"

#include <set>

namespace glassmith {

using lumenfly::ActivationPolicy;
using lumenfly::CancellationToken;
using lumenfly::Queue;
using lumenfly::RunningApplication;
using lumenfly::Seconds;

namespace {

bool isRegular(const RunningApplication& application)
{
    return application.activationPolicy == ActivationPolicy::regular;
}

int policyNumber(ActivationPolicy policy)
{
    return static_cast<int>(policy);
}

} // namespace

// The callbacks rely on weak_from_this, which is empty until a shared pointer owns the object.
// That is why they are set up in startTracking and not in the constructor.
std::shared_ptr<WindowTracker> WindowTracker::create(ModuleContext& context)
{
    return std::shared_ptr<WindowTracker>(new WindowTracker(context));
}

// discovery is handed repository, so the class must declare repository first: members are
// initialised in the order of their declaration.
WindowTracker::WindowTracker(ModuleContext& context)
    : context(context)
    , repository(std::make_shared<WindowRepository>(context))
    , discovery(context, repository)
    , enumerator(context)
    , processWatcher(context)
{
}

// Releases its fields only: whatever must stop is stopped by stopTracking.
WindowTracker::~WindowTracker() = default;

// Returns a pointer with its own count, whose deleter holds the real reference. When its last copy
// goes away off the main thread, the real reference is posted to the main queue and dropped there,
// so a tracker that dies with it is destroyed on the main thread, where its ProcessWatcher
// belongs.
std::shared_ptr<WindowTracker> WindowTracker::lockForWork(const std::weak_ptr<WindowTracker>& weak)
{
    auto tracker = weak.lock();
    if (!tracker)
        return nullptr;
    // Taken before the pointer is moved into the deleter, which leaves tracker empty.
    WindowTracker* const held = tracker.get();
    Queue& main = held->context.executor.main();
    return std::shared_ptr<WindowTracker>(held, [&main, tracker = std::move(tracker)](WindowTracker*) mutable {
        if (main.isCurrent())
            tracker.reset();
        else
            main.post([last = std::move(tracker)]() mutable { last.reset(); });
    });
}

Queue& WindowTracker::lane() const
{
    return context.executor.serialQueue(laneLabel);
}

// Must be called before the first hop, since afterwards the current queue is the lane. A caller
// that runs on no queue is brought back to the main one.
Queue& WindowTracker::callerQueue() const
{
    Queue* current = context.executor.currentQueue();
    return current ? *current : context.executor.main();
}

// Gives the work one token that follows two others: its own, cancelled when it is superseded, and
// that of the task group. The work need only watch the one it receives.
void WindowTracker::startCancellable(CancellationToken own,
    std::function<QCoro::Task<>(WindowTracker& tracker, CancellationToken cancellation)> work)
{
    tasks.start([weak = weak_from_this(), own, work = std::move(work)](CancellationToken group) -> QCoro::Task<> {
        const auto tracker = lockForWork(weak);
        if (!tracker)
            co_return;
        // Shared with both callbacks, so the source still exists if one of them runs while this
        // coroutine is finishing.
        auto source = std::make_shared<lumenfly::CancellationSource>();
        const auto byOwn = own.onCancel([source] { source->cancel(); });
        const auto byGroup = group.onCancel([source] { source->cancel(); });
        auto running = work(*tracker, source->token());
        co_await std::move(running);
    });
}

Queue& WindowTracker::axQueue() const
{
    return context.executor.serialQueue(axQueueLabel);
}

// Hands out a copy made under the lock, so a caller can go on using the manager while stopTracking
// swaps the member out.
std::shared_ptr<AccessibilityWatcherManager> WindowTracker::currentWatcherManager() const
{
    std::lock_guard lock(stateLock);
    return watcherManager;
}

std::shared_ptr<AccessibilityWatcher> WindowTracker::currentNotificationCenterWatcher() const
{
    std::lock_guard lock(stateLock);
    return notificationCenterWatcher;
}

void WindowTracker::startTracking()
{
    // Test and set in one step: of two calls at once, only one goes on.
    if (tracking.exchange(true))
        return;
    context.logger.info(QStringLiteral("Starting window tracking"));
    auto& accessibility = context.platform.accessibility;
    // Set on the system-wide element, the timeout holds for the accessibility messages of the
    // whole process and so limits how long a hung application can hold up the lane.
    AXUIElement::systemWide(accessibility).setMessagingTimeout(messagingTimeout);

    const std::weak_ptr<WindowTracker> weak = weak_from_this();
    // The subscription is stored in the tracker, so a strong capture would keep the tracker alive
    // through its own member.
    subscriptions.push_back(processWatcher.events().subscribe([weak](const ProcessEvent& event) {
        const auto tracker = weak.lock();
        if (!tracker)
            return;
        tracker->tasks.start([weak, event](CancellationToken) -> QCoro::Task<> {
            if (auto tracker = weak.lock()) {
                auto handling = tracker->handleProcessEvent(event);
                co_await std::move(handling);
            }
        });
    }));

    auto manager = std::make_shared<AccessibilityWatcherManager>(context);
    {
        std::lock_guard lock(stateLock);
        watcherManager = manager;
    }
    // Subscribed before the first watcher is added, so early events are not missed.
    subscriptions.push_back(manager->events().subscribe([weak](const AccessibilityWatcherManager::ProcessEvent& event) {
        if (auto tracker = lockForWork(weak))
            tracker->enqueueAccessibilityEvent(event.first, event.second);
    }));

    const auto applications = processWatcher.runningRegularApplications();
    context.logger.debug(QStringLiteral("Found running applications"), QStringLiteral("count=%1").arg(applications.size()));
    for (const auto& application : applications)
        repository->registerPID(application.pid);
    installWakeObserver();

    // Registering for an application's notifications waits on it, so the watchers are made on the
    // lane: a hung application must not freeze the main thread.
    tasks.start([weak, manager, applications, &executor = context.executor](CancellationToken) -> QCoro::Task<> {
        const auto tracker = lockForWork(weak);
        if (!tracker)
            co_return;
        co_await lumenfly::onQueue(executor, tracker->lane());
        for (const auto& application : applications) {
            // The manager's identity stands for this run of tracking. After a stop, or a stop and
            // a new start, the pointers differ and this loop must add no more watchers.
            if (tracker->currentWatcherManager() != manager)
                co_return;
            manager->addWatcher(application.pid);
        }
        // Watchers come before the scan: a window that opens while the scan runs is then reported
        // by its watcher instead of falling between the two.
        tracker->watchNotificationCenter(manager);
        auto scan = tracker->fullScanOnLane();
        co_await std::move(scan);
    });
}

void WindowTracker::stopTracking()
{
    if (!tracking.exchange(false))
        return;
    context.logger.info(QStringLiteral("Stopping window tracking"));
    std::shared_ptr<AccessibilityWatcherManager> manager;
    std::shared_ptr<AccessibilityWatcher> notificationCenter;
    lumenfly::Subscription notificationCenterSink;
    {
        std::lock_guard lock(stateLock);
        if (wakeRecovery)
            wakeRecovery->cancel();
        wakeRecovery.reset();
        cooldownUntil.reset();
        // Moved out under the lock and stopped after it, because event handlers take stateLock
        // too.
        manager = std::exchange(watcherManager, nullptr);
        notificationCenter = std::exchange(notificationCenterWatcher, nullptr);
        notificationCenterSink = std::move(notificationCenterEvents);
    }
    // The sources of events are cut off first and the deferred work is cleared last; the other way
    // round, a late event could file new work after the clearing.
    subscriptions.clear();
    if (manager)
        manager->removeAllWatchers();
    if (notificationCenter)
        notificationCenter->stop();
    removeWakeObserver();
    clearDeferredWork();
}

void WindowTracker::clearDeferredWork()
{
    std::map<QString, Superseded> taken;
    {
        std::lock_guard lock(debouncedLock);
        // The entries are taken out under the lock and cancelled without it, since cancelling runs
        // the callbacks registered on the tokens.
        taken = std::exchange(debouncedTasks, {});
    }
    for (auto& [key, entry] : taken)
        entry.cancellation.cancel();
    {
        std::lock_guard lock(pendingLock);
        // A task already past its last check then finds no list under its key and has nothing to
        // run.
        pendingOperations.clear();
    }
    std::lock_guard lock(burstLock);
    destroyBurstState.clear();
}

QCoro::Task<> WindowTracker::performFullScan()
{
    Queue& home = callerQueue();
    co_await lumenfly::onQueue(context.executor, lane());
    auto scan = fullScanOnLane();
    co_await std::move(scan);
    co_await lumenfly::onQueue(context.executor, home);
}

// Tracks the regular applications one after another, then purges invalid windows, then drops
// processes that have ended. The purge comes after all tracking, so it works on the freshly merged
// sets.
QCoro::Task<> WindowTracker::fullScanOnLane()
{
    context.logger.info(QStringLiteral("Performing full window scan"));
    const Seconds start = context.executor.clock().continuous();
    const auto applications = processWatcher.runningRegularApplications();
    std::set<std::int32_t> scanned;
    for (const auto& application : applications) {
        auto track = trackOnLane(application);
        co_await std::move(track);
        scanned.insert(application.pid);
    }
    for (auto pid : scanned) {
        // The closure holds its own reference to the repository and does not need the tracker.
        auto purge = lumenfly::runOn(context.executor, context.executor.blockingPool(),
            [repository = repository, pid] { return repository->purgeInvalidWindows(pid); });
        co_await std::move(purge);
    }
    // A process that ended unnoticed must not keep windows nobody will ever remove.
    for (auto pid : repository->storedPIDs()) {
        if (!context.platform.workspace.runningApplication(pid))
            removeApplicationAndPublish(pid);
    }
    const double milliseconds = (context.executor.clock().continuous() - start).count() * 1000;
    context.logger.info(QStringLiteral("Full scan complete"),
        QStringLiteral("duration=%1ms, apps=%2").arg(QString::asprintf("%.1f", milliseconds)).arg(applications.size()));
}

QCoro::Task<std::vector<CapturedWindow>> WindowTracker::trackApplication(RunningApplication application)
{
    Queue& home = callerQueue();
    co_await lumenfly::onQueue(context.executor, lane());
    auto track = trackOnLane(std::move(application));
    auto windows = co_await std::move(track);
    co_await lumenfly::onQueue(context.executor, home);
    co_return windows;
}

// Returns an empty list for an ignored, ended or no longer regular process and for a superseded
// track, so an empty result does not prove that the application has no windows. Only the path to
// the end merges and publishes.
QCoro::Task<std::vector<CapturedWindow>> WindowTracker::trackOnLane(RunningApplication snapshot)
{
    const std::int32_t pid = snapshot.pid;
    if (repository->ignoredPIDs().contains(pid))
        co_return std::vector<CapturedWindow>();
    // The policy as it is now: an application can stop being regular without telling anyone.
    const auto application = context.platform.workspace.runningApplication(pid);
    if (!application)
        co_return std::vector<CapturedWindow>();
    const QString name = application->localizedName.value_or(QStringLiteral("Unknown"));
    if (!isRegular(*application)) {
        // Purges only when something is stored, so repeated scans of such an application do not
        // log and purge again.
        if (!repository->windowsForPID(pid).empty()) {
            context.logger.debug(QStringLiteral("App no longer .regular, purging"),
                QStringLiteral("pid=%1, name=%2, policy=%3").arg(QString::number(pid), name,
                    QString::number(policyNumber(application->activationPolicy))));
            removeApplicationAndPublish(pid);
        }
        co_return std::vector<CapturedWindow>();
    }

    lumenfly::CancellationSource cancellation;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(inFlightLock);
        auto& entry = inFlightTracks[pid];
        // Tracks of one process can overlap even on a serial lane, because the first may be
        // suspended in its discovery when the second begins. The newer one wins and cancels the
        // older here.
        entry.cancellation.cancel();
        entry.cancellation = cancellation;
        generation = entry.generation = nextTrack++;
    }
    context.logger.debug(QStringLiteral("Tracking application"), QStringLiteral("pid=%1, name=%2, policy=0").arg(QString::number(pid), name));
    const CancellationToken token = cancellation.token();
    auto discovering = discovery.discoverAll(*application, token);
    auto windows = co_await std::move(discovering);
    {
        std::lock_guard lock(inFlightLock);
        const auto entry = inFlightTracks.find(pid);
        // If track 5 was replaced by track 6 during the discovery, the entry carries 6 and must
        // stay, so that track 6 can still be cancelled.
        if (entry != inFlightTracks.end() && entry->second.generation == generation)
            inFlightTracks.erase(entry);
    }
    // Superseded by a newer track, or the process ended meanwhile.
    if (token.isCancelled() || tasks.token().isCancelled())
        co_return std::vector<CapturedWindow>();
    // Reached only when neither token is cancelled, so a slow older discovery cannot overwrite
    // what a newer one found.
    publish(repository->merge(pid, WindowSet(windows)));
    context.logger.info(QStringLiteral("Application tracked"),
        QStringLiteral("pid=%1, name=%2, windows=%3").arg(QString::number(pid), name, QString::number(windows.size())));
    co_return windows;
}

// Sends one event per window: first the new ones, then the removed, then the changed. When one
// window takes the place of another, subscribers hear of the new one before the old one goes.
void WindowTracker::publish(const ChangeReport& report)
{
    report.added.forEach([this](const CapturedWindow& window) { eventSubject.send({WindowEvent::WindowAppeared {window}}); });
    for (auto windowID : report.removed)
        eventSubject.send({WindowEvent::WindowDisappeared {windowID}});
    report.modified.forEach([this](const CapturedWindow& window) { eventSubject.send({WindowEvent::WindowChanged {window}}); });
}

void WindowTracker::removeApplicationAndPublish(std::int32_t pid)
{
    // Read before the removal, which leaves nothing to name in the events.
    const auto windows = repository->windowsForPID(pid);
    repository->removeApplication(pid);
    for (const auto& window : windows)
        eventSubject.send({WindowEvent::WindowDisappeared {window.id}});
}

// Ends what is under way for a process in three places: its running track, its debounce waits and
// the operations filed for them. Keys without a process number, such as "space-change", do not
// match the suffix and stay.
void WindowTracker::cancelWorkOf(std::int32_t pid)
{
    {
        std::lock_guard lock(inFlightLock);
        if (const auto entry = inFlightTracks.find(pid); entry != inFlightTracks.end()) {
            entry->second.cancellation.cancel();
            inFlightTracks.erase(entry);
        }
    }
    // Every key that names a process ends in "-<pid>".
    const QString suffix = QLatin1Char('-') + QString::number(pid);
    // Sources are collected under the lock and cancelled after it is released.
    std::vector<lumenfly::CancellationSource> cancelled;
    {
        std::lock_guard lock(debouncedLock);
        std::erase_if(debouncedTasks, [&](const auto& entry) {
            if (!entry.first.endsWith(suffix))
                return false;
            cancelled.push_back(entry.second.cancellation);
            return true;
        });
    }
    for (auto& cancellation : cancelled)
        cancellation.cancel();
    std::lock_guard lock(pendingLock);
    // Cancelling the waits is not enough. Operations left here would be run by the next task under
    // the same key, for instance after the system has given the number to a new process.
    std::erase_if(pendingOperations, [&](const auto& entry) { return entry.first.endsWith(suffix); });
}

QCoro::Task<> WindowTracker::handleProcessEvent(ProcessEvent event)
{
    Queue& home = callerQueue();
    co_await lumenfly::onQueue(context.executor, lane());
    auto handling = handleProcessEventOnLane(std::move(event));
    co_await std::move(handling);
    co_await lumenfly::onQueue(context.executor, home);
}

QCoro::Task<> WindowTracker::handleProcessEventOnLane(ProcessEvent event)
{
    const std::weak_ptr<WindowTracker> weak = weak_from_this();
    const QString refreshKey = QStringLiteral("refresh-") + QString::number(event.pid);
    // The snapshot only says which process to track; trackOnLane asks the workspace again for its
    // present state when the wait is over.
    auto trackLater = [weak](RunningApplication application) -> Operation {
        return [weak, application]() -> QCoro::Task<> {
            if (auto tracker = weak.lock()) {
                auto track = tracker->trackApplication(application);
                co_await std::move(track);
            }
        };
    };
    switch (event.kind) {
    case ProcessEvent::Kind::applicationWillLaunch:
    case ProcessEvent::Kind::applicationDeactivated:
        break;
    case ProcessEvent::Kind::applicationLaunched:
        if (!event.application)
            break;
        repository->registerPID(event.pid);
        if (const auto manager = currentWatcherManager())
            manager->addWatcher(event.pid);
        debounce(refreshKey, Seconds(debounceInterval), trackLater(*event.application));
        break;
    case ProcessEvent::Kind::applicationTerminated:
        // The order keeps an ended process from coming back: its watcher goes first, so no new
        // events arrive, then its pending work is cancelled, and its windows are removed last.
        if (const auto manager = currentWatcherManager())
            manager->removeWatcher(event.pid);
        {
            std::lock_guard lock(burstLock);
            // Forgotten so that a later process with the same number starts at the first interval.
            destroyBurstState.erase(event.pid);
        }
        cancelWorkOf(event.pid);
        removeApplicationAndPublish(event.pid);
        break;
    case ProcessEvent::Kind::applicationActivated:
        // Uses the key of the launch, so an activation right after it restarts the same wait.
        if (event.application)
            debounce(refreshKey, Seconds(debounceInterval), trackLater(*event.application));
        break;
    case ProcessEvent::Kind::spaceChanged:
        // One key for all processes, because a change of space calls for a full scan.
        debounce(QStringLiteral("space-change"), Seconds(debounceInterval), [weak]() -> QCoro::Task<> {
            if (auto tracker = weak.lock()) {
                auto scan = tracker->performFullScan();
                co_await std::move(scan);
            }
        });
        break;
    }
    co_return;
}

QCoro::Task<std::vector<CapturedWindow>> WindowTracker::refreshPreviews(std::int32_t pid)
{
    Queue& home = callerQueue();
    co_await lumenfly::onQueue(context.executor, lane());
    const auto windows = repository->windowsForPID(pid);
    const auto fresh = repository->freshPreviewIDs(pid);
    for (const auto& window : windows) {
        // Windows with a fresh preview are skipped. The loop does not suspend, so it keeps the
        // lane until the last capture is done.
        if (fresh.contains(window.id))
            continue;
        auto image = discovery.screenshotService.capture(window.id);
        if (!image)
            continue;
        repository->storePreview(*image, window.id);
        eventSubject.send({WindowEvent::PreviewCaptured {window.id, *image}});
    }
    // Read again, because the first list was taken before the new previews were stored.
    auto refreshed = repository->windowsForPID(pid);
    co_await lumenfly::onQueue(context.executor, home);
    co_return refreshed;
}

QCoro::Task<std::optional<QImage>> WindowTracker::capturePreview(std::uint32_t windowID)
{
    // Captures whether or not a fresh preview is stored, unlike refreshPreviews, but takes its
    // turn on the same lane.
    auto capturing = lumenfly::runOn(context.executor, lane(), [this, windowID] { return discovery.screenshotService.capture(windowID); });
    auto image = co_await std::move(capturing);
    if (!image)
        co_return std::nullopt;
    repository->storePreview(*image, windowID);
    eventSubject.send({WindowEvent::PreviewCaptured {windowID, *image}});
    co_return *image;
}

// Presses the close button and then waits for proof that the window is gone. A failed press is
// returned as it is; the window is suppressed and reported as gone only after the proof.
QCoro::Task<ActionResult<>> WindowTracker::close(CapturedWindow window)
{
    auto pressing = window.close(context);
    const auto pressed = co_await std::move(pressing);
    if (!pressed)
        co_return pressed;
    // The press only asks: a save sheet or the application itself may keep the window open.
    const WindowServerBridge bridge(context);
    // Either sign is enough: the window server no longer lists the window, or the element answers
    // without an owner. A failed read of the owner proves nothing and counts as still open. The
    // captures by reference hold because this frame waits for the probe.
    auto isGone = [&] {
        const auto listed = bridge.cgWindowDescriptors(window.ownerPID);
        const bool isListed = std::ranges::any_of(listed, [&](const CGWindowDescriptor& entry) { return entry.windowID == window.id; });
        const auto owner = window.axElement.pid();
        return !isListed || (owner && !*owner);
    };
    // The number of pauses, rounded down. With a confirmation time of 1 and an interval of 0.25 it
    // is 4: the window is checked five times, for check 0 to 4, with a pause between checks, and
    // the last failure returns without another pause.
    const auto checks = int(closeConfirmation / closeCheckInterval);
    for (int check = 0;; ++check) {
        auto probe = lumenfly::runOn(context.executor, context.executor.blockingPool(), isGone);
        if (co_await std::move(probe))
            break;
        if (check == checks)
            co_return std::unexpected(WindowActionError(WindowManipulationError::windowNotClosed));
        auto pause = lumenfly::sleepFor(context.executor, Seconds(closeCheckInterval), tasks.token());
        // A wait cut short leaves the closing unconfirmed, so it is reported like a window that
        // stayed open.
        if (!co_await std::move(pause))
            co_return std::unexpected(WindowActionError(WindowManipulationError::windowNotClosed));
    }
    // Recorded before subscribers hear of the loss. handleAccessibilityEvent clears the
    // suppressions of the process when it next reports a new window.
    repository->suppressWindow(window.id, window.ownerPID);
    eventSubject.send({WindowEvent::WindowDisappeared {window.id}});
    co_return ActionResult<> {};
}

} // namespace glassmith
