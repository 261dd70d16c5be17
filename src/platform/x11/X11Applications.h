#pragma once

#include "platform/ApplicationIdentity.h"
#include "platform/Workspace.h"
#include "platform/x11/XDesktopPicture.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"
#include "runtime/Subscription.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <utility>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumenfly {

class XConnection;
class XServerTime;

// The running applications of an X desktop and what can be asked of them: one is listed per
// process that owns at least one client the window manager manages. The processes that share a
// bundle identifier (a desktop file id, else a WM_CLASS class) are one application to the user:
// activating or terminating any of them acts on all. With a picture of the desktop every answer
// comes from it, and each process is identified once; without one, every call reads the server.
// Its state is under a lock, so any thread may call; made on the main thread.
class X11Applications {
public:
    // How long a caller off the main thread waits, unless told otherwise, for the window manager
    // to make a window active.
    static constexpr std::chrono::milliseconds defaultActivationTimeout {2000};

    // time: the server time activation requests carry (else CurrentTime).
    X11Applications(const XConnection& connection, ApplicationIdentity identity, const XDesktopPicture* picture = nullptr,
        const XServerTime* time = nullptr);

    const XDesktopPicture* picture() const { return desktop; }

    // One per process, in the order the processes started. bundleURL stays absent: the workspace
    // reopens an application's bundle URL on activation, and reopening a desktop entry would start
    // a second copy.
    std::vector<RunningApplication> runningApplications() const;
    // The one of runningApplications() with this pid.
    std::optional<RunningApplication> runningApplication(std::int32_t pid) const;
    // The name the listing gives the process that owns these clients, frontmost first.
    std::optional<QString> localizedName(std::int32_t pid, const std::vector<XWindowFacts>& clients) const;
    // The first listed process of the application whose desktop entry is at the path.
    std::optional<std::int32_t> runningApplicationOfEntry(const QString& path) const;
    // The icon a client of the process shows, frontmost first.
    std::optional<QImage> icon(std::int32_t pid) const;

    // Each is false for a pid that owns no managed client.
    // Activates the client last asked for through noteActivationRequest, else the application's
    // active one, else its frontmost that is not hidden, as bringForward does; activateAllWindows
    // brings every client of the application back and forward first.
    bool activate(std::int32_t pid, ActivationOptions options = {}) const;
    // Makes the client the active window, switching to its desktop first when it is on another
    // one. Off the main thread, with a picture, it waits up to the activation time-out for the
    // server to have the client as its active window and tells whether it became so; a request
    // for another window, from any thread, ends that wait at once with false: the latest request
    // wins. The main thread never waits, and hears whether the requests went out.
    bool bringForward(const XWindowFacts& client) const;
    // Any thread; for the waits that start after it.
    void setActivationTimeout(std::chrono::milliseconds timeout);
    // A client of pid was just asked to become active. The next activation of pid brings that
    // one, as the window manager may not have restacked it yet when the activation comes right
    // behind the request.
    void noteActivationRequest(std::int32_t pid, xcb_window_t window) const;
    bool hide(std::int32_t pid) const;
    bool unhide(std::int32_t pid) const;
    // Asks every client of the application to close; it may ask the user first, or refuse.
    bool terminate(std::int32_t pid) const;
    // SIGKILL, only ever to a process that owns a managed client.
    bool forceTerminate(std::int32_t pid) const;

private:
    struct Listing {
        std::shared_ptr<const XDesktopPicture::State> state;
        std::vector<RunningApplication> applications;
        std::map<std::int32_t, std::size_t> byPid;
    };
    struct Identified {
        std::optional<QString> applicationId;
        std::optional<WmClass> wmClass;
        // Absent until the process is first named.
        std::optional<std::pair<std::optional<QString>, std::optional<QString>>> names;
        std::optional<std::uint64_t> startTime;
    };

    std::vector<RunningApplication> listingOf(const std::vector<const XWindowFacts*>& facts,
        std::optional<xcb_window_t> active, bool isIdentityKept) const;
    // The listing of the picture's present state, made once per state.
    std::shared_ptr<const Listing> currentListing() const;
    // The bundle identifier and the name of a process, from its clients, frontmost first, and its
    // executable.
    std::pair<std::optional<QString>, std::optional<QString>> nameOf(std::uint32_t pid,
        const std::vector<const XWindowFacts*>& clients) const;
    // nameOf, kept per process while what its clients say of it stays the same.
    std::pair<std::optional<QString>, std::optional<QString>> keptNameOf(std::uint32_t pid,
        const std::vector<const XWindowFacts*>& clients) const;
    // When the process started, read once per process with a picture.
    std::optional<std::uint64_t> keptStartTimeOf(std::uint32_t pid) const;
    // Its clients, frontmost first.
    std::vector<XWindowFacts> clientsOf(std::int32_t pid) const;
    // The clients of every process of pid's application, frontmost first.
    std::vector<XWindowFacts> applicationClientsOf(std::int32_t pid) const;
    bool isHidden(const XWindowFacts& client) const;
    bool isRegular(const XWindowFacts& client) const;

    const XConnection& connection;
    XWindows windows;
    XWindowCommands commands;
    ApplicationIdentity identity;
    const XDesktopPicture* desktop;
    const XServerTime* time;
    const std::thread::id mainThread;
    mutable std::mutex listingLock;
    mutable std::shared_ptr<const Listing> listing;
    mutable std::map<std::uint32_t, Identified> identified;
    mutable std::mutex requestLock;
    mutable std::map<std::int32_t, xcb_window_t> requestedWindows;
    // Told of every new picture on the main thread, for the callers waiting on an activation.
    mutable std::mutex activationLock;
    mutable std::condition_variable pictureChanged;
    // Under activationLock: the window last asked to become active, and a count that moves on
    // whenever another window is asked for.
    mutable xcb_window_t latestActivation = XCB_WINDOW_NONE;
    // Held while an activation takes its generation and sends its requests.
    mutable std::mutex sendLock;
    mutable std::uint64_t activationGeneration = 0;
    // Under activationLock: how many new pictures the waiters were told of.
    std::uint64_t pictureChanges = 0;
    std::atomic<std::chrono::milliseconds::rep> activationTimeout {defaultActivationTimeout.count()};
    Subscription changes;
};

} // namespace lumenfly
