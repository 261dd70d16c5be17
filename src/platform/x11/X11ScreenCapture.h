#pragma once

#include "platform/ScreenCaptureContent.h"
#include "platform/WindowServer.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/XReadCache.h"

#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace lumenfly {

class X11Applications;
class X11WindowServer;
class XConnection;

// The screen-capture service of an X desktop: the managed clients as the window server lists them,
// with their owners from the running applications, and any one client's pixels. Every request
// runs on a thread of the service's own, so X round trips never hold up the caller; completions
// run on that thread. Frames are in the window server's X coordinates.
class X11ScreenCapture final : public ScreenCaptureContent {
public:
    // With a pump, the owners of the windows are kept while no event tells of a change (see
    // XReadCache).
    X11ScreenCapture(const XConnection& connection, X11WindowServer& windowServer, const X11Applications& applications,
        const X11Capture& capture, const XEventPump* pump = nullptr);
    // Waits for the requests under way; those not yet started complete with an error instead of
    // reaching the server. Every completion has run when it returns.
    ~X11ScreenCapture() override;
    X11ScreenCapture(const X11ScreenCapture&) = delete;
    X11ScreenCapture& operator=(const X11ScreenCapture&) = delete;

    // Fails, rather than answering an empty list, when no window manager lists clients or the
    // connection is lost.
    void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly, ContentCompletion completion) override;
    void captureWindowImage(std::uint32_t windowID, ImageCompletion completion) override;
    // What the destructor does, for an owner whose completions' queues go first.
    void stop();

private:
    std::expected<ShareableContent, QString> shareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly);
    std::expected<QImage, QString> windowImage(std::uint32_t windowID) const;
    std::optional<QString> connectionError() const;
    void start(std::function<void()> work);

    const XConnection& connection;
    X11WindowServer& windowServer;
    const X11Applications& applications;
    const X11Capture& capture;
    XReadCache<int, std::map<std::int32_t, ShareableApplication>> owners;
    // The last content made, with what it was made from: the window server hands out one list
    // until the desktop changes, and a burst of questions needs it described once.
    struct Described {
        WindowServer::WindowList list;
        std::map<std::int32_t, ShareableApplication> owners;
        std::shared_ptr<const ShareableContent> content;
    };
    std::mutex describedMutex;
    Described described;
    std::atomic<bool> isStopping = false;
    // Where the pool's threads hand the end of their work back.
    char workEnded = 0;
    // Last, so that no worker outlives what it reads.
    QThreadPool pool;
};

} // namespace lumenfly
