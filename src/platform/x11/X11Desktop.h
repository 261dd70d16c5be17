#pragma once

#include "platform/Platform.h"

#include <QSize>
#include <QString>

#include <xcb/xcb.h>

#include <chrono>
#include <expected>
#include <memory>

namespace lumenfly {

class XConnection;
class XEventPump;

// The X11 desktop behind the seams the window module and the window services use: one connection
// to the X server, whose events are read on the main thread, shared by the workspace, the
// accessibility elements, the window server and screen capture. Make it on the main thread while
// the QCoreApplication exists, and keep it longer than anything holding its seams.
class X11Desktop {
public:
    // displayName empty: the one $DISPLAY names. opener opens files and starts applications, and
    // lists this process while it shows no window. The error says why there is no X11 desktop.
    static std::expected<std::unique_ptr<X11Desktop>, QString> open(Workspace& opener, const QString& displayName = {});
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    // base with this desktop's workspace, accessibility, window server, screen capture and key
    // strokes in place of its own.
    Platform over(const Platform& base) const;

    const XConnection& connection() const;
    // Reads the connection's events on the main thread; input watchers subscribe to it.
    XEventPump& pump() const;

    // Whether a compositing manager holds the first screen's _NET_WM_CM_S0 selection, as the
    // server's reports have told; nothing waits for the server.
    bool hasCompositingManager() const;
    // Whether the picture of the desktop holds the window manager's first client list and every
    // client on it; until then the seams list fewer windows than there are, or none.
    bool isPictureComplete() const;
    // How long an activation off the main thread waits for its window to become the active one.
    void setActivationTimeout(std::chrono::milliseconds timeout) const;

    // One of our own windows, shown on whichever desktop is current: asked before it is mapped,
    // and of the window manager for one already mapped.
    void showOnEveryDesktop(xcb_window_t window) const;
    // Tells the window module at once that the machine woke, rather than at the next check.
    void checkForWake() const;
    // The pixels the window module's picture of every window fits within; any thread.
    void setHardwareCaptureBound(QSize bound) const;
    // Finishes the screen captures under way, whose completions go to the executor's queues: for
    // an owner that lets the executor go before this desktop.
    void stopCaptures() const;

private:
    struct Parts;
    explicit X11Desktop(std::unique_ptr<Parts> parts);

    std::unique_ptr<Parts> parts;
};

} // namespace lumenfly
