/*
 * Turns accessibility events into edits of the stored windows and into events for the tracker's
 * subscribers. An event is read on the accessibility queue and, in most cases, becomes an
 * operation filed under a key such as "title-412". debounce restarts that key's wait with each
 * call, and runDebounced later runs everything filed under it, in order. The operations change the
 * repository and pass its report to publish. Waits and operations sit in two maps with a lock
 * each, and the two locks are taken one after the other, not nested.
 */
#include "Glassmith/discovery/Describe.h"
#include "Glassmith/tracking/WindowTracker.h"
#include "runtime/Awaitables.h"
#include "runtime/Concurrency.h"

#include <algorithm>

namespace glassmith {

using lumenfly::CancellationToken;
using lumenfly::RunningApplication;
using lumenfly::Seconds;
using Kind = AccessibilityEvent::Kind;

namespace {

// "0.3 seconds".
QString durationText(Seconds duration)
{
    return QString::asprintf("%.1f seconds", duration.count());
}

// Prefix "geometry-" and pid 412 give "geometry-412". The prefix must end in a hyphen, because
// cancelWorkOf finds the keys of a process by the suffix "-412"; the hyphen also keeps pid 12 from
// matching this key.
QString processKey(const char* prefix, std::int32_t pid)
{
    return QLatin1String(prefix) + QString::number(pid);
}

// The stored member an event names: by number when it has one that is stored, else by element.
const CapturedWindow* findStored(const WindowSet& windows, std::optional<std::uint32_t> windowID, const AXUIElement& element)
{
    // A number that is not stored is no failure: the search goes on by element.
    if (windowID) {
        if (const auto* byNumber = windows.first(*windowID))
            return byNumber;
    }
    const CapturedWindow* byElement = nullptr;
    // The loop visits the whole set, so the test on byElement is what makes the first match win.
    // The result points at a member, so a caller must copy it before changing the set.
    windows.forEach([&](const CapturedWindow& window) {
        if (!byElement && window.axElement == element)
            byElement = &window;
    });
    return byElement;
}

// Replaces the member the event names with a changed copy; nothing when none is found.
void replaceStored(WindowSet& windows, std::optional<std::uint32_t> windowID, const AXUIElement& element,
    const std::function<void(CapturedWindow&)>& change)
{
    const auto* found = findStored(windows, windowID, element);
    if (!found)
        return;
    // Copied first, because removeID below takes away the member that found points to.
    CapturedWindow copy = *found;
    change(copy);
    // The id is read from the changed copy, so a change must leave id alone; otherwise the old
    // member would stay beside the new one.
    windows.removeID(copy.id);
    windows.insert(copy);
}

// Folds a failed read and an element without a number into one empty result. findStored then falls
// back on the element, while markInteraction gives up.
std::optional<std::uint32_t> windowNumber(const AXUIElement& element)
{
    const auto number = element.windowID();
    return number ? *number : std::nullopt;
}

} // namespace

// Calls with one key share a wait but keep their own operations. Three calls within the interval
// leave one live task and a list of three operations, which that task runs in order of arrival.
void WindowTracker::debounce(const QString& key, Seconds interval, Operation operation)
{
    {
        // The operation is filed before the old wait is cancelled. If the old task is already past
        // its last check, either that task or the new one picks the operation up, so it is not
        // lost.
        std::lock_guard lock(pendingLock);
        pendingOperations[key].push_back(std::move(operation));
    }
    std::lock_guard lock(debouncedLock);
    auto& entry = debouncedTasks[key];
    // For a new key the entry was only just created, and this cancels no task.
    entry.cancellation.cancel();
    entry.cancellation = lumenfly::CancellationSource();
    // The generation tells this call's entry from a later one under the same key, so a task that
    // finishes late can recognise that the entry is no longer its own.
    entry.generation = nextGeneration++;
    const CancellationToken token = entry.cancellation.token();
    const std::uint64_t generation = entry.generation;
    startCancellable(token, [key, interval, generation](WindowTracker& tracker, CancellationToken cancellation) {
        return tracker.runDebounced(key, interval, generation, cancellation);
    });
}

// Key and token are taken by value because the coroutine outlives the call that started it.
QCoro::Task<> WindowTracker::runDebounced(QString key, Seconds interval, std::uint64_t generation, CancellationToken cancellation)
{
    co_await lumenfly::onQueue(context.executor, lane());
    auto wait = lumenfly::sleepFor(context.executor, interval, cancellation);
    // The token is tested as well as the result of the sleep, since a newer event may cancel
    // between the end of the sleep and this line.
    if (!co_await std::move(wait) || cancellation.isCancelled())
        co_return;
    // Events already waiting on the accessibility queue go first; one for this key cancels us.
    auto pass = lumenfly::runOn(context.executor, axQueue(), [] { return true; });
    co_await std::move(pass);
    if (cancellation.isCancelled())
        co_return;
    std::vector<Operation> batch;
    {
        // Taking the list is the point of no return: the operations now belong to this task, and
        // an event that arrives from here on starts a new list under the key.
        std::lock_guard lock(pendingLock);
        if (const auto found = pendingOperations.find(key); found != pendingOperations.end()) {
            batch = std::move(found->second);
            pendingOperations.erase(found);
        }
    }
    {
        std::lock_guard lock(debouncedLock);
        // If generation 8 has replaced our 7 since the last check, its entry must stay, or nothing
        // could cancel that newer wait.
        if (const auto found = debouncedTasks.find(key); found != debouncedTasks.end() && found->second.generation == generation)
            debouncedTasks.erase(found);
    }
    // The batch stays in this frame until the end, which the operations need: a coroutine lambda
    // reads its captures from the closure even after it has been suspended. No lock is held here,
    // so an operation may call debounce itself. Once begun, the batch runs through without looking
    // at the token.
    for (auto& operation : batch) {
        auto step = operation();
        co_await std::move(step);
    }
}

void WindowTracker::enqueueAccessibilityEvent(std::int32_t pid, const AccessibilityEvent& event)
{
    // The queue is serial, so events are handled one by one in the order posted. The closure may
    // end up holding the last reference away from the main thread, hence lockForWork.
    axQueue().post([weak = weak_from_this(), pid, event] {
        if (auto tracker = lockForWork(weak))
            tracker->handleAccessibilityEvent(event, pid);
    });
}

void WindowTracker::handleAccessibilityEvent(const AccessibilityEvent& event, std::int32_t pid)
{
    const auto application = context.platform.workspace.runningApplication(pid);
    if (!application)
        return;
    // During the cooldown these four kinds are dropped, because the full scan that ends the
    // recovery reads the windows afresh. Destruction, focus, title, minimizing and hiding still
    // pass. The comparison must use the continuous clock, as handleWake set the limit with it.
    if (const auto until = wakeCooldownUntil(); until && context.executor.clock().continuous() < *until) {
        switch (event.kind) {
        case Kind::windowCreated:
        case Kind::windowMoved:
        case Kind::windowResized:
        case Kind::applicationRevealed:
            context.logger.debug(QStringLiteral("Suppressing AX event during wake cooldown"),
                QStringLiteral("pid=%1, event=%2").arg(QString::number(pid), event.description()));
            return;
        default:
            break;
        }
    }

    const std::weak_ptr<WindowTracker> weak = weak_from_this();
    const Seconds interval(debounceInterval);
    // Runs the change later if the tracker still exists.
    auto later = [weak](std::function<void(WindowTracker&)> change) -> Operation {
        // The tracker is locked when the change runs, not when it is wrapped, so a waiting change
        // does not keep the tracker alive. The coroutine form only makes a plain change fit
        // Operation.
        return [weak, change = std::move(change)]() -> QCoro::Task<> {
            if (auto tracker = weak.lock())
                change(*tracker);
            co_return;
        };
    };
    const AXUIElement element = event.element.value_or(AXUIElement());
    switch (event.kind) {
    case Kind::windowCreated:
        // Done at once and not in the delayed step, so it has happened before the discovery below
        // looks for windows.
        repository->clearSuppressions(pid);
        // Launch and activation use the same key in handleProcessEventOnLane. A launch followed at
        // once by its first window thus ends in one batch that holds both the full track and this
        // discovery.
        debounce(processKey("refresh-", pid), interval, [weak, application = *application, pid]() -> QCoro::Task<> {
            if (auto tracker = weak.lock()) {
                auto discovering = tracker->discoverNewWindows(application, pid);
                co_await std::move(discovering);
            }
        });
        break;
    case Kind::windowDestroyed:
        handleWindowDestroyed(pid);
        break;
    case Kind::windowMinimized:
    case Kind::windowRestored: {
        const bool isMinimized = event.kind == Kind::windowMinimized;
        // Read now, while the event is handled, so the delayed change can work from stored values.
        const auto number = windowNumber(element);
        // Each direction has its own key, so a restore does not restart the wait of a minimize.
        debounce(processKey(isMinimized ? "window-minimized-" : "window-restored-", pid), interval,
            later([number, element, pid, isMinimized](WindowTracker& tracker) { tracker.setMinimized(number, element, pid, isMinimized); }));
        break;
    }
    case Kind::windowFocused:
    case Kind::mainWindowChanged:
        markInteraction(windowNumber(element), pid);
        break;
    case Kind::windowMoved:
    case Kind::windowResized: {
        const auto number = windowNumber(element);
        const auto position = element.position();
        const auto size = element.size();
        // Each read has two layers: the outer one says whether it worked, the inner one whether
        // there was a value. Without both position and size there is no frame to store, and the
        // event is dropped.
        if (!position || !*position || !size || !*size)
            break;
        const auto fullScreenRead = element.isFullScreen();
        // A failed read stays empty, and updateGeometry then keeps the stored flag. A read that
        // worked but brought no value counts as false.
        const std::optional<bool> isFullscreen = fullScreenRead ? std::optional<bool>(fullScreenRead->value_or(false)) : std::nullopt;
        const lumenfly::RectF frame {**position, **size};
        // Moves and resizes share a key. Each operation carries a whole frame and they run in
        // order, so the last frame is the one that stands.
        debounce(processKey("geometry-", pid), interval,
            later([number, element, pid, frame, isFullscreen](WindowTracker& tracker) {
                tracker.updateGeometry(number, element, pid, frame, isFullscreen);
            }));
        break;
    }
    case Kind::titleChanged: {
        const auto number = windowNumber(element);
        const auto role = element.role();
        const auto title = element.title();
        // Other elements in an application change their titles too; only a window's own title may
        // reach the stored window.
        if (!role || !*role || **role != QLatin1String("AXWindow") || !title || !*title)
            break;
        debounce(processKey("title-", pid), interval,
            later([number, element, pid, title = **title](WindowTracker& tracker) { tracker.updateTitle(number, element, pid, title); }));
        break;
    }
    case Kind::applicationHidden:
    case Kind::applicationRevealed: {
        const bool isHidden = event.kind == Kind::applicationHidden;
        debounce(processKey(isHidden ? "app-hidden-" : "app-revealed-", pid), interval,
            later([pid, isHidden](WindowTracker& tracker) { tracker.setOwnerHidden(pid, isHidden); }));
        break;
    }
    }
}

void WindowTracker::handleWindowDestroyed(std::int32_t pid)
{
    std::pair<Seconds, std::int64_t> next;
    {
        // The lock covers the table only and is released before debounce takes its own locks.
        std::lock_guard lock(burstLock);
        next = nextDestroyInterval(destroyBurstState, pid, context.executor.clock().continuous());
    }
    const auto [interval, count] = next;
    if (count > 2) {
        context.logger.debug(QStringLiteral("Destroy burst tapering"),
            QStringLiteral("pid=%1, interval=%2, events=%3").arg(QString::number(pid), durationText(interval), QString::number(count)));
    }
    // The event's element is not passed on: reconcileDestroyedWindows asks every stored window of
    // the process instead, so one run can settle a whole burst. The locked pointer is held across
    // the await and keeps the tracker alive meanwhile.
    debounce(processKey("window-destroyed-", pid), interval, [weak = weak_from_this(), pid]() -> QCoro::Task<> {
        if (auto tracker = weak.lock()) {
            auto reconciling = tracker->reconcileDestroyedWindows(pid);
            co_await std::move(reconciling);
        }
    });
}

// Lengthens the wait while destructions keep coming. With a first interval f, events in close
// succession give f, 2f, 4f and so on up to destroyLongestInterval, with counts 1, 2, 3. A pause
// longer than destroyBurstGap starts again at f with count 1.
std::pair<Seconds, std::int64_t> WindowTracker::nextDestroyInterval(DestroyBurstTable& table, std::int32_t pid, Seconds now)
{
    const auto found = table.find(pid);
    // A process without an entry starts at count 0 with its last event set to now, so it takes the
    // else branch below and comes out with count 1 and the first interval.
    DestroyBurstState state = found != table.end() ? found->second : DestroyBurstState {now, Seconds(destroyFirstInterval), 0};
    // The gap is measured from the previous event, not from the start of the burst.
    if (now - state.lastEventTime > Seconds(destroyBurstGap)) {
        state.currentInterval = Seconds(destroyFirstInterval);
        state.eventCount = 1;
    } else {
        ++state.eventCount;
        if (state.eventCount >= 2)
            state.currentInterval = std::min(state.currentInterval * 2.0, Seconds(destroyLongestInterval));
    }
    state.lastEventTime = now;
    table[pid] = state;
    return {state.currentInterval, state.eventCount};
}

QCoro::Task<> WindowTracker::discoverNewWindows(RunningApplication application, std::int32_t pid)
{
    auto discovering = discovery.discoverNew(application, tasks.token());
    const auto windows = co_await std::move(discovering);
    // An empty result ends here without a merge, and so does one that arrives after the task group
    // was cancelled.
    if (windows.empty() || tasks.token().isCancelled())
        co_return;
    publish(repository->merge(pid, WindowSet(windows)));
    context.logger.debug(QStringLiteral("New windows discovered"), QStringLiteral("pid=%1, count=%2").arg(pid).arg(windows.size()));
}

void WindowTracker::setMinimized(std::optional<std::uint32_t> windowID, const AXUIElement& element, std::int32_t pid, bool isMinimized)
{
    publish(repository->mutate(pid, [&](WindowSet& windows) {
        replaceStored(windows, windowID, element, [isMinimized](CapturedWindow& window) { window.isMinimized = isMinimized; });
    }));
}

void WindowTracker::updateTitle(std::optional<std::uint32_t> windowID, const AXUIElement& element, std::int32_t pid, const QString& title)
{
    publish(repository->mutate(pid, [&](WindowSet& windows) {
        replaceStored(windows, windowID, element, [&title](CapturedWindow& window) { window.title = title; });
    }));
}

void WindowTracker::updateGeometry(std::optional<std::uint32_t> windowID, const AXUIElement& element, std::int32_t pid,
    lumenfly::RectF frame, std::optional<bool> isFullscreen)
{
    // Asked before mutate, so the window server is not called from inside the repository's change.
    // At most one display is requested; on an error or an empty answer the stored display is kept.
    const auto [error, displays] = context.platform.windowServer.getDisplaysWithRect(frame, 1);
    const std::optional<std::uint32_t> display = error == lumenfly::CGErrorCode::success && !displays.empty()
        ? std::optional<std::uint32_t>(displays.front())
        : std::nullopt;
    const auto now = context.executor.clock().now();
    publish(repository->mutate(pid, [&](WindowSet& windows) {
        replaceStored(windows, windowID, element, [&](CapturedWindow& window) {
            window.bounds = frame;
            window.isFullscreen = isFullscreen.value_or(window.isFullscreen);
            if (display)
                window.owningDisplayID = display;
            // Moving or resizing counts as interaction. The time is that of the delayed change,
            // not of the event.
            window.lastInteractionTime = now;
        });
    }));
}

void WindowTracker::setOwnerHidden(std::int32_t pid, bool isHidden)
{
    // Hiding concerns the whole application, so the set is replaced as a whole and no element is
    // looked up.
    publish(repository->mutate(pid, [isHidden](WindowSet& windows) {
        windows = WindowSet(WindowRepository::markOwnerHidden(windows, isHidden));
    }));
}

void WindowTracker::markInteraction(std::optional<std::uint32_t> windowID, std::int32_t pid)
{
    if (!windowID)
        return;
    // Filled inside the update and sent after it, so subscribers are not called from within the
    // repository's change. It stays empty when the window is not stored, and then nothing is sent.
    std::optional<CapturedWindow> changed;
    const auto now = context.executor.clock().now();
    repository->update(pid, [&](WindowSet& windows) {
        const auto* found = windows.first(*windowID);
        if (!found)
            return;
        CapturedWindow copy = *found;
        copy.lastInteractionTime = now;
        windows.removeID(copy.id);
        windows.insert(copy);
        changed = copy;
    });
    if (changed)
        eventSubject.send({WindowEvent::WindowChanged {*changed}});
}

// Finds out which windows are gone by testing the stored elements. The order of the early exits
// matters: a hidden application, or one whose windows are all minimized, keeps its windows even if
// it is no longer regular; only after those tests does a change of policy purge everything.
QCoro::Task<> WindowTracker::reconcileDestroyedWindows(std::int32_t pid)
{
    const auto application = context.platform.workspace.runningApplication(pid);
    if (!application)
        co_return;
    const bool isRegular = application->activationPolicy == lumenfly::ActivationPolicy::regular;
    context.logger.debug(QStringLiteral("Destroy handler fired"),
        QStringLiteral("pid=%1, policy=%2, terminated=false, hidden=%3")
            .arg(QString::number(pid), QString::number(static_cast<int>(application->activationPolicy)), describe::flag(application->isHidden)));
    if (application->isHidden) {
        context.logger.debug(QStringLiteral("Skipping destroy — app is hidden"), QStringLiteral("pid=%1").arg(pid));
        co_return;
    }
    const auto windows = repository->windowsForPID(pid);
    // all_of is true for an empty range, so without the first test a process with no stored
    // windows would leave here as "all minimized" and never reach the policy check.
    if (!windows.empty() && std::ranges::all_of(windows, &CapturedWindow::isMinimized)) {
        context.logger.debug(QStringLiteral("Skipping destroy — all windows minimized"),
            QStringLiteral("pid=%1, count=%2").arg(pid).arg(windows.size()));
        co_return;
    }
    if (!isRegular) {
        context.logger.debug(QStringLiteral("App terminated or no longer .regular during destroy, purging all"),
            QStringLiteral("pid=%1").arg(pid));
        removeApplicationAndPublish(pid);
        co_return;
    }
    // The applications are asked before the repository's lock is taken: a slow answer must not
    // hold up everyone who reads the windows.
    auto checking = lumenfly::runOn(context.executor, context.executor.blockingPool(), [this, windows] {
        std::vector<std::pair<std::uint32_t, AXUIElement>> invalid;
        for (const auto& window : windows) {
            if (!enumerator.isValidElement(window.axElement, window.isMinimized, window.isOwnerHidden))
                invalid.emplace_back(window.id, window.axElement);
        }
        return invalid;
    });
    const auto invalid = co_await std::move(checking);
    std::size_t removed = 0;
    const auto report = repository->mutate(pid, [&](WindowSet& stored) {
        for (const auto& [windowID, element] : invalid) {
            const auto* current = stored.first(windowID);
            // A window discovered again meanwhile carries another element and stays.
            if (current && current->axElement == element)
                removed += stored.removeID(windowID);
        }
    });
    if (removed > 0) {
        context.logger.debug(QStringLiteral("Filtered invalid windows"), QStringLiteral("pid=%1, removed=%2").arg(pid).arg(removed));
    }
    publish(report);
}

void WindowTracker::watchNotificationCenter(const std::shared_ptr<AccessibilityWatcherManager>& session)
{
    const auto applications = context.platform.workspace.runningApplications();
    // The projection yields an optional, so an application without a bundle identifier simply does
    // not match.
    const auto found = std::ranges::find(applications, std::optional<QString>(QStringLiteral("com.apple.notificationcenterui")),
        &RunningApplication::bundleIdentifier);
    std::shared_ptr<AccessibilityWatcher> watcher;
    if (found != applications.end())
        watcher = AccessibilityWatcher::create(context, found->pid);
    if (!watcher) {
        context.logger.debug(QStringLiteral("NotificationCenter UI not found or not watchable"));
        return;
    }
    auto sink = watcher->events().subscribe([weak = weak_from_this()](const AccessibilityEvent& event) {
        if (auto tracker = lockForWork(weak))
            tracker->handleNotificationCenterEvent(event);
    });
    {
        // Comparing and storing under one lock keeps stopTracking from slipping in between, which
        // would leave behind a watcher that it had no chance to stop.
        std::lock_guard lock(stateLock);
        // Tracking stopped (and maybe started again) while the watcher was being made.
        if (watcherManager != session)
            return;
        notificationCenterWatcher = watcher;
        notificationCenterEvents = std::move(sink);
    }
    context.logger.debug(QStringLiteral("Watching NotificationCenter UI"), QStringLiteral("pid=%1").arg(found->pid));
}

void WindowTracker::handleNotificationCenterEvent(const AccessibilityEvent& event)
{
    if (event.kind != Kind::windowCreated && event.kind != Kind::windowDestroyed)
        return;
    // The key names no process, so the end of a process does not cancel this wait;
    // clearDeferredWork does.
    debounce(QStringLiteral("notification-banner"), Seconds(debounceInterval), [weak = weak_from_this()]() -> QCoro::Task<> {
        if (auto tracker = weak.lock())
            tracker->eventSubject.send({WindowEvent::NotificationBannerChanged {}});
        co_return;
    });
}

} // namespace glassmith
