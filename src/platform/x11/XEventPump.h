#pragma once

#include "platform/x11/XWindows.h"
#include "runtime/Subject.h"

#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <variant>

class QSocketNotifier;

namespace lumenfly {

class XConnection;

// The events the backend follows. `window` is always the window the event is about; for the
// structure events that arrive through the root, not the root itself.
struct XPropertyChanged {
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    bool isDeleted = false;
};
struct XWindowCreated {
    xcb_window_t parent = XCB_WINDOW_NONE;
    xcb_window_t window = XCB_WINDOW_NONE;
    // The low bits of the last request of ours the server had taken in when it made the window.
    std::uint16_t sequence = 0;
};
struct XWindowDestroyed {
    xcb_window_t window = XCB_WINDOW_NONE;
};
struct XWindowMapped {
    xcb_window_t window = XCB_WINDOW_NONE;
};
struct XWindowUnmapped {
    xcb_window_t window = XCB_WINDOW_NONE;
};
struct XWindowConfigured {
    xcb_window_t window = XCB_WINDOW_NONE;
    // Relative to the parent, which for a managed client is the window manager's frame.
    XGeometry geometry;
};
struct XClientMessage {
    // The window it was sent to.
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t type = XCB_ATOM_NONE;
    std::array<std::uint32_t, 5> data {};
};
// The server is gone; nothing more will come.
struct XConnectionLost {};

using XEvent = std::variant<XPropertyChanged, XWindowCreated, XWindowDestroyed, XWindowMapped, XWindowUnmapped,
    XWindowConfigured, XClientMessage, XConnectionLost>;

// Reads the connection's events on the main thread and hands them to subscribers there. Only the
// main thread reads events; other threads only send requests and wait for replies.
class XEventPump {
public:
    explicit XEventPump(const XConnection& connection);
    ~XEventPump();
    XEventPump(const XEventPump&) = delete;
    XEventPump& operator=(const XEventPump&) = delete;

    [[nodiscard]] Subscription subscribe(std::function<void(const XEvent&)> onEvent) { return events.subscribe(std::move(onEvent)); }
    // Every event as the server sent it, before it is decoded: for input (key grabs, XInput), which
    // the decoded events leave out and which changes nothing changeCount() follows.
    [[nodiscard]] Subscription subscribeRaw(std::function<void(const xcb_generic_event_t&)> onEvent)
    {
        return rawEvents.subscribe(std::move(onEvent));
    }

    // After each look at the connection, once its events are handed out: replies asked for
    // without waiting have come in with them.
    [[nodiscard]] Subscription subscribeRead(std::function<void()> onRead) { return reads.add(std::move(onRead)); }

    // Window list, active window, desktops and the answers to pings. This replaces the
    // connection's earlier selection on the root.
    void selectRoot();
    // The client's title, state and so on, and its destruction.
    void selectClient(xcb_window_t window);

    // Sends what is buffered; events that came in with earlier replies are handed out soon after.
    void flush();
    // From any thread: waiting for a reply may have moved events into xcb's queue, where the
    // socket no longer shows them.
    void wake();

    bool isConnectionLost() const { return hasLostConnection; }
    // How many events have been handed out: while it stays the same, nothing the connection
    // follows has changed as far as the main thread knows. Any thread may read it.
    std::uint64_t changeCount() const { return changes.load(std::memory_order_acquire); }
    // Whether the caller runs on the thread that reads the events.
    bool isOwnThread() const { return std::this_thread::get_id() == ownThread; }

private:
    class Waker;

    // readsSocket false: only what xcb has already read, without a system call.
    void drain(bool readsSocket = true);
    void dispatch(const xcb_generic_event_t& event);

    const XConnection& connection;
    Subject<XEvent> events;
    Subject<xcb_generic_event_t> rawEvents;
    SubscriberList<> reads;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<Waker> waker;
    bool hasLostConnection = false;
    std::atomic<std::uint64_t> changes {0};
    const std::thread::id ownThread = std::this_thread::get_id();
};

} // namespace lumenfly
