#pragma once

#include "platform/x11/XProperties.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QImage;

namespace lumenfly {

class XConnection;

// X coordinates: pixels, y down from the top left of the root window.
struct XGeometry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const XGeometry&) const = default;
};

// The decoration the window manager draws around a client, in pixels.
struct XFrameExtents {
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
    bool operator==(const XFrameExtents&) const = default;
};

// What one client window says about itself, read in one pass. A fact the client did not set, or
// set malformed, is absent (or empty, for the lists).
struct XWindowFacts {
    // The desktop of a window that shows on all of them.
    static constexpr std::uint32_t allDesktops = 0xFFFFFFFF;

    xcb_window_t window = XCB_WINDOW_NONE;
    bool isViewable = false;
    // The client area without its border, in root coordinates.
    XGeometry geometry;
    std::optional<XFrameExtents> frameExtents;
    std::optional<std::uint32_t> desktop;
    std::vector<xcb_atom_t> states;
    std::vector<xcb_atom_t> types;
    // See clientProcess.
    std::optional<std::uint32_t> pid;
    // _NET_WM_NAME, else WM_NAME.
    std::optional<QString> title;
    std::optional<WmClass> wmClass;
    std::optional<QString> applicationId;
    // 0xFFFFFFFF is opaque.
    std::optional<std::uint32_t> opacity;
    // One picture of _NET_WM_ICON, kept only by the desktop's picture.
    std::shared_ptr<const QImage> icon;

    bool operator==(const XWindowFacts&) const = default;

    bool hasState(xcb_atom_t state) const { return std::ranges::find(states, state) != states.end(); }
    bool hasType(xcb_atom_t type) const { return std::ranges::find(types, type) != types.end(); }
    // The geometry grown by the frame extents, when the window manager published them.
    XGeometry frameGeometry() const;
};

// The process of a client. The X server's own record of a local client's process counts first:
// _NET_WM_PID is whatever the client wrote, true or not, and names a process of this machine only
// where WM_CLIENT_MACHINE names it, so it counts only when the server cannot say and the client
// runs here. Absent for anything else.
std::optional<std::uint32_t> clientProcess(std::optional<std::uint32_t> local, std::optional<std::uint32_t> named,
    const std::optional<QString>& machine);

// Reads the desktop as the window manager publishes it on the root and on its clients. Safe from
// any thread: it only sends requests and waits for their replies.
class XWindows {
public:
    explicit XWindows(const XConnection& connection);

    // Managed clients, frontmost first. Absent when no window manager keeps the list.
    std::optional<std::vector<xcb_window_t>> clientsFrontToBack() const;
    // Absent when no window is active.
    std::optional<xcb_window_t> activeWindow() const;
    std::optional<std::uint32_t> numberOfDesktops() const;
    std::optional<std::uint32_t> currentDesktop() const;

    // The client list, the active window and the facts of the windows, in one round trip.
    struct Snapshot {
        std::optional<std::vector<xcb_window_t>> clients;
        std::optional<xcb_window_t> active;
        std::vector<std::optional<XWindowFacts>> facts;
    };
    Snapshot snapshot(std::span<const xcb_window_t> windows) const;

    // All requests for all windows go out before the first reply is awaited, so a batch costs
    // about one round trip. An entry is absent for a window that is gone.
    std::vector<std::optional<XWindowFacts>> facts(std::span<const xcb_window_t> windows) const;
    std::optional<XWindowFacts> facts(xcb_window_t window) const;
    // Each window's process as facts() gives it, without the other facts.
    std::vector<std::optional<std::uint32_t>> processes(std::span<const xcb_window_t> windows) const;
    // The facts of those of the windows that belong to the process, in their order, without
    // reading the others' facts.
    std::vector<XWindowFacts> factsOfProcess(std::uint32_t pid, std::span<const xcb_window_t> windows) const;
    // The processes of local clients as the server itself knows them (X-Resource), unlike
    // _NET_WM_PID, which any client may set to anything; absent for a remote client.
    std::vector<std::optional<std::uint32_t>> localProcesses(std::span<const xcb_window_t> windows) const;

private:
    std::optional<std::uint32_t> rootCardinal(xcb_atom_t property) const;

    const XConnection& connection;
};

} // namespace lumenfly
