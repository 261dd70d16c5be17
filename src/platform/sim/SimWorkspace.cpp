/*
 * Keeps a table of simulated applications in memory and turns calls on it into workspace events.
 * Calls that change an application's state follow one pattern: edit the table under the lock, copy
 * the entry, release the lock, then post the copy. Subscribers may have altered the table by the
 * time post returns, so code that continues after an event looks the pid up again and holds no
 * pointer across it. Requests such as terminate and open are only logged for later inspection. The
 * activation order decides who comes forward when the front application quits or hides.
 */
#include "platform/sim/SimWorkspace.h"

#include <algorithm>

namespace lumenfly {

std::vector<RunningApplication> SimWorkspace::runningApplications() const
{
    std::lock_guard lock(mutex);
    return applications;
}

// Answers the entry flagged active, or nothing when no application is, as after the active one
// vanished or hid with no successor.
std::optional<RunningApplication> SimWorkspace::frontmostApplication() const
{
    std::lock_guard lock(mutex);
    for (const auto& application : applications)
        if (application.isActive)
            return application;
    return std::nullopt;
}

bool SimWorkspace::activate(std::int32_t pid, ActivationOptions options)
{
    {
        std::lock_guard lock(mutex);
        // The request is logged before the pid is looked up, so requests for unknown pids show up
        // in activationRequests too.
        activations.push_back({pid, options});
        const auto* application = find(pid);
        if (!application)
            return false;
        // The answer is still true for an application that ignores the request, unless its policy
        // is prohibited; the table stays as it was. activateApp does not consult this set, so
        // calling it directly still brings such an application forward.
        if (ignoringActivation.contains(pid))
            return application->activationPolicy != ActivationPolicy::prohibited;
    }
    // Runs after the block has released the lock, because activateApp posts events. The mutex is
    // recursive, so an outer lock would stay held while subscribers run.
    return activateApp(pid);
}

bool SimWorkspace::hide(std::int32_t pid)
{
    return hideApp(pid);
}

bool SimWorkspace::unhide(std::int32_t pid)
{
    return unhideApp(pid);
}

// Logs the request even when the pid is unknown and answers whether it is in the table. The entry
// itself stays until quit or vanish removes it.
bool SimWorkspace::terminate(std::int32_t pid)
{
    std::lock_guard lock(mutex);
    terminations.push_back({pid, false});
    return find(pid) != nullptr;
}

bool SimWorkspace::forceTerminate(std::int32_t pid)
{
    std::lock_guard lock(mutex);
    terminations.push_back({pid, true});
    return find(pid) != nullptr;
}

bool SimWorkspace::open(const QUrl& url)
{
    std::lock_guard lock(mutex);
    opened.push_back(url);
    return openResult;
}

bool SimWorkspace::reveal(const QList<QUrl>& urls)
{
    std::lock_guard lock(mutex);
    revealed.push_back(urls);
    return true;
}

// Logs the opening without adding an application to the table. The configured error is copied
// under the lock and stays set for later calls; an empty one reports success.
void SimWorkspace::openApplication(const QUrl& applicationURL, OpenConfiguration configuration, OpenCompletion completion)
{
    std::optional<QString> error;
    {
        std::lock_guard lock(mutex);
        openedApps.push_back({applicationURL, configuration.activates});
        error = openApplicationError;
    }
    if (completion)
        completion(error);
}

// Posts two events from two snapshots: the first has isFinishedLaunching false, the second is
// taken afresh and so includes what subscribers changed in between. If one of them quit the
// application during the first event, the second is not posted, but the pid is still returned.
std::int32_t SimWorkspace::launch(const LaunchSpec& spec)
{
    RunningApplication application;
    {
        std::lock_guard lock(mutex);
        application = makeApplication(spec);
        application.isFinishedLaunching = false;
        applications.push_back(application);
    }
    post(WorkspaceEvent::Kind::willLaunchApplication, application);

    // Subscribers may have changed the table meanwhile; look the application up again.
    std::optional<RunningApplication> launched;
    {
        std::lock_guard lock(mutex);
        if (auto* found = find(application.pid)) {
            found->isFinishedLaunching = true;
            launched = *found;
        }
    }
    if (launched)
        post(WorkspaceEvent::Kind::didLaunchApplication, *launched);
    return application.pid;
}

std::int32_t SimWorkspace::launchSilently(const LaunchSpec& spec)
{
    std::lock_guard lock(mutex);
    applications.push_back(makeApplication(spec));
    return applications.back().pid;
}

// Works in two locked steps, because the deactivation event goes out while the application is
// still in the table. An unknown pid does nothing.
void SimWorkspace::quit(std::int32_t pid)
{
    std::optional<RunningApplication> deactivated;
    {
        std::lock_guard lock(mutex);
        auto* application = find(pid);
        if (!application)
            return;
        if (application->isActive) {
            application->isActive = false;
            deactivated = *application;
        }
    }
    if (deactivated)
        post(WorkspaceEvent::Kind::didDeactivateApplication, *deactivated);

    RunningApplication terminated;
    {
        std::lock_guard lock(mutex);
        const auto found = std::ranges::find(applications, pid, &RunningApplication::pid);
        if (found == applications.end())
            return;
        terminated = *found;
        applications.erase(found);
        // Has to happen before activateNext, which walks this list for a successor. The icon stays
        // in its map; applicationIcon checks the table as well.
        std::erase(activationOrder, pid);
        ignoringActivation.erase(pid);
    }
    post(WorkspaceEvent::Kind::didTerminateApplication, terminated);
    // A successor is sought only if the application was active when quit began; quitting one in
    // the background leaves the front alone.
    if (deactivated)
        activateNext();
}

// Unlike quit, this neither posts an event nor picks a successor. If the active application
// vanishes, frontmostApplication answers nothing until another is activated.
void SimWorkspace::vanish(std::int32_t pid)
{
    {
        std::lock_guard lock(mutex);
        const auto found = std::ranges::find(applications, pid, &RunningApplication::pid);
        if (found == applications.end())
            return;
        applications.erase(found);
        std::erase(activationOrder, pid);
        ignoringActivation.erase(pid);
    }
    vanishHandlers.notify(pid);
}

Subscription SimWorkspace::onVanish(std::function<void(std::int32_t pid)> handler)
{
    return vanishHandlers.add(std::move(handler));
}

// Answers false for an unknown or prohibited application, and true without any event for one that
// is already active. Otherwise the events come in the order unhidden, deactivated, activated.
bool SimWorkspace::activateApp(std::int32_t pid)
{
    bool isHidden = false;
    {
        std::lock_guard lock(mutex);
        const auto* application = find(pid);
        if (!application || application->activationPolicy == ActivationPolicy::prohibited)
            return false;
        if (application->isActive)
            return true;
        isHidden = application->isHidden;
    }
    if (isHidden)
        unhideApp(pid);
    deactivateFront();

    // Another thread may have brought its own application forward meanwhile; one stays active.
    std::vector<RunningApplication> deactivated;
    RunningApplication activated;
    {
        std::lock_guard lock(mutex);
        // The unhide and deactivate events have run subscribers since the first lookup, so the
        // application may be gone by now.
        auto* application = find(pid);
        if (!application)
            return false;
        for (auto& other : applications) {
            if (other.isActive && other.pid != pid) {
                other.isActive = false;
                deactivated.push_back(other);
            }
        }
        application->isActive = true;
        // Removing the pid before appending it keeps it in the list once, at the end: with 1001,
        // 1002 in the list, activating 1001 leaves 1002, 1001.
        std::erase(activationOrder, pid);
        activationOrder.push_back(pid);
        activated = *application;
    }
    for (const auto& application : deactivated)
        post(WorkspaceEvent::Kind::didDeactivateApplication, application);
    post(WorkspaceEvent::Kind::didActivateApplication, activated);
    return true;
}

// An active application is first deactivated, then hidden, then replaced, with an event after each
// change. Hiding one that is already hidden answers true and posts nothing.
bool SimWorkspace::hideApp(std::int32_t pid)
{
    std::optional<RunningApplication> deactivated;
    {
        std::lock_guard lock(mutex);
        auto* application = find(pid);
        if (!application)
            return false;
        if (application->isHidden)
            return true;
        if (application->isActive) {
            application->isActive = false;
            deactivated = *application;
        }
    }
    if (deactivated)
        post(WorkspaceEvent::Kind::didDeactivateApplication, *deactivated);

    std::optional<RunningApplication> hidden;
    {
        std::lock_guard lock(mutex);
        if (auto* application = find(pid); application && !application->isHidden) {
            application->isHidden = true;
            hidden = *application;
        }
    }
    if (hidden)
        post(WorkspaceEvent::Kind::didHideApplication, *hidden);
    // The hidden flag is already set here, so activateNext passes over this application although
    // it is still last in the activation order.
    if (deactivated)
        activateNext();
    return true;
}

// Shows the application without activating it. Answers true if it exists, but posts only when it
// was really hidden.
bool SimWorkspace::unhideApp(std::int32_t pid)
{
    std::optional<RunningApplication> shown;
    {
        std::lock_guard lock(mutex);
        auto* application = find(pid);
        if (!application)
            return false;
        if (application->isHidden) {
            application->isHidden = false;
            shown = *application;
        }
    }
    if (shown)
        post(WorkspaceEvent::Kind::didUnhideApplication, *shown);
    return true;
}

void SimWorkspace::postWake()
{
    subject.send({WorkspaceEvent::Kind::didWake, std::nullopt});
}

// Changes the stored policy only: an active application that becomes prohibited stays active, and
// the policy counts at the next activation. Unknown pids are ignored.
void SimWorkspace::setActivationPolicy(std::int32_t pid, ActivationPolicy policy)
{
    std::lock_guard lock(mutex);
    if (auto* application = find(pid))
        application->activationPolicy = policy;
}

void SimWorkspace::setIgnoresActivationRequests(std::int32_t pid, bool ignores)
{
    std::lock_guard lock(mutex);
    if (ignores)
        ignoringActivation.insert(pid);
    else
        ignoringActivation.erase(pid);
}

void SimWorkspace::setOpenResult(bool result)
{
    std::lock_guard lock(mutex);
    openResult = result;
}

void SimWorkspace::setOpenApplicationError(std::optional<QString> error)
{
    std::lock_guard lock(mutex);
    openApplicationError = std::move(error);
}

std::vector<SimWorkspace::ActivationRequest> SimWorkspace::activationRequests() const
{
    std::lock_guard lock(mutex);
    return activations;
}

std::vector<SimWorkspace::TerminationRequest> SimWorkspace::terminationRequests() const
{
    std::lock_guard lock(mutex);
    return terminations;
}

std::vector<QUrl> SimWorkspace::openedURLs() const
{
    std::lock_guard lock(mutex);
    return opened;
}

std::vector<QList<QUrl>> SimWorkspace::revealedURLs() const
{
    std::lock_guard lock(mutex);
    return revealed;
}

std::vector<SimWorkspace::ApplicationOpening> SimWorkspace::openedApplications() const
{
    std::lock_guard lock(mutex);
    return openedApps;
}

// The pointer leads into the vector, so it holds only until an entry is added or erased, and must
// not be used after the lock is released.
RunningApplication* SimWorkspace::find(std::int32_t pid)
{
    const auto found = std::ranges::find(applications, pid, &RunningApplication::pid);
    return found == applications.end() ? nullptr : &*found;
}

// Uses up one pid per call, 1001 first and then 1002, and files the icon under it. Adding the
// entry to the table is left to the caller.
RunningApplication SimWorkspace::makeApplication(const LaunchSpec& spec)
{
    RunningApplication application;
    application.pid = nextPid++;
    application.bundleIdentifier = spec.bundleIdentifier;
    application.localizedName = spec.localizedName;
    application.bundleURL = spec.bundleURL;
    application.activationPolicy = spec.activationPolicy;
    if (spec.icon)
        icons.insert_or_assign(application.pid, *spec.icon);
    return application;
}

std::optional<QImage> SimWorkspace::applicationIcon(std::int32_t pid) const
{
    std::lock_guard lock(mutex);
    const auto found = icons.find(pid);
    // Icons outlive their applications in the map, so the pid must also still be in the table.
    if (found == icons.end() || !std::ranges::any_of(applications, [pid](const RunningApplication& application) { return application.pid == pid; }))
        return std::nullopt;
    return found->second;
}

void SimWorkspace::post(WorkspaceEvent::Kind kind, const RunningApplication& application)
{
    // A copy: the subscribers may change the table while the event is out.
    subject.send({kind, RunningApplication(application)});
}

void SimWorkspace::deactivateFront()
{
    std::optional<RunningApplication> deactivated;
    {
        std::lock_guard lock(mutex);
        for (auto& application : applications) {
            if (application.isActive) {
                application.isActive = false;
                deactivated = application;
                break;
            }
        }
    }
    if (deactivated)
        post(WorkspaceEvent::Kind::didDeactivateApplication, *deactivated);
}

// Walks the order from its end. With 1001, 1002, 1003 in the list and 1003 hidden, 1002 comes
// forward. Applications that were never activated are not in the list and so are not candidates.
void SimWorkspace::activateNext()
{
    std::optional<std::int32_t> next;
    {
        std::lock_guard lock(mutex);
        for (auto candidate = activationOrder.rbegin(); candidate != activationOrder.rend(); ++candidate) {
            const auto* application = find(*candidate);
            if (application && !application->isHidden) {
                next = *candidate;
                break;
            }
        }
    }
    if (next)
        activateApp(*next);
}

} // namespace lumenfly
