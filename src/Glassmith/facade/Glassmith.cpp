/*
 * Keeps the application lists, badges and per-application version counters in step with a window
 * tracker, and offers queries and actions on its windows. Process, launcher and wake notifications
 * are handled in the sender's call, while window events are first posted to the main queue.
 * Handlers re-read the repository, update the observable lists and bump the versions in appStates.
 * Badge reads run on one serial queue and post their results back, so appStates and the timers are
 * touched on the main thread only. Delayed work holds the facade weakly, except the wake recovery,
 * which keeps it alive until it ends.
 */
#include "Glassmith/facade/Glassmith.h"

#include "Glassmith/facade/SortByRecency.h"
#include "runtime/Awaitables.h"
#include "runtime/Concurrency.h"
#include "runtime/Observation.h"

#include <QStringList>

namespace glassmith {

using lumenfly::CancellationToken;
using lumenfly::RunningApplication;
using lumenfly::Seconds;

namespace {

// Applications are the same when their processes are.
bool samePids(const std::vector<RunningApplication>& first, const std::vector<RunningApplication>& second)
{
    // Compares position by position, so the same processes in another order count as a different
    // list. Changes to an application's other fields go unnoticed as long as its pid stays the
    // same.
    return std::ranges::equal(first, second, {}, &RunningApplication::pid, &RunningApplication::pid);
}

// Two empty values are equal and an empty one differs from a filled one. Testing first before the
// pids keeps either optional from being dereferenced while empty.
bool sameApplication(const std::optional<RunningApplication>& first, const std::optional<RunningApplication>& second)
{
    return first.has_value() == second.has_value() && (!first || first->pid == second->pid);
}

// Works on its own copy, so a caller can pass an observable's current list and assign the result
// back as a whole. Every entry with the pid goes, duplicates included; an unknown pid leaves the
// list as it was.
std::vector<RunningApplication> without(std::vector<RunningApplication> applications, std::int32_t pid)
{
    std::erase_if(applications, [pid](const RunningApplication& application) { return application.pid == pid; });
    return applications;
}

std::vector<std::int32_t> pidsOf(const std::vector<RunningApplication>& applications)
{
    std::vector<std::int32_t> pids;
    for (const auto& application : applications)
        pids.push_back(application.pid);
    return pids;
}

} // namespace

std::shared_ptr<Glassmith> Glassmith::create(ModuleContext& context)
{
    // The constructor is private, which rules out make_shared. Subscribing has to wait until the
    // shared_ptr exists: inside the constructor weak_from_this would still be empty, and each
    // callback would find no facade.
    std::shared_ptr<Glassmith> facade(new Glassmith(context));
    facade->subscribe();
    return facade;
}

Glassmith::Glassmith(ModuleContext& context)
    : frontmostApplication(std::nullopt, sameApplication)
    , trackedApplications({}, samePids)
    , launchingApplications({}, samePids)
    , context(context)
    , tracker(WindowTracker::create(context))
    , badgeStore(std::make_shared<DockBadgeStore>(context))
    , permissions(context)
{
    // Later values come with activation events, so the application already in front has to be read
    // once here.
    frontmostApplication = tracker->processWatcher.frontmostApplication();
}

// The timers' callbacks would find the weak pointer expired anyway; cancelling keeps them from
// waiting in the main queue for nothing.
Glassmith::~Glassmith()
{
    stopBadgePolling();
    for (auto& [pid, work] : launchTimeoutWork)
        work.cancel();
}

void Glassmith::subscribe()
{
    // A strong pointer here would form a cycle, since the facade owns the subscriptions that own
    // these callbacks, and the destructor would never run.
    const std::weak_ptr<Glassmith> weak = weak_from_this();
    cancellables.push_back(tracker->processWatcher.events().subscribe([weak](const ProcessEvent& event) {
        if (auto facade = weak.lock())
            facade->handleProcessEvent(event);
    }));
    // Window events arrive on whichever thread made the change, so the event is copied into a
    // main-queue job. By the time the handler runs the repository may have moved on, which is why
    // handlers look windows up again instead of relying on the event alone.
    cancellables.push_back(tracker->eventSubject.subscribe([weak, &main = context.executor.main()](const WindowEvent& event) {
        main.post([weak, event] {
            if (auto facade = weak.lock())
                facade->handleWindowEvent(event);
        });
    }));
    cancellables.push_back(context.platform.launcherEntries.updates().subscribe([weak](const lumenfly::LauncherEntryUpdate& update) {
        if (auto facade = weak.lock())
            facade->handleLauncherEntry(update);
    }));
    cancellables.push_back(context.platform.workspace.notifications().subscribe([weak](const lumenfly::WorkspaceEvent& event) {
        if (event.kind != lumenfly::WorkspaceEvent::Kind::didWake)
            return;
        if (auto facade = weak.lock())
            facade->handleWake();
    }));
}

// One serial queue for the badge work keeps reads of the store in the order they were posted and
// off the main thread.
lumenfly::Queue& Glassmith::badgeQueue() const
{
    return context.executor.serialQueue(badgeQueueLabel);
}

void Glassmith::setLogHandler(std::optional<LogHandler> handler)
{
    // An optional holding an empty std::function counts as no handler; calling it later would
    // throw from inside a log statement.
    if (!handler || !*handler) {
        context.logger.setHandler(std::nullopt);
        return;
    }
    context.logger.setHandler([handler = *handler](Logger::Level level, const QString& message, const std::optional<QString>& logContext) {
        handler(Logger::rawValue(level), message, logContext);
    });
}

// The observable is set first because applyHeadless reads the value back from it before passing it
// on.
void Glassmith::setHeadless(bool isHeadless)
{
    headless = isHeadless;
    applyHeadless();
}

void Glassmith::applyHeadless()
{
    const bool isHeadless = headless.get();
    context.setModuleHeadless(isHeadless);
    tracker->headless = isHeadless;
    tracker->discovery.screenshotService.headless = isHeadless;
}

// Begins window tracking only. Badge polling is separate and needs a call to startBadgePolling,
// although stop ends both.
void Glassmith::start()
{
    lumenfly::assertOnMainThread();
    tracker->startTracking();
}

// The subscriptions made at creation stay in place, so events that still arrive go on being
// handled after this.
void Glassmith::stop()
{
    lumenfly::assertOnMainThread();
    stopBadgePolling();
    tracker->stopTracking();
}

std::vector<CapturedWindow> Glassmith::allWindows() const
{
    return tracker->repository->windowsByRecency();
}

std::vector<CapturedWindow> Glassmith::windowsForPID(std::int32_t pid) const
{
    // The order of this result is not relied on, so it is sorted here, whereas allWindows asks the
    // repository for a list already ordered by recency.
    auto windows = tracker->repository->windowsForPID(pid);
    sortByRecency(windows);
    return windows;
}

std::vector<CapturedWindow> Glassmith::windowsForApplication(const RunningApplication& application) const
{
    return windowsForPID(application.pid);
}

std::vector<CapturedWindow> Glassmith::windowsForBundleID(const QString& bundleID) const
{
    auto windows = tracker->repository->windowsForBundleID(bundleID);
    sortByRecency(windows);
    return windows;
}

std::optional<CapturedWindow> Glassmith::windowWithID(std::uint32_t windowID) const
{
    return tracker->repository->windowWithID(windowID);
}

QCoro::Task<ActionResult<>> Glassmith::close(CapturedWindow window)
{
    auto closing = tracker->close(std::move(window));
    co_return co_await std::move(closing);
}

QCoro::Task<> Glassmith::performFullScan()
{
    auto scan = tracker->performFullScan();
    co_await std::move(scan);
}

QCoro::Task<std::vector<CapturedWindow>> Glassmith::refreshPreviews(RunningApplication application)
{
    auto refreshing = tracker->refreshPreviews(application.pid);
    co_return co_await std::move(refreshing);
}

// Asks the application to end, then polls the workspace until its pid is gone. If it is not
// running at the start, nothing is done, not even the clean-up. The timeout is in seconds; at zero
// or below the request is still sent, but no check follows and only the log line is written.
void Glassmith::quitApplication(const CapturedWindow& window, bool force, double timeout)
{
    const std::int32_t pid = window.ownerPID;
    auto& workspace = context.platform.workspace;
    if (!workspace.runningApplication(pid))
        return;
    if (force)
        workspace.forceTerminate(pid);
    else
        workspace.terminate(pid);
    // Fixed before the task starts, so any delay in starting it counts against the timeout.
    const auto deadline = context.executor.clock().now()
        + std::chrono::duration_cast<lumenfly::WallTime::duration>(Seconds(timeout));
    tasks.start([weak = weak_from_this(), pid, deadline, &context = context](CancellationToken cancellation) -> QCoro::Task<> {
        // The deadline is tested before each sleep and the application after it, so the last check
        // can fall slightly late. With a timeout of 0.5 and an interval of 0.2, sleeps begin at
        // about 0, 0.2 and 0.4, and the last check comes at about 0.6.
        while (context.executor.clock().now() < deadline) {
            auto tick = lumenfly::sleepFor(context.executor, Seconds(quitPollInterval), cancellation);
            co_await std::move(tick);
            // Tested right after the sleep, so a cancelled wait neither cleans up nor logs that
            // the application ignored the request.
            if (cancellation.isCancelled())
                co_return;
            if (!context.platform.workspace.runningApplication(pid)) {
                if (auto facade = weak.lock())
                    facade->cleanUpAfterQuit(pid);
                co_return;
            }
        }
        context.logger.debug(QStringLiteral("App ignored quit request"), QStringLiteral("pid=%1").arg(pid));
    });
}

void Glassmith::removeFromLists(std::int32_t pid)
{
    launchingApplications = without(launchingApplications.get(), pid);
    trackedApplications = without(trackedApplications.get(), pid);
}

// Removes what the facade, the badge store and the repository hold for the process. This is the
// one place that erases an entry of appStates, so a reference obtained from appState must not be
// used after it.
void Glassmith::cleanUpAfterQuit(std::int32_t pid)
{
    cancelLaunchTimeout(pid);
    removeFromLists(pid);
    badgeStore->removeBadge(pid);
    badgeStore->invalidate();
    if (const auto state = appStates.find(pid); state != appStates.end()) {
        state->second->bumpWindowVersion();
        appStates.erase(state);
    }
    // Taken before removeApplication, since afterwards the repository could no longer say which
    // windows to announce.
    const auto previous = tracker->repository->windowsForPID(pid);
    tracker->repository->removeApplication(pid);
    // Subscribers learn that the windows went, so none keeps a tile of the quit application; this
    // facade notes each of them when its own copy of the event arrives.
    for (const auto& window : previous)
        tracker->eventSubject.send({WindowEvent::WindowDisappeared {window.id}});
}

void Glassmith::handleProcessEvent(const ProcessEvent& event)
{
    using Kind = ProcessEvent::Kind;
    switch (event.kind) {
    case Kind::applicationWillLaunch:
        // An event without an application is ignored, as there would be nothing to list. The list
        // is copied, extended and assigned back whole so that the change goes through the
        // observable.
        if (event.application) {
            auto launching = launchingApplications.get();
            launching.push_back(*event.application);
            launchingApplications = std::move(launching);
            scheduleLaunchTimeout(event.pid);
        }
        break;
    case Kind::applicationLaunched:
        // Registered first so that the list read on the next line can include the new process. The
        // application stays among the launching ones until its first window appears, its timeout
        // fires or it terminates.
        tracker->repository->registerPID(event.pid);
        trackedApplications = tracker->repository->trackedApplications();
        badgeStore->invalidate();
        break;
    case Kind::applicationTerminated:
        cancelLaunchTimeout(event.pid);
        removeFromLists(event.pid);
        badgeStore->removeBadge(event.pid);
        badgeStore->invalidate();
        // The state is bumped but kept, unlike in cleanUpAfterQuit, so references handed out by
        // appState remain valid here.
        if (const auto state = appStates.find(event.pid); state != appStates.end())
            state->second->bumpWindowVersion();
        break;
    case Kind::applicationActivated:
        // Asks the watcher for the current front application instead of using the event's, so the
        // value can be empty and is tested before its badge is refreshed.
        frontmostApplication = tracker->processWatcher.frontmostApplication();
        if (const auto& front = frontmostApplication.get())
            refreshBadge(front->pid);
        break;
    case Kind::applicationDeactivated:
        refreshBadge(event.pid);
        if (const auto state = appStates.find(event.pid); state != appStates.end())
            state->second->bumpWindowVersion();
        break;
    case Kind::spaceChanged:
        break;
    }
}

// Drops the application from the launching list if no window has shown up within launchTimeout
// seconds.
void Glassmith::scheduleLaunchTimeout(std::int32_t pid)
{
    // Without this, an older timer for the same pid would still fire, erase the newer entry and
    // end the launching state too early.
    cancelLaunchTimeout(pid);
    launchTimeoutWork[pid] = context.executor.main().after(Seconds(launchTimeout), [weak = weak_from_this(), pid] {
        if (auto facade = weak.lock()) {
            facade->launchTimeoutWork.erase(pid);
            facade->launchingApplications = without(facade->launchingApplications.get(), pid);
        }
    });
}

void Glassmith::cancelLaunchTimeout(std::int32_t pid)
{
    if (const auto work = launchTimeoutWork.find(pid); work != launchTimeoutWork.end()) {
        work->second.cancel();
        launchTimeoutWork.erase(work);
    }
}

void Glassmith::handleWindowEvent(const WindowEvent& event)
{
    std::visit(
        [this](const auto& change) {
            using Change = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<Change, WindowEvent::WindowAppeared>) {
                // The first window marks the end of the launch, so the timeout is cancelled and
                // the launching entry removed together.
                cancelLaunchTimeout(change.window.ownerPID);
                launchingApplications = without(launchingApplications.get(), change.window.ownerPID);
                trackedApplications = tracker->repository->trackedApplications();
                noteApplicationChange(change.window.ownerPID);
            } else if constexpr (std::is_same_v<Change, WindowEvent::WindowDisappeared>) {
                trackedApplications = tracker->repository->trackedApplications();
                noteWindowByID(change.windowID);
            } else if constexpr (std::is_same_v<Change, WindowEvent::WindowChanged>) {
                noteApplicationChange(change.window.ownerPID);
            } else if constexpr (std::is_same_v<Change, WindowEvent::PreviewCaptured>) {
                noteWindowByID(change.windowID);
            } else {
                // Reached by every event kind not named above; with no single window or process to
                // go by, all badges are read again.
                refreshAllBadges();
            }
        },
        event.event);
}

// The window version rises at once, while the badge is read on the badge queue and bumps the state
// again only if it changed. A process nobody has requested a state for has none to bump.
void Glassmith::noteApplicationChange(std::int32_t pid)
{
    refreshBadge(pid);
    if (const auto state = appStates.find(pid); state != appStates.end())
        state->second->bumpWindowVersion();
}

void Glassmith::noteWindowByID(std::uint32_t windowID)
{
    if (const auto window = tracker->repository->windowWithID(windowID)) {
        noteApplicationChange(window->ownerPID);
        return;
    }
    // The window is no longer stored, so its owner is unknown. Bumping every state costs some
    // needless updates but cannot miss the right one; this is the path taken for the windows
    // announced by cleanUpAfterQuit.
    for (auto& [pid, state] : appStates)
        state->bumpWindowVersion();
}

void Glassmith::handleLauncherEntry(const lumenfly::LauncherEntryUpdate& update)
{
    // The store must have the new entry before the refreshes below are queued, or they would
    // compare against the old one. Several processes may share the identifier, and each of them is
    // refreshed.
    badgeStore->updateLauncherEntry(update);
    for (const auto& application : context.platform.workspace.runningApplications()) {
        if (application.bundleIdentifier == update.desktopFileId)
            refreshBadge(application.pid);
    }
}

// Pauses badge polling after a wake until accessibility answers again. The timer doubles as the
// sign that polling was on, so a wake while it is off, or while a recovery is already running,
// does nothing.
void Glassmith::handleWake()
{
    if (!badgePollTimer)
        return;
    // Has to come before wakeCooldownWork is set, because stopping also cancels and clears that
    // item.
    stopBadgePolling();
    badgeStore->invalidate();
    wakeCooldownWork = context.executor.main().after(Seconds(0), [weak = weak_from_this()] {
        const auto facade = weak.lock();
        if (!facade)
            return;
        facade->wakeCooldownWork.reset();
        // Not owned by the group: the recovery holds the facade until it has started polling again.
        facade->tasks.start([facade](CancellationToken cancellation) -> QCoro::Task<> {
            auto recovering = facade->runWakeRecovery(cancellation);
            co_await std::move(recovering);
        });
    });
}

// Waits with growing pauses for the accessibility probe to succeed, then refreshes the badges and
// restarts polling. Running out of the budget is not a failure: polling restarts then too.
QCoro::Task<> Glassmith::runWakeRecovery(CancellationToken cancellation)
{
    Seconds delay {1.0};
    Seconds elapsed {0};
    auto first = lumenfly::sleepFor(context.executor, delay, cancellation);
    co_await std::move(first);
    for (;;) {
        elapsed += delay;
        // The probe may block, so it runs on the blocking pool and the main thread stays free
        // meanwhile.
        auto probe = lumenfly::runOn(context.executor, context.executor.blockingPool(),
            [&context = context] { return probeAXCanary(context.platform.accessibility, context.platform.workspace); });
        if (co_await std::move(probe)) {
            context.logger.info(QStringLiteral("Badge polling: AX canary passed after ") + QString::asprintf("%.1fs", elapsed.count()));
            break;
        }
        if (elapsed >= Seconds(wakeProbeBudget))
            break;
        // Doubles the pause but caps it at what is left of the budget. With 15 seconds the pauses
        // are 1, 2, 4 and 8, so probes follow after 1, 3, 7 and 15 seconds of waiting; the time
        // the probes themselves take is not counted.
        delay = std::min(Seconds(wakeProbeBudget) - elapsed, delay * 2.0);
        auto pause = lumenfly::sleepFor(context.executor, delay, cancellation);
        co_await std::move(pause);
    }
    if (cancellation.isCancelled())
        co_return;
    const auto pids = pidsOf(trackedApplications.get());
    // The pids are copied on the main thread because the job runs elsewhere. Polling restarts only
    // after this refresh is done, so its first tick meets a store that has already been refilled.
    badgeQueue().post([store = badgeStore, pids, weak = weak_from_this(), &main = context.executor.main()] {
        store->invalidate();
        store->refreshBadges(pids);
        main.post([weak] {
            if (auto facade = weak.lock())
                facade->startBadgePolling();
        });
    });
}

AppWindowState& Glassmith::appState(std::int32_t pid)
{
    // The lookup inserts an empty pointer for a new pid, which is filled right away. States live
    // behind unique_ptr in a map, so adding others does not move them and the returned reference
    // holds until the entry is erased.
    auto& state = appStates[pid];
    if (!state)
        state = std::make_unique<AppWindowState>(pid, tracker->repository, badgeStore);
    return *state;
}

// Pids without a state are skipped, not given one. A badge change raises both versions, any other
// change only the window version.
void Glassmith::bumpStates(const std::set<std::int32_t>& pids, bool isBadgeChange)
{
    for (auto pid : pids) {
        const auto state = appStates.find(pid);
        if (state == appStates.end())
            continue;
        state->second->bumpWindowVersion();
        if (isBadgeChange)
            state->second->bumpBadgeVersion();
    }
}

void Glassmith::refreshBadge(std::int32_t pid)
{
    badgeQueue().post([store = badgeStore, pid, weak = weak_from_this(), &context = context] {
        // An unchanged badge ends the job here, so no state is bumped and observers are not woken
        // for nothing.
        if (!store->refresh(pid))
            return;
        context.logger.debug(QStringLiteral("Badge changed"), QStringLiteral("pid=%1").arg(pid));
        context.executor.main().post([weak, pid] {
            if (auto facade = weak.lock())
                facade->bumpStates({pid}, true);
        });
    });
}

void Glassmith::refreshAllBadges()
{
    const auto tracked = pidsOf(trackedApplications.get());
    // Joins the tracked processes with those that have a state, since a client may hold a state
    // for a process that is not tracked. The set removes the overlap.
    std::set<std::int32_t> pids(tracked.begin(), tracked.end());
    for (const auto& [pid, state] : appStates)
        pids.insert(pid);
    context.logger.debug(QStringLiteral("Badge full refresh triggered"),
        QStringLiteral("tracked=%1, states=%2").arg(tracked.size()).arg(appStates.size()));
    badgeQueue().post([store = badgeStore, pids, weak = weak_from_this(), &main = context.executor.main()] {
        const auto changed = store->refreshAll(pids);
        main.post([weak, pids, changed] {
            const auto facade = weak.lock();
            if (!facade)
                return;
            // Every state in the set gets a new window version, but only those whose badge differs
            // get a new badge version. With pids 10, 20 and 30 and a change in 20 alone, all three
            // are bumped once and 20 also has its badge version raised.
            facade->bumpStates(pids, false);
            for (auto pid : changed) {
                if (const auto state = facade->appStates.find(pid); state != facade->appStates.end())
                    state->second->bumpBadgeVersion();
            }
        });
    });
}

void Glassmith::startBadgePolling()
{
    // Cancels an earlier chain of ticks first, so calling this twice does not leave two running.
    // The first poll comes one interval later, not at once.
    stopBadgePolling();
    // Without a Dock the badges are the launcher entries', which arrive as they change.
    if (!badgeStore->hasDock())
        return;
    context.logger.debug(QStringLiteral("Badge polling started"));
    armBadgePoll();
}

void Glassmith::armBadgePoll()
{
    badgePollTimer = context.executor.main().after(Seconds(badgePollInterval), [weak = weak_from_this()] {
        if (auto facade = weak.lock()) {
            // The next tick is armed before the poll, so a poll that is skipped still leaves the
            // chain running and badgePollTimer filled.
            facade->armBadgePoll();
            facade->pollBadges();
        }
    });
}

// Cancels the next tick and a wake recovery that has not begun. A poll already on the badge queue
// still finishes, and its return to the main thread is what clears badgeRefreshInFlight.
void Glassmith::stopBadgePolling()
{
    const bool wasRunning = badgePollTimer.has_value();
    if (wakeCooldownWork) {
        wakeCooldownWork->cancel();
        wakeCooldownWork.reset();
    }
    if (badgePollTimer) {
        badgePollTimer->cancel();
        badgePollTimer.reset();
    }
    if (wasRunning)
        context.logger.debug(QStringLiteral("Badge polling stopped"));
}

void Glassmith::pollBadges()
{
    // When a poll takes longer than the interval, later ticks are dropped instead of piling up on
    // the serial queue. The flag covers polls only; single and full refreshes are queued
    // regardless.
    if (badgeRefreshInFlight) {
        context.logger.debug(QStringLiteral("Badge poll skipped, refresh in flight"));
        return;
    }
    badgeRefreshInFlight = true;
    auto pids = pidsOf(trackedApplications.get());
    for (const auto& [pid, state] : appStates) {
        if (std::ranges::find(pids, pid) == pids.end())
            pids.push_back(pid);
    }
    badgeQueue().post([store = badgeStore, pids, weak = weak_from_this(), &context = context] {
        const auto changed = store->refreshBadges(pids);
        if (!changed.empty()) {
            QStringList numbers;
            for (auto pid : changed)
                numbers << QString::number(pid);
            context.logger.debug(QStringLiteral("Badge poll found changes"),
                QStringLiteral("pids=[") + numbers.join(QStringLiteral(", ")) + QLatin1Char(']'));
        }
        // Posted even when nothing changed, because the flag must be cleared for the next poll to
        // run; bumpStates does nothing with an empty set.
        context.executor.main().post([weak, changed] {
            if (auto facade = weak.lock()) {
                facade->badgeRefreshInFlight = false;
                facade->bumpStates(changed, true);
            }
        });
    });
}

} // namespace glassmith
