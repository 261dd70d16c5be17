#pragma once

#include "platform/Workspace.h"
#include "platform/x11/XDesktopPicture.h"
#include "runtime/ClockJumpWatch.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

class QSocketNotifier;

namespace lumenfly {

class X11Applications;
class XConnection;

// The workspace of an X desktop: the applications X11Applications lists, followed by the opener's
// own entries (this process) while that process owns no client. Opening files and applications is
// the opener's. Notifications come from the changes of the desktop's picture, each process's exit
// from its pidfd, and waking from sleep from the clocks; all reach subscribers on the main thread,
// where it must be made. Every answer comes from the picture: none waits for the server.
class X11Workspace final : public Workspace {
public:
    // How long the machine has been suspended since it booted (CLOCK_BOOTTIME less CLOCK_MONOTONIC).
    using SuspendedTime = std::function<std::chrono::nanoseconds()>;
    static std::chrono::nanoseconds systemSuspendedTime();
    // A descriptor that becomes readable when the wall clock jumps, as it does on resume.
    using OpenClockJumps = std::function<int()>;

    // applications answers from picture.
    X11Workspace(const XConnection& connection, const XDesktopPicture& picture, const X11Applications& applications,
        Workspace& opener, SuspendedTime suspendedTime = systemSuspendedTime,
        const OpenClockJumps& openClockJumps = &ClockJumpWatch::openCancelledOnJump);
    ~X11Workspace() override;
    X11Workspace(const X11Workspace&) = delete;
    X11Workspace& operator=(const X11Workspace&) = delete;

    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> runningApplication(std::int32_t pid) const override;
    // The application that owns the active window.
    std::optional<RunningApplication> frontmostApplication() const override;
    // The icon a window of the process shows.
    std::optional<QImage> applicationIcon(std::int32_t pid) const override;
    bool activate(std::int32_t pid, ActivationOptions options = {}) override;
    bool hide(std::int32_t pid) override;
    bool unhide(std::int32_t pid) override;
    bool terminate(std::int32_t pid) override;
    bool forceTerminate(std::int32_t pid) override;
    bool open(const QUrl& url) override;
    void openWebPage(const QUrl& url, std::function<void(bool isShown)> done) override;
    bool reveal(const QList<QUrl>& urls) override;
    // A desktop entry whose application runs brings it forward instead of starting another copy.
    void openApplication(const QUrl& applicationURL, OpenConfiguration configuration, OpenCompletion completion) override;
    Subject<WorkspaceEvent>& notifications() override { return subject; }

    // Posts didWake when the machine was suspended since the last check; each jump of the wall
    // clock calls it, and so does logind's word that the machine woke.
    void checkForWake();

private:
    struct ProcessWatch;

    bool isConnected() const;
    // The desktop's applications without the processes already announced as gone.
    std::vector<RunningApplication> desktopApplications() const;
    void onChange();
    // Takes the picture's present state and, when it announces, posts what changed since the last.
    void update(bool announces);
    void watchProcesses(const std::vector<std::uint32_t>& localProcesses);
    void onProcessExits();
    void onProcessExit(std::int32_t pid);
    void stop();
    void post(WorkspaceEvent::Kind kind, std::optional<RunningApplication> application = std::nullopt);

    const XConnection& connection;
    const XDesktopPicture& picture;
    const X11Applications& applications;
    Workspace& opener;
    SuspendedTime suspendedTime;

    Subject<WorkspaceEvent> subject;
    std::atomic<bool> isStopped = false;
    // Main thread only.
    std::map<std::int32_t, RunningApplication> lastListing;
    // Whether what ran when the picture first settled was taken as the baseline.
    bool hasBaseline = false;
    std::optional<std::uint32_t> lastDesktop;
    std::unique_ptr<ProcessWatch> processes;
    std::chrono::nanoseconds lastSuspendedTime {};
    // Exited, while the window manager still lists them; read from any thread.
    mutable std::mutex exitedMutex;
    std::set<std::int32_t> exitedPids;

    std::unique_ptr<ClockJumpWatch> clockJumps;
    Subscription changes;
};

} // namespace lumenfly
