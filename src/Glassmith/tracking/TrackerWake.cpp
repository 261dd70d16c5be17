/*
 * Recovers tracking after system sleep. handleWake opens a cooldown and starts a cancellable
 * recovery, which rebuilds the watchers, probes accessibility with growing pauses until it answers
 * or the budget is spent, then scans everything and rebuilds the watchers once more. The cooldown
 * and the recovery's cancellation source are guarded by stateLock.
 */
#include "Glassmith/tracking/WindowTracker.h"
#include "runtime/Awaitables.h"
#include "runtime/Concurrency.h"

#include <algorithm>

namespace glassmith {

using lumenfly::CancellationToken;
using lumenfly::Seconds;

namespace {

QString durationText(Seconds duration)
{
    return QString::asprintf("%.1f seconds", duration.count());
}

} // namespace

void WindowTracker::installWakeObserver()
{
    wakeObserver = context.platform.workspace.notifications().subscribe([weak = weak_from_this()](const lumenfly::WorkspaceEvent& event) {
        if (event.kind != lumenfly::WorkspaceEvent::Kind::didWake)
            return;
        if (auto tracker = weak.lock())
            tracker->handleWake();
    });
}

void WindowTracker::removeWakeObserver()
{
    wakeObserver.cancel();
}

std::optional<Seconds> WindowTracker::wakeCooldownUntil() const
{
    std::lock_guard lock(stateLock);
    return cooldownUntil;
}

bool WindowTracker::isStopped(const CancellationToken& cancellation) const
{
    return cancellation.isCancelled() || !tracking.load();
}

void WindowTracker::handleWake()
{
    if (!tracking.load())
        return;
    context.logger.info(QStringLiteral("System wake detected, starting canary-gated recovery"));
    lumenfly::CancellationSource recovery;
    {
        std::lock_guard lock(stateLock);
        // A second wake replaces the recovery of the first and starts the cooldown anew.
        if (wakeRecovery)
            wakeRecovery->cancel();
        wakeRecovery = recovery;
        cooldownUntil = context.executor.clock().continuous() + Seconds(wakeCooldown);
    }
    // Work queued before the wake is dropped; the full scan at the end of the recovery makes up
    // for it.
    clearDeferredWork();
    startCancellable(recovery.token(), [](WindowTracker& tracker, CancellationToken cancellation) {
        return tracker.runWakeRecovery(cancellation);
    });
}

void WindowTracker::resetAllWatchers()
{
    // Both pointers are copies taken under the lock, so the slow rebuilding runs without it.
    if (const auto manager = currentWatcherManager())
        manager->resetWatchers();
    if (const auto notificationCenter = currentNotificationCenterWatcher()) {
        notificationCenter->stop();
        notificationCenter->start();
    }
}

QCoro::Task<> WindowTracker::runWakeRecovery(CancellationToken cancellation)
{
    co_await lumenfly::onQueue(context.executor, lane());
    // The observers from before the sleep may be dead. Rebuilding them waits on every application,
    // so it happens here rather than on the main thread that reported the wake.
    if (isStopped(cancellation))
        co_return;
    resetAllWatchers();
    Seconds elapsed {0};
    Seconds delay {firstWakeProbeDelay};
    const Seconds budget {wakeCooldown};
    for (;;) {
        if (isStopped(cancellation))
            co_return;
        auto pause = lumenfly::sleepFor(context.executor, delay, cancellation);
        // The result of the sleep is not needed, as the check below covers a cancelled wait.
        co_await std::move(pause);
        if (isStopped(cancellation))
            co_return;
        // Counts the pauses only, not the time the probes take.
        elapsed += delay;
        // The probe blocks for a few accessibility exchanges; it never runs on the main thread.
        auto probe = lumenfly::runOn(context.executor, context.executor.blockingPool(),
            [this] { return probeAXCanary(context.platform.accessibility, context.platform.workspace); });
        if (co_await std::move(probe)) {
            context.logger.info(QStringLiteral("AX canary passed after ") + durationText(elapsed) + QStringLiteral(", performing full scan"));
            break;
        }
        context.logger.debug(QStringLiteral("AX canary failed after ") + durationText(elapsed) + QStringLiteral(", backing off"),
            QStringLiteral("nextDelay=") + durationText(delay * 2.0));
        if (elapsed >= budget) {
            context.logger.warning(QStringLiteral("AX canary never passed within ") + durationText(budget) + QStringLiteral(", scanning anyway"));
            break;
        }
        // The last pause is cut to what is left of the budget. With a first delay of 1 and a
        // budget of 6, the pauses are 1, 2 and 3 instead of 4; elapsed then reaches 6, and a
        // failed probe ends the loop.
        delay = std::min(delay * 2.0, budget - elapsed);
    }
    if (isStopped(cancellation))
        co_return;
    {
        // Lifted before the scan, so windows created while it runs are reported again.
        std::lock_guard lock(stateLock);
        cooldownUntil.reset();
    }
    auto scan = fullScanOnLane();
    co_await std::move(scan);
    resetAllWatchers();
}

} // namespace glassmith
