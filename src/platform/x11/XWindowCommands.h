#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace lumenfly {

class XConnection;

// What to change of a window's frame; coordinates are X's, the size is the client area's.
struct XMoveResize {
    std::optional<std::int32_t> x;
    std::optional<std::int32_t> y;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    // 0 keeps the window's own gravity.
    std::uint8_t gravity = 0;
};

// Asks the window manager to change the desktop, the way pagers and task bars do: client messages
// to the root window. The window manager decides; callers watch the properties for the outcome.
// Safe from any thread.
class XWindowCommands {
public:
    enum class StateAction : std::uint32_t { remove = 0, add = 1, toggle = 2 };
    enum class StackMode : std::uint32_t { above = XCB_STACK_MODE_ABOVE, below = XCB_STACK_MODE_BELOW };

    explicit XWindowCommands(const XConnection& connection);

    // currentlyActive: the window the request comes from, if any of ours is active.
    void activate(xcb_window_t window, xcb_timestamp_t time = XCB_CURRENT_TIME, xcb_window_t currentlyActive = XCB_WINDOW_NONE) const;
    // Politely: the window manager asks the client, which may refuse.
    void close(xcb_window_t window, xcb_timestamp_t time = XCB_CURRENT_TIME) const;
    void moveResize(xcb_window_t window, const XMoveResize& change) const;
    void changeState(xcb_window_t window, StateAction action, xcb_atom_t first, xcb_atom_t second = XCB_ATOM_NONE) const;
    void iconify(xcb_window_t window) const;
    void setCurrentDesktop(std::uint32_t desktop, xcb_timestamp_t time = XCB_CURRENT_TIME) const;
    // XWindowFacts::allDesktops shows it on every desktop.
    void moveToDesktop(xcb_window_t window, std::uint32_t desktop) const;
    // sibling XCB_WINDOW_NONE: above or below all others.
    void restack(xcb_window_t window, xcb_window_t sibling, StackMode mode) const;

private:
    void sendToRoot(xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1 = 0, std::uint32_t d2 = 0,
        std::uint32_t d3 = 0, std::uint32_t d4 = 0) const;

    const XConnection& connection;
};

} // namespace lumenfly
