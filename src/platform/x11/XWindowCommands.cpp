#include "platform/x11/XWindowCommands.h"

#include "platform/x11/XConnection.h"

namespace lumenfly {

namespace {

// We act for the user, as a pager does; window managers honour such requests without the focus
// stealing checks they apply to applications.
constexpr std::uint32_t sourceIsPager = 2;

constexpr std::uint32_t iconicState = 3;

// _NET_MOVERESIZE_WINDOW: which of x, y, width, height the message carries.
constexpr std::uint32_t hasX = 1 << 8;
constexpr std::uint32_t hasY = 1 << 9;
constexpr std::uint32_t hasWidth = 1 << 10;
constexpr std::uint32_t hasHeight = 1 << 11;
constexpr std::uint32_t sourceShift = 12;

} // namespace

XWindowCommands::XWindowCommands(const XConnection& connection) : connection(connection) {}

void XWindowCommands::activate(xcb_window_t window, xcb_timestamp_t time, xcb_window_t currentlyActive) const
{
    sendToRoot(window, connection.atoms().netActiveWindow, sourceIsPager, time, currentlyActive);
}

void XWindowCommands::close(xcb_window_t window, xcb_timestamp_t time) const
{
    sendToRoot(window, connection.atoms().netCloseWindow, time, sourceIsPager);
}

void XWindowCommands::moveResize(xcb_window_t window, const XMoveResize& change) const
{
    std::uint32_t flags = change.gravity | sourceIsPager << sourceShift;
    flags |= change.x ? hasX : 0;
    flags |= change.y ? hasY : 0;
    flags |= change.width ? hasWidth : 0;
    flags |= change.height ? hasHeight : 0;
    sendToRoot(window, connection.atoms().netMoveresizeWindow, flags, std::uint32_t(change.x.value_or(0)),
        std::uint32_t(change.y.value_or(0)), change.width.value_or(0), change.height.value_or(0));
}

void XWindowCommands::changeState(xcb_window_t window, StateAction action, xcb_atom_t first, xcb_atom_t second) const
{
    sendToRoot(window, connection.atoms().netWmState, std::uint32_t(action), first, second, sourceIsPager);
}

void XWindowCommands::iconify(xcb_window_t window) const
{
    sendToRoot(window, connection.atoms().wmChangeState, iconicState);
}

void XWindowCommands::setCurrentDesktop(std::uint32_t desktop, xcb_timestamp_t time) const
{
    sendToRoot(connection.root(), connection.atoms().netCurrentDesktop, desktop, time);
}

void XWindowCommands::moveToDesktop(xcb_window_t window, std::uint32_t desktop) const
{
    sendToRoot(window, connection.atoms().netWmDesktop, desktop, sourceIsPager);
}

void XWindowCommands::restack(xcb_window_t window, xcb_window_t sibling, StackMode mode) const
{
    sendToRoot(window, connection.atoms().netRestackWindow, sourceIsPager, sibling, std::uint32_t(mode));
}

void XWindowCommands::sendToRoot(xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2,
    std::uint32_t d3, std::uint32_t d4) const
{
    // send_event copies a full 32-byte event whatever the type.
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    message.data.data32[0] = d0;
    message.data.data32[1] = d1;
    message.data.data32[2] = d2;
    message.data.data32[3] = d3;
    message.data.data32[4] = d4;
    xcb_send_event(connection.handle(), 0, connection.root(),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<const char*>(&message));
    xcb_flush(connection.handle());
}

} // namespace lumenfly
