/*
 * Reports launches, terminations, activations and Space changes from two sources. Workspace
 * notifications go straight through handle(), while a hook that runs before the executor blocks
 * compares the running processes with the last known ones and sends what the notifications missed.
 * Both sources update knownPIDs, the regular applications already accounted for, so that the hook
 * does not announce again what handle() has reported. Launches and activations are filtered to
 * regular applications; terminations are not.
 */
#include "Glassmith/tracking/ProcessWatcher.h"

#include "platform/Workspace.h"

#include <algorithm>
#include <iterator>

namespace glassmith {
namespace {

using lumenfly::ActivationPolicy;
using lumenfly::RunningApplication;
using lumenfly::WorkspaceEvent;

bool isRegular(const RunningApplication& application)
{
    return application.activationPolicy == ActivationPolicy::regular;
}

ProcessEvent applicationEvent(ProcessEvent::Kind kind, const RunningApplication& application)
{
    return {kind, application, application.pid};
}

ProcessEvent terminationEvent(std::int32_t pid)
{
    return {ProcessEvent::Kind::applicationTerminated, std::nullopt, pid};
}

// Includes processes of every activation policy, unlike knownPIDs. It serves only to notice that
// something came or went.
std::set<std::int32_t> runningPIDs(lumenfly::Workspace& workspace)
{
    std::set<std::int32_t> pids;
    for (const auto& application : workspace.runningApplications())
        pids.insert(application.pid);
    return pids;
}

} // namespace

ProcessWatcher::ProcessWatcher(ModuleContext& context)
    : context(context), front(context.platform.workspace.frontmostApplication())
{
    beginObserving();
}

ProcessWatcher::~ProcessWatcher()
{
    stop();
}

void ProcessWatcher::start()
{
    // A second start would refill knownPIDs silently and swallow any change not yet reported.
    if (!isObserving)
        beginObserving();
}

void ProcessWatcher::stop()
{
    observation.cancel();
    aboutToBlock.cancel();
    isObserving = false;
}

std::vector<RunningApplication> ProcessWatcher::runningRegularApplications(const lumenfly::Workspace& workspace)
{
    auto applications = workspace.runningApplications();
    std::erase_if(applications, [](const RunningApplication& application) { return !isRegular(application); });
    return applications;
}

std::vector<RunningApplication> ProcessWatcher::runningRegularApplications() const
{
    return runningRegularApplications(context.platform.workspace);
}

void ProcessWatcher::beginObserving()
{
    auto& workspace = context.platform.workspace;
    // Applications already running are recorded without an event. The same holds after stop() and
    // start(): what launched or ended in between is not announced, so a listener should read
    // runningRegularApplications() for the starting state.
    knownPIDs.clear();
    for (const auto& application : runningRegularApplications())
        knownPIDs.insert(application.pid);
    // Both the notifications and the hook arrive on main, where stop() and the destructor run too,
    // so cancelling them here is enough to keep them from reaching a watcher that is gone.
    observation = workspace.notifications().subscribe([this](const WorkspaceEvent& event) { handle(event); });
    // This is the baseline for the hook. With the time set as well, the first comparison waits a
    // full interval.
    lastSeenPIDs = runningPIDs(workspace);
    lastReconcileTime = context.executor.clock().continuous();
    aboutToBlock = context.executor.onAboutToBlock([this] { reconcileIfNeeded(); });
    isObserving = true;
}

void ProcessWatcher::handle(const WorkspaceEvent& event)
{
    using Kind = WorkspaceEvent::Kind;
    // Comes before the check below because a Space change need not name an application.
    if (event.kind == Kind::activeSpaceDidChange) {
        eventSubject.send({ProcessEvent::Kind::spaceChanged, std::nullopt, 0});
        return;
    }
    if (!event.application)
        return;
    const auto& application = *event.application;
    switch (event.kind) {
    case Kind::willLaunchApplication:
        if (isRegular(application))
            eventSubject.send(applicationEvent(ProcessEvent::Kind::applicationWillLaunch, application));
        break;
    case Kind::didLaunchApplication:
        if (isRegular(application)) {
            // Recorded before the send, so the next reconcile() does not take the application for
            // a missed launch.
            knownPIDs.insert(application.pid);
            eventSubject.send(applicationEvent(ProcessEvent::Kind::applicationLaunched, application));
        }
        break;
    case Kind::didTerminateApplication:
        // Any policy: an application may change its policy while it runs.
        knownPIDs.erase(application.pid);
        // Sent even for a pid that was not in knownPIDs, so a listener may hear the end of an
        // application whose launch it was never told of.
        eventSubject.send(terminationEvent(application.pid));
        break;
    case Kind::didActivateApplication:
        if (isRegular(application)) {
            // Activating an application that is not regular leaves front at the last regular one.
            front = application;
            eventSubject.send(applicationEvent(ProcessEvent::Kind::applicationActivated, application));
        }
        break;
    case Kind::didDeactivateApplication:
        if (isRegular(application))
            eventSubject.send(applicationEvent(ProcessEvent::Kind::applicationDeactivated, application));
        break;
    default:
        break;
    }
}

void ProcessWatcher::reconcileIfNeeded()
{
    const auto now = context.executor.clock().continuous();
    // The hook can run very often, and listing the processes each time would be wasteful, so calls
    // within the interval end here.
    if (now - lastReconcileTime < lumenfly::Seconds(reconcileInterval))
        return;
    lastReconcileTime = now;
    auto running = runningPIDs(context.platform.workspace);
    // An unchanged set of pids ends the check before the fuller comparison in reconcile().
    if (running == lastSeenPIDs)
        return;
    lastSeenPIDs = std::move(running);
    reconcile();
}

void ProcessWatcher::reconcile()
{
    const auto applications = runningRegularApplications();
    std::set<std::int32_t> current;
    for (const auto& application : applications)
        current.insert(application.pid);
    std::set<std::int32_t> added;
    // set_difference needs sorted input, which std::set gives. With 10, 20 and 30 known and 20, 30
    // and 40 running now, added is 40 and removed is 10.
    std::ranges::set_difference(current, knownPIDs, std::inserter(added, added.end()));
    std::set<std::int32_t> removed;
    std::ranges::set_difference(knownPIDs, current, std::inserter(removed, removed.end()));
    if (added.empty() && removed.empty())
        return;

    // Updated before anything is sent, so a listener that leads back into this class meets the new
    // state and the same changes are not found twice.
    knownPIDs = current;
    for (const auto& application : applications) {
        if (added.contains(application.pid))
            eventSubject.send(applicationEvent(ProcessEvent::Kind::applicationLaunched, application));
    }
    // Only the pid is left to report, since the application is no longer in the list just read.
    for (const auto pid : removed)
        eventSubject.send(terminationEvent(pid));
}

} // namespace glassmith
