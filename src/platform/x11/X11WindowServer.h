#pragma once

#include "platform/WindowServer.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/XDesktopPicture.h"
#include "platform/x11/XReadCache.h"
#include "platform/x11/XWindows.h"

#include <QSize>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace lumenfly {

class XConnection;

// The window server on an X desktop run by an EWMH window manager. Windows are its managed clients
// numbered by their XIDs, Spaces are its desktops (desktop index + 1; 0 is none) and displays are
// RandR monitors. Coordinates are X's, which are already the window server's: y down from the top
// left of the root. Any thread may call.
class X11WindowServer final : public WindowServer {
public:
    // The levels windows get by their EWMH type and state, and windowLevelForKey answers by key.
    // A desktop type wins over notification, that over dock, that over ABOVE; every other type
    // (dialog, utility, toolbar, menu, splash) is normal.
    struct Level {
        static constexpr std::int32_t desktop = -1000;
        static constexpr std::int32_t normal = 0;
        // A torn-off menu. A window kept above the others stays an ordinary window of its
        // application, at the normal level.
        static constexpr std::int32_t floating = 3;
        static constexpr std::int32_t dock = 20;
        static constexpr std::int32_t notification = 25;
    };
    // The keys windowLevelForKey knows; any other answers the normal level.
    struct LevelKey {
        static constexpr std::int32_t desktop = 2;
        static constexpr std::int32_t normal = 4;
        static constexpr std::int32_t floating = 5;
        static constexpr std::int32_t dock = 7;
        static constexpr std::int32_t status = 9;
    };
    // A process that runs no managed client.
    static constexpr std::int32_t processNotFound = -600;
    static constexpr CGError illegalArgument = 1001;
    // Hardware captures are what the window module keeps of every window it lists: a window card's
    // picture at the largest size it is drawn, where full size would take hundreds of megabytes on
    // a crowded desktop. Until told that size, a medium card's at one pixel per point.
    static constexpr QSize defaultCaptureBound {148, 84};

    // The capture is the connection's one: Composite redirects the windows for the connection, once.
    // With a picture of the desktop, what it shows is answered from it without asking the server;
    // else, with a pump, answers are kept while no event tells of a change (see XReadCache).
    X11WindowServer(const XConnection& connection, const X11Capture& capture, const XEventPump* pump = nullptr,
        const XDesktopPicture* picture = nullptr);

    // The clients of _NET_CLIENT_LIST_STACKING. includingWindow lists that client alone; the other
    // options relative to a window change nothing. On screen: viewable, not hidden, and on the
    // current desktop or all of them.
    WindowList copyWindowList(std::uint32_t options, std::uint32_t relativeToWindow) override;
    std::int32_t windowLevelForKey(std::int32_t key) override;
    std::int32_t mainConnectionID() override;
    std::optional<PValue> copySpacesForWindows(std::int32_t connection, std::uint32_t mask, const PValue& windows) override;
    std::optional<PValue> copyManagedDisplaySpaces(std::int32_t connection) override;
    std::pair<CGError, std::int32_t> getWindowLevel(std::int32_t connection, std::uint32_t window) override;
    std::pair<CGError, PValue> copyWindowProperty(std::int32_t connection, std::uint32_t window, const QString& key) override;
    // The pixels hardware captures are scaled down to fit within from now on; any thread.
    void setHardwareCaptureBound(QSize bound) { captureBound.store(bound); }
    QSize hardwareCaptureBound() const { return captureBound.load(); }

    // The windows' own content, scaled down on the calling thread to fit within
    // hardwareCaptureBound(), whatever the options; a window that cannot be captured (minimised,
    // gone) is left out.
    std::optional<std::vector<QImage>> hardwareCaptureWindowList(std::int32_t connection,
        const std::vector<std::uint32_t>& windows, std::uint32_t options) override;
    // Only the window itself (includingWindow) at its own bounds can be pictured, at its full pixel size.
    std::optional<QImage> createWindowListImage(const RectF& screenBounds, std::uint32_t listOption,
        std::uint32_t window, std::uint32_t imageOption) override;
    // Display ids: a monitor's first RandR output, or its 1-based position for a monitor without
    // one; 1 for the whole root when the server has no RandR monitors.
    std::pair<CGError, std::vector<std::uint32_t>> getDisplaysWithRect(const RectF& rect, std::uint32_t maxDisplays) override;
    std::pair<std::int32_t, ProcessSerialNumber> getProcessForPID(std::int32_t pid) override;
    // The window manager lists every client of every desktop with the desktop it is on.
    bool knowsEverySpacesWindows() const override { return true; }
    // Whether the server composites windows off screen, which capture needs.
    bool preflightScreenCaptureAccess() override;
    // The server has Composite or not for as long as the connection lasts.
    bool isScreenCaptureAccessFixed() const override { return true; }
    void registerForScreenCapture() override;

private:
    using ListKey = std::pair<std::uint32_t, std::uint32_t>;
    // The lists made from one published state of the picture: every caller until the next state
    // shares them, so a burst of questions after one change makes each list once.
    struct PicturedLists {
        std::mutex mutex;
        std::shared_ptr<const XDesktopPicture::State> basis;
        std::map<ListKey, WindowList> lists;
    };

    // Also keeps each listed window's Spaces, read along with it, unless news came in since `seen`.
    // With a state, from the picture.
    WindowList readWindowList(const XDesktopPicture::State* state, std::uint32_t options, std::uint32_t relativeToWindow,
        std::uint64_t seen);
    PValue readSpaces(const std::vector<xcb_window_t>& windows) const;
    // The facts of a client of the picture, else read from the server.
    std::optional<XWindowFacts> factsOf(xcb_window_t window) const;
    std::int32_t levelOf(const XWindowFacts& facts) const;

    const XConnection& connection;
    XWindows windows;
    const X11Capture& capture;
    const XDesktopPicture* picture;
    std::atomic<QSize> captureBound {defaultCaptureBound};
    PicturedLists pictured;
    XReadCache<ListKey, WindowList> lists;
    XReadCache<std::vector<xcb_window_t>, std::optional<PValue>> spaces;
    // The monitors with their frames; no event tells of their changes, so only the lifetime ends them.
    XReadCache<int, std::vector<std::pair<std::uint32_t, RectF>>> displays;
};

} // namespace lumenfly
