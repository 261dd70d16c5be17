/*
 * Turns successive states of the desktop picture into workspace events about applications, the
 * current Space and waking from sleep. A relevant change of the picture leads through onChange to
 * update, which compares a new listing with lastListing and posts the differences. Exits are also
 * noticed through pidfds, often before the window manager drops the windows; such a pid waits in
 * exitedPids and is kept out of listings and lookups until it is no longer listed. Once the
 * connection is lost, stop ends all watching, and only what the opener can answer is still
 * answered.
 */
#include "platform/x11/X11Workspace.h"

#include "platform/x11/X11Applications.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/XDesktopPicture.h"

#include "runtime/FileDescriptor.h"

#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <span>

#include <sys/epoll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lumenfly {

namespace {

using namespace std::chrono_literals;

// Much more than a busy machine loses between two checks, much less than any real sleep.
constexpr auto suspendedThreshold = 1s;

// A clock that cannot be read counts as zero.
std::chrono::nanoseconds readClock(clockid_t clock)
{
    timespec now {};
    if (::clock_gettime(clock, &now) != 0)
        return {};
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A descriptor that becomes readable when the process exits; -1 where the kernel has none.
int openPidfd(std::int32_t pid)
{
#ifdef SYS_pidfd_open
    // Called by number, since the C library may have no wrapper for it. An error, such as a
    // process already gone, gives -1. The kernel sets close-on-exec on the descriptor itself.
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Should several applications be active, the one with the lowest pid counts, as the map is sorted
// by pid.
std::optional<std::int32_t> activePid(const std::map<std::int32_t, RunningApplication>& listing)
{
    const auto active = std::ranges::find_if(listing, [](const auto& entry) { return entry.second.isActive; });
    if (active == listing.end())
        return std::nullopt;
    return active->first;
}

} // namespace

// The listed processes' pidfds, all in one epoll set: the loop watches one descriptor however
// many processes run. A pidfd closed leaves the set by itself.
struct X11Workspace::ProcessWatch {
    FileDescriptor exits {::epoll_create1(EPOLL_CLOEXEC)};
    // Declared after exits so that it is destroyed first and does not watch a descriptor already
    // closed.
    std::optional<QSocketNotifier> notifier;
    std::map<std::int32_t, FileDescriptor> pidfds;
};

std::chrono::nanoseconds X11Workspace::systemSuspendedTime()
{
    // The first clock runs on during suspend and the second stands still, so the difference is the
    // total time asleep since boot: 500 s against 440 s makes 60 s. The two reads lie a moment
    // apart, an error far below suspendedThreshold.
    return readClock(CLOCK_BOOTTIME) - readClock(CLOCK_MONOTONIC);
}

X11Workspace::X11Workspace(const XConnection& connection, const XDesktopPicture& picture, const X11Applications& applications,
    Workspace& opener, SuspendedTime suspendedTime, const OpenClockJumps& openClockJumps)
    : connection(connection)
    , picture(picture)
    , applications(applications)
    , opener(opener)
    , suspendedTime(std::move(suspendedTime))
    , processes(std::make_unique<ProcessWatch>())
{
    // Without this-> the name would mean the parameter, which has been moved from. The value must
    // be set before the clock watch exists, as checkForWake compares with it.
    lastSuspendedTime = this->suspendedTime();
    // Resuming moves the wall clock on, which tells without waking the process in between.
    clockJumps = std::make_unique<ClockJumpWatch>(openClockJumps(), [this] { checkForWake(); });
    // Without an epoll set nothing is notified and watchProcesses keeps no pidfd; exits then show
    // only in the window manager's list.
    if (processes->exits.isOpen()) {
        processes->notifier.emplace(processes->exits.get(), QSocketNotifier::Read);
        QObject::connect(&*processes->notifier, &QSocketNotifier::activated, &*processes->notifier, [this] { onProcessExits(); });
    }

    // The picture publishes at most once per turn of the loop: a burst of changes is one update.
    changes = picture.subscribe([this](const XDesktopPicture::Changes& changed) {
        // A new title or place changes no application.
        if (changed.clients || changed.active || changed.desktops || changed.owners || !hasBaseline)
            onChange();
    });
    // A picture that has already settled may not publish again soon, so the baseline is tried for
    // at once.
    onChange();
}

// Defined here, where ProcessWatch is complete; its unique_ptr could not delete it otherwise.
X11Workspace::~X11Workspace() = default;

std::vector<RunningApplication> X11Workspace::runningApplications() const
{
    std::vector<RunningApplication> listing;
    if (isConnected())
        listing = desktopApplications();
    for (auto& own : opener.runningApplications()) {
        // For a pid known to both, the desktop's entry wins over the opener's.
        if (std::ranges::none_of(listing, [&](const RunningApplication& listed) { return listed.pid == own.pid; }))
            listing.push_back(std::move(own));
    }
    return listing;
}

std::optional<RunningApplication> X11Workspace::runningApplication(std::int32_t pid) const
{
    if (isConnected()) {
        {
            std::lock_guard lock(exitedMutex);
            // The opener is not asked either: the process is gone, even if its windows are still
            // listed.
            if (exitedPids.contains(pid))
                return std::nullopt;
        }
        if (auto listed = applications.runningApplication(pid))
            return listed;
    }
    for (auto& own : opener.runningApplications()) {
        if (own.pid == pid)
            return std::move(own);
    }
    return std::nullopt;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const
{
    if (!isConnected())
        return std::nullopt;
    // Exited processes are already filtered out, so one whose window is still marked active is not
    // reported as frontmost.
    auto listing = desktopApplications();
    const auto active = std::ranges::find_if(listing, &RunningApplication::isActive);
    if (active == listing.end())
        return std::nullopt;
    return std::move(*active);
}

std::optional<QImage> X11Workspace::applicationIcon(std::int32_t pid) const
{
    if (!isConnected())
        return std::nullopt;
    return applications.icon(pid);
}

bool X11Workspace::activate(std::int32_t pid, ActivationOptions options)
{
    // Once the connection is lost, this and the four actions below report false without reaching
    // applications.
    return isConnected() && applications.activate(pid, options);
}

bool X11Workspace::hide(std::int32_t pid)
{
    return isConnected() && applications.hide(pid);
}

bool X11Workspace::unhide(std::int32_t pid)
{
    return isConnected() && applications.unhide(pid);
}

bool X11Workspace::terminate(std::int32_t pid)
{
    return isConnected() && applications.terminate(pid);
}

bool X11Workspace::forceTerminate(std::int32_t pid)
{
    return isConnected() && applications.forceTerminate(pid);
}

bool X11Workspace::open(const QUrl& url)
{
    return opener.open(url);
}

void X11Workspace::openWebPage(const QUrl& url, std::function<void(bool isShown)> done)
{
    opener.openWebPage(url, std::move(done));
}

bool X11Workspace::reveal(const QList<QUrl>& urls)
{
    return opener.reveal(urls);
}

void X11Workspace::openApplication(const QUrl& applicationURL, OpenConfiguration configuration, OpenCompletion completion)
{
    // An application whose desktop entry is already running is not started again, only brought
    // forward if asked. Its completion then runs before this method returns, which callers must
    // allow for. Everything else goes to the opener, as does every request once the connection is
    // lost.
    if (isConnected() && applicationURL.isLocalFile() && applicationURL.toLocalFile().endsWith(QStringLiteral(".desktop"))) {
        if (const auto running = applications.runningApplicationOfEntry(applicationURL.toLocalFile())) {
            if (configuration.activates)
                applications.activate(*running, ActivationOptions {.activateAllWindows = true});
            if (completion)
                completion(std::nullopt);
            return;
        }
    }
    opener.openApplication(applicationURL, configuration, std::move(completion));
}

void X11Workspace::checkForWake()
{
    if (isStopped)
        return;
    const auto now = suspendedTime();
    const bool hasSlept = now - lastSuspendedTime > suspendedThreshold;
    // Stored even when the step was too small to count, so small differences do not add up: three
    // steps of 0.4 s are no sleep, one of 35 s is.
    lastSuspendedTime = now;
    if (hasSlept)
        post(WorkspaceEvent::Kind::didWake);
}

bool X11Workspace::isConnected() const
{
    // The last test catches a connection that has failed before the picture has published a state
    // that says so.
    return !isStopped && picture.state()->isConnected && xcb_connection_has_error(connection.handle()) == 0;
}

std::vector<RunningApplication> X11Workspace::desktopApplications() const
{
    auto listing = applications.runningApplications();
    // Locked only once the listing is made, so the lock is not held during that work.
    std::lock_guard lock(exitedMutex);
    if (!exitedPids.empty())
        std::erase_if(listing, [&](const RunningApplication& application) { return exitedPids.contains(application.pid); });
    return listing;
}

void X11Workspace::onChange()
{
    if (isStopped)
        return;
    const auto state = picture.state();
    if (!state->isConnected) {
        stop();
        return;
    }
    // What runs already was launched before us: a baseline, not news.
    if (!hasBaseline) {
        // A baseline from a picture that has not settled would make applications that appear a
        // moment later look newly launched.
        if (!state->isSettled)
            return;
        hasBaseline = true;
        update(false);
        return;
    }
    update(true);
}

// Stores the new listing and desktop before it posts the first event, so whatever a receiver does
// in response meets the new state. Without announces it only stores, which makes the baseline.
void X11Workspace::update(bool announces)
{
    if (!isConnected())
        return;
    const auto state = picture.state();
    // Without a list (no window manager) nothing is known to have changed.
    if (!state->hasClientList)
        return;

    auto listed = applications.runningApplications();
    {
        std::lock_guard lock(exitedMutex);
        // A pid the window manager no longer lists may come back as another process.
        std::erase_if(exitedPids, [&](std::int32_t pid) {
            return std::ranges::none_of(listed, [pid](const RunningApplication& application) { return application.pid == pid; });
        });
        // Must follow the pruning above, which needs the full listing. The other way round, an
        // exited pid would look unlisted, be forgotten, and be announced as a launch by the next
        // update.
        std::erase_if(listed, [&](const RunningApplication& application) { return exitedPids.contains(application.pid); });
    }
    std::map<std::int32_t, RunningApplication> listing;
    for (auto& application : listed)
        listing.emplace(application.pid, std::move(application));

    std::vector<std::uint32_t> localProcesses;
    for (const auto& process : state->localProcesses) {
        if (process)
            localProcesses.push_back(*process);
    }
    // Closes the watch on applications no longer listed. As watchProcesses skips a pid that has a
    // pidfd, an old one would keep a new process with the same number from being watched.
    std::erase_if(processes->pidfds, [&](const auto& watched) { return !listing.contains(watched.first); });

    const auto desktop = state->currentDesktop;
    // An unknown desktop is no change and does not replace the last known one: 2, unknown, 3 is
    // announced once, and 2, unknown, 2 not at all.
    const bool hasChangedDesktop = lastDesktop && desktop && *lastDesktop != *desktop;
    if (desktop)
        lastDesktop = desktop;

    // Must come before watchProcesses, which looks pids up in lastListing. The listing is copied
    // because the events below still need it.
    const auto previous = std::exchange(lastListing, listing);
    watchProcesses(localProcesses);
    if (!announces)
        return;

    // Events go out in a fixed order: exits, launches, the change of active application, hiding,
    // then the Space. An exit that onProcessExit has posted is not repeated, as it took the
    // application out of lastListing.
    for (const auto& [pid, application] : previous) {
        if (!listing.contains(pid))
            post(WorkspaceEvent::Kind::didTerminateApplication, application);
    }
    for (const auto& [pid, application] : listing) {
        if (previous.contains(pid))
            continue;
        // An application is first known when it is listed, so both launch events are posted
        // together; this copy lets the first show it as still launching.
        auto launching = application;
        launching.isFinishedLaunching = false;
        post(WorkspaceEvent::Kind::willLaunchApplication, launching);
        post(WorkspaceEvent::Kind::didLaunchApplication, application);
    }
    const auto wasActive = activePid(previous);
    const auto isActive = activePid(listing);
    if (wasActive != isActive) {
        // An active application that has exited gets its termination event but no deactivation.
        if (wasActive && listing.contains(*wasActive))
            post(WorkspaceEvent::Kind::didDeactivateApplication, listing.at(*wasActive));
        if (isActive)
            post(WorkspaceEvent::Kind::didActivateApplication, listing.at(*isActive));
    }
    for (const auto& [pid, application] : listing) {
        const auto before = previous.find(pid);
        // A new application has no earlier state to compare with, so one that starts hidden is not
        // announced as hidden.
        if (before == previous.end() || before->second.isHidden == application.isHidden)
            continue;
        post(application.isHidden ? WorkspaceEvent::Kind::didHideApplication : WorkspaceEvent::Kind::didUnhideApplication, application);
    }
    if (hasChangedDesktop)
        post(WorkspaceEvent::Kind::activeSpaceDidChange);
}

void X11Workspace::watchProcesses(const std::vector<std::uint32_t>& localProcesses)
{
    // This process is left out, since it could not receive news of its own exit.
    const auto ownPid = std::int32_t(::getpid());
    for (const std::uint32_t process : localProcesses) {
        // Larger values would turn negative in the cast below.
        if (process == 0 || process > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
            continue;
        const auto pid = std::int32_t(process);
        // _NET_WM_PID may name any process; only the server's own record of a client counts.
        if (pid == ownPid || !lastListing.contains(pid) || processes->pidfds.contains(pid))
            continue;
        const auto watched = processes->pidfds.try_emplace(pid, openPidfd(pid)).first;
        // The event carries the pid and not the descriptor, so onProcessExits knows at once which
        // process it is about.
        epoll_event event {.events = EPOLLIN, .data = {.u32 = std::uint32_t(pid)}};
        // A process that cannot be watched leaves no entry behind, so the next update tries again.
        if (!watched->second.isOpen() || ::epoll_ctl(processes->exits.get(), EPOLL_CTL_ADD, watched->second.get(), &event) != 0)
            processes->pidfds.erase(watched);
    }
}

void X11Workspace::onProcessExits()
{
    std::array<epoll_event, 64> events {};
    int count = 0;
    // The timeout of 0 keeps this from blocking the loop. An exited process stays readable, so the
    // loop relies on onProcessExit closing its pidfd; otherwise the same events would keep coming
    // back.
    while ((count = ::epoll_wait(processes->exits.get(), events.data(), int(events.size()), 0)) > 0) {
        for (const epoll_event& event : std::span(events.data(), std::size_t(count)))
            onProcessExit(std::int32_t(event.data.u32));
        // A batch that is not full has emptied the set, which saves another call.
        if (count < int(events.size()))
            break;
    }
}

void X11Workspace::onProcessExit(std::int32_t pid)
{
    // Erasing closes the pidfd, which also takes it out of the epoll set. A pid without one is no
    // longer watched, and its event is passed over.
    if (processes->pidfds.erase(pid) == 0)
        return;
    const auto application = lastListing.find(pid);
    if (application == lastListing.end())
        return;
    // The window manager may list its windows a while longer; until it stops, it is gone for us.
    {
        std::lock_guard lock(exitedMutex);
        exitedPids.insert(pid);
    }
    const auto gone = application->second;
    // With the entry gone, update finds no exit to announce a second time; with the pid in
    // exitedPids, it does not take windows still listed for a launch.
    lastListing.erase(application);
    post(WorkspaceEvent::Kind::didTerminateApplication, gone);
}

// Final, as nothing here sets isStopped back. The applications dropped get no termination events,
// because losing the connection does not mean that they have exited.
void X11Workspace::stop()
{
    isStopped = true;
    clockJumps.reset();
    processes->pidfds.clear();
    lastListing.clear();
    std::lock_guard lock(exitedMutex);
    exitedPids.clear();
}

// Waking and a change of Space concern no single application and are posted without one.
void X11Workspace::post(WorkspaceEvent::Kind kind, std::optional<RunningApplication> application)
{
    subject.send(WorkspaceEvent {kind, std::move(application)});
}

} // namespace lumenfly
