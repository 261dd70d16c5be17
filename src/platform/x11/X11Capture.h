#pragma once

#include "platform/x11/XConnection.h"

#include <QImage>
#include <QSize>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace lumenfly {

class SharedMemorySegment;

// One window's pixels, read from the off-screen copy Composite keeps of every top-level window, so
// a window covered by others or partly off the screen still gives its whole content. The image is
// the window's own content without the window manager's frame: the client window's rectangle cut
// out of its frame's pixmap (only top-level windows have pixmaps of their own). May be used from
// any thread. The server keeps those pixmaps from its construction for as long as the connection
// lasts.
class X11Capture {
public:
    enum class Failure {
        // The server has no Composite extension, or the window is a root window, which has no
        // pixmap of its own.
        unsupported,
        // Minimised, withdrawn or never mapped: the server keeps no pixels for it.
        notViewable,
        // Destroyed, or unmapped while being read, or not a window at all.
        windowGone,
        // More pixels than we are willing to hold; refused before anything is allocated.
        tooLarge,
        // A visual whose pixels are not 8-bit red, green and blue in 32-bit words.
        unsupportedFormat,
    };
    enum class SharedMemory { whenPresent, never };

    static constexpr int maximumSide = 16384;
    static constexpr std::int64_t maximumPixels = 256'000'000;

    explicit X11Capture(const XConnection& connection, SharedMemory sharedMemory = SharedMemory::whenPresent);
    ~X11Capture();
    X11Capture(const X11Capture&) = delete;
    X11Capture& operator=(const X11Capture&) = delete;

    // Composite is there: the capture preflight.
    bool isCaptureSupported() const { return hasComposite; }
    // Whether pixels come through MIT-SHM; turns false for good once the server cannot attach a
    // segment (a remote display).
    bool usesSharedMemory() const { return isSharedMemoryUsable.load(); }

    // Format_ARGB32_Premultiplied for a 32-bit visual, Format_RGB32 otherwise.
    std::expected<QImage, Failure> captureWindow(xcb_window_t window) const;
    // The picture fittedImage(captureWindow(window), bound) gives, scaled down by the server where
    // it has Render, so that only the small picture crosses the connection and is copied.
    std::expected<QImage, Failure> captureWindow(xcb_window_t window, QSize bound) const;

private:
    std::expected<QImage, Failure> capture(xcb_window_t window, std::optional<QSize> bound) const;

    const XConnection& connection;
    bool hasComposite = false;
    // Render's picture format of each visual, when the server can scale with it.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pictureFormats;
    mutable std::atomic<bool> isSharedMemoryUsable = false;
    // Kept from one capture to the next: faulting in a fresh segment's pages costs far more than
    // the copy itself.
    mutable std::mutex segmentMutex;
    mutable std::unique_ptr<SharedMemorySegment> segment;
};

} // namespace lumenfly
