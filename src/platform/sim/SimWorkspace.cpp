#include "platform/sim/SimWorkspace.h"

#include <algorithm>

namespace lumenfly {

std::vector<RunningApplication> SimWorkspace::runningApplications() const
{
    return applications;
}

std::optional<RunningApplication> SimWorkspace::frontmostApplication() const
{
    for (const auto& application : applications)
        if (application.isActive)
            return application;
    return std::nullopt;
}

bool SimWorkspace::activate(std::int32_t pid, ActivationOptions options)
{
    activations.push_back({pid, options});
    if (!find(pid))
        return false;
    if (ignoringActivation.contains(pid))
        return find(pid)->activationPolicy != ActivationPolicy::prohibited;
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

bool SimWorkspace::terminate(std::int32_t pid)
{
    terminations.push_back({pid, false});
    return find(pid) != nullptr;
}

bool SimWorkspace::forceTerminate(std::int32_t pid)
{
    terminations.push_back({pid, true});
    return find(pid) != nullptr;
}

bool SimWorkspace::open(const QUrl& url)
{
    opened.push_back(url);
    return openResult;
}

void SimWorkspace::openApplication(const QUrl& applicationURL, OpenConfiguration configuration, OpenCompletion completion)
{
    openedApps.push_back({applicationURL, configuration.activates});
    if (completion)
        completion(openApplicationError);
}

std::int32_t SimWorkspace::launch(const LaunchSpec& spec)
{
    RunningApplication application;
    application.pid = nextPid++;
    application.bundleIdentifier = spec.bundleIdentifier;
    application.localizedName = spec.localizedName;
    application.bundleURL = spec.bundleURL;
    application.activationPolicy = spec.activationPolicy;
    application.isFinishedLaunching = false;
    applications.push_back(application);
    post(WorkspaceEvent::Kind::willLaunchApplication, application);

    // Subscribers may have changed the table meanwhile; look the application up again.
    if (auto* launched = find(application.pid)) {
        launched->isFinishedLaunching = true;
        post(WorkspaceEvent::Kind::didLaunchApplication, *launched);
    }
    return application.pid;
}

void SimWorkspace::quit(std::int32_t pid)
{
    auto* application = find(pid);
    if (!application)
        return;
    const bool wasActive = application->isActive;
    if (wasActive) {
        application->isActive = false;
        post(WorkspaceEvent::Kind::didDeactivateApplication, *application);
    }
    const auto found = std::ranges::find(applications, pid, &RunningApplication::pid);
    if (found == applications.end())
        return;
    const RunningApplication terminated = *found;
    applications.erase(found);
    std::erase(activationOrder, pid);
    ignoringActivation.erase(pid);
    post(WorkspaceEvent::Kind::didTerminateApplication, terminated);
    if (wasActive)
        activateNext();
}

bool SimWorkspace::activateApp(std::int32_t pid)
{
    auto* application = find(pid);
    if (!application || application->activationPolicy == ActivationPolicy::prohibited)
        return false;
    if (application->isActive)
        return true;
    if (application->isHidden)
        unhideApp(pid);
    deactivateFront();
    application = find(pid);
    if (!application)
        return false;
    application->isActive = true;
    std::erase(activationOrder, pid);
    activationOrder.push_back(pid);
    post(WorkspaceEvent::Kind::didActivateApplication, *application);
    return true;
}

bool SimWorkspace::hideApp(std::int32_t pid)
{
    auto* application = find(pid);
    if (!application)
        return false;
    if (application->isHidden)
        return true;
    const bool wasActive = application->isActive;
    if (wasActive) {
        application->isActive = false;
        post(WorkspaceEvent::Kind::didDeactivateApplication, *application);
    }
    if ((application = find(pid))) {
        application->isHidden = true;
        post(WorkspaceEvent::Kind::didHideApplication, *application);
    }
    if (wasActive)
        activateNext();
    return true;
}

bool SimWorkspace::unhideApp(std::int32_t pid)
{
    auto* application = find(pid);
    if (!application)
        return false;
    if (application->isHidden) {
        application->isHidden = false;
        post(WorkspaceEvent::Kind::didUnhideApplication, *application);
    }
    return true;
}

void SimWorkspace::postWake()
{
    subject.send({WorkspaceEvent::Kind::didWake, std::nullopt});
}

void SimWorkspace::setIgnoresActivationRequests(std::int32_t pid, bool ignores)
{
    if (ignores)
        ignoringActivation.insert(pid);
    else
        ignoringActivation.erase(pid);
}

RunningApplication* SimWorkspace::find(std::int32_t pid)
{
    const auto found = std::ranges::find(applications, pid, &RunningApplication::pid);
    return found == applications.end() ? nullptr : &*found;
}

void SimWorkspace::post(WorkspaceEvent::Kind kind, const RunningApplication& application)
{
    // A copy: the subscribers may change the table while the event is out.
    subject.send({kind, RunningApplication(application)});
}

void SimWorkspace::deactivateFront()
{
    for (auto& application : applications) {
        if (application.isActive) {
            application.isActive = false;
            post(WorkspaceEvent::Kind::didDeactivateApplication, application);
            return;
        }
    }
}

void SimWorkspace::activateNext()
{
    for (auto candidate = activationOrder.rbegin(); candidate != activationOrder.rend(); ++candidate) {
        const auto* application = find(*candidate);
        if (application && !application->isHidden) {
            activateApp(*candidate);
            return;
        }
    }
}

} // namespace lumenfly
