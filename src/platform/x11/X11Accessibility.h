#pragma once

#include "platform/Accessibility.h"
#include "platform/x11/XDesktopPicture.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"
#include "runtime/Subscription.h"

#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

class QObject;

namespace lumenfly {

class X11Applications;
class XConnection;
class XPinger;

// Accessibility elements made up from what X clients publish and what the window manager says of
// them. An application is a process that owns a managed client ({pid, 0}); its windows are those
// clients ({pid, XID}); a window's close, minimise and zoom buttons are (kind << 32) | XID.
// Positions and sizes are X's (y down from the top left of the root) and are the window
// manager's frame around the client. Changes go to the window manager as a pager would send
// them, so they take effect once it acts; raising a window, or making it main, goes to its
// desktop first and, off the main thread, succeeds only once the window is the active one (see
// X11Applications::bringForward).
//
// A client that lists _NET_WM_PING and leaves it unanswered within the messaging time-out is
// busy: every read, write and action on its elements answers cannotComplete. Only calls off the
// main thread ping (a ping waits for its answer); the main thread goes by the last answer, and
// each process's answer is kept for a second so one pass over the desktop pings each process at
// most once.
//
// Calls come from any thread; observers hear on the main thread, where the pump runs. Made on the
// main thread.
class X11Accessibility final : public Accessibility {
public:
    static constexpr std::chrono::milliseconds defaultMessagingTimeout {6000};
    // Longer than this, a caller waits on one hung process for no benefit.
    static constexpr std::chrono::milliseconds longestMessagingTimeout {10000};
    static constexpr std::chrono::milliseconds pingAnswerLifetime {1000};

    // Every element and attribute is answered from the picture, without asking the server.
    X11Accessibility(const XConnection& connection, const XDesktopPicture& picture, XPinger& pinger,
        const X11Applications& applications);
    ~X11Accessibility() override;
    X11Accessibility(const X11Accessibility&) = delete;
    X11Accessibility& operator=(const X11Accessibility&) = delete;

    // Nothing on X guards the clients' windows from another client.
    bool isProcessTrusted() override;
    bool isProcessTrustedWithPrompt(bool prompt) override;
    bool isTrustFixed() const override { return true; }

    AXElement applicationElement(std::int32_t pid) override;
    AXElement systemWideElement() override;
    // Always absent: X has no remote tokens, and every client on every desktop is listed among
    // its application's windows already.
    std::optional<AXElement> createWithRemoteToken(const QByteArray& token) override;
    bool hasRemoteTokens() const override { return false; }

    AXAnswer copyAttributeValue(const AXElement& element, const QString& attribute) override;
    AXError setAttributeValue(const AXElement& element, const QString& attribute, const AXAttributeValue& value) override;
    AXError performAction(const AXElement& element, const QString& action) override;
    // Neither pings.
    std::pair<AXError, std::int32_t> getPid(const AXElement& element) override;
    std::pair<AXError, std::uint32_t> getWindow(const AXElement& element) override;
    AXError setMessagingTimeout(const AXElement& element, float seconds) override;

    std::pair<AXError, AXObserverID> createObserver(std::int32_t pid, AXObserverCallback callback) override;
    // Supports the notifications of windows being created, destroyed, retitled, moved, resized,
    // minimised and restored, of the main and focused window changing, and of the application
    // being hidden and shown. Registered on the application element, a window's notification is
    // heard too.
    AXError addNotification(AXObserverID observer, const AXElement& element, const QString& notification) override;
    AXError removeNotification(AXObserverID observer, const AXElement& element, const QString& notification) override;
    void destroyObserver(AXObserverID observer) override;

    enum class ButtonKind : std::uint64_t { close = 1, minimize = 2, zoom = 3 };
    static AXElement buttonElement(const AXElement& window, ButtonKind kind);

private:
    struct Target;
    struct Liveness {
        std::optional<std::chrono::steady_clock::time_point> checkedAt;
        bool isBusy = false;
        bool isPinging = false;
    };
    struct Observer {
        std::int32_t pid = 0;
        AXObserverCallback callback;
        std::set<std::pair<std::uint64_t, QString>> registrations;
    };
    // What the main thread last knew of a client, to tell what changed.
    struct Known {
        std::int32_t pid = 0;
        std::optional<QString> title;
        XGeometry frame;
        bool isHidden = false;
    };
    struct Change {
        AXElement element;
        QString notification;
    };

    std::optional<Target> resolve(const AXElement& element) const;
    bool isBusy(const Target& target, const AXElement& element);
    std::chrono::milliseconds messagingTimeout(const AXElement& element);

    AXAnswer applicationAttribute(const Target& target, const QString& attribute) const;
    AXAnswer windowAttribute(const Target& target, const QString& attribute) const;
    AXError setApplicationAttribute(const Target& target, const QString& attribute, const AXAttributeValue& value);
    AXError setWindowAttribute(const Target& target, const QString& attribute, const AXAttributeValue& value);

    // Main thread: tells the observers what the picture's new state changed (all of it without
    // changes).
    void refresh(const XDesktopPicture::Changes* changed);
    // Calls the observers that registered for them, without the lock held.
    void deliver(const std::vector<Change>& changes);

    const XConnection& connection;
    const XDesktopPicture& picture;
    XPinger& pinger;
    const X11Applications& applications;
    XWindowCommands commands;
    const std::thread::id mainThread;

    std::mutex mutex;
    std::condition_variable pingsChanged;
    std::map<std::int32_t, Liveness> liveness;
    std::optional<std::chrono::milliseconds> processTimeout;
    std::map<std::pair<std::int32_t, std::uint64_t>, std::chrono::milliseconds> elementTimeouts;
    std::map<AXObserverID, Observer> observers;
    AXObserverID nextObserver = 1;

    // Main thread only.
    std::map<xcb_window_t, Known> known;
    bool hasBaseline = false;
    std::optional<xcb_window_t> active;
    std::map<std::int32_t, bool> hiddenApplications;
    Subscription changes;
};

} // namespace lumenfly
