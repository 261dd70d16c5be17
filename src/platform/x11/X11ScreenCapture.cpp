/*
 * Answers two kinds of question about an X desktop, which windows there are to share and what one
 * window looks like, on a small thread pool so the caller never waits for the server. Each public
 * request wraps its work in a Request and queues it through start(); on a pool thread the work
 * checks isStopping, asks the window server or the capture, and calls the completion with either a
 * value or an error. Both workers share the cached owners and the last described content, the
 * latter under describedMutex. stop() must run before anything a completion uses is destroyed.
 */
#include "platform/x11/X11ScreenCapture.h"

#include "platform/x11/X11Applications.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/XConnection.h"
#include "runtime/SanitizerHandOver.h"

#include <QRunnable>

#include <cstdint>
#include <map>

namespace lumenfly {

namespace {

// The server answers one request at a time and captures share one memory segment: more threads
// would only queue behind each other.
constexpr int workerThreads = 2;

const QString stoppedError = QStringLiteral("The screen-capture service has stopped.");

// Gives a frame only when all four numbers are there. The tests are on the optionals, not the
// values, so a window at X 0, Y 0 still passes.
std::optional<RectF> frameOf(const PValue& bounds)
{
    const auto x = bounds[QStringLiteral("X")].toDouble();
    const auto y = bounds[QStringLiteral("Y")].toDouble();
    const auto width = bounds[QStringLiteral("Width")].toDouble();
    const auto height = bounds[QStringLiteral("Height")].toDouble();
    if (!x || !y || !width || !height)
        return std::nullopt;
    return RectF(*x, *y, *width, *height);
}

QString describe(X11Capture::Failure failure)
{
    switch (failure) {
    case X11Capture::Failure::unsupported:
        return QStringLiteral("This window cannot be captured on this X server.");
    case X11Capture::Failure::notViewable:
        return QStringLiteral("The window is minimized or not shown.");
    case X11Capture::Failure::windowGone:
        return QStringLiteral("The window no longer exists.");
    case X11Capture::Failure::tooLarge:
        return QStringLiteral("The window is too large to capture.");
    case X11Capture::Failure::unsupportedFormat:
        return QStringLiteral("The window's pixel format cannot be captured.");
    }
    // Reached only for a value that no case names, so a failure added later still gets a sentence.
    return QStringLiteral("The window could not be captured.");
}

// One request on the service's pool. Qt hands it to the pool thread, and the pool's wait hands
// its end back, where ThreadSanitizer cannot see it.
class Request final : public QRunnable {
public:
    Request(std::function<void()> work, const void* ended) : work(std::move(work)), ended(ended) {}

    void run() override
    {
        // The order matters: the hand-over from start() is taken before work is touched, and the
        // end is handed back only after work has returned, so that it covers all that work wrote.
        takeOver(this);
        work();
        handOver(const_cast<void*>(ended));
    }

private:
    std::function<void()> work;
    const void* ended;
};

} // namespace

X11ScreenCapture::X11ScreenCapture(const XConnection& connection, X11WindowServer& windowServer,
    const X11Applications& applications, const X11Capture& capture, const XEventPump* pump)
    : connection(connection), windowServer(windowServer), applications(applications), capture(capture), owners(pump)
{
    pool.setMaxThreadCount(workerThreads);
}

X11ScreenCapture::~X11ScreenCapture()
{
    stop();
}

void X11ScreenCapture::stop()
{
    // The flag goes up before the wait, since the pool still runs what is queued. With five
    // requests and two threads, the two under way finish and the other three, on finding the flag
    // set, complete with stoppedError. Must not be called from a completion, which would wait for
    // its own thread. A second call, as from the destructor, finds the pool idle and returns.
    isStopping = true;
    pool.waitForDone();
    takeOver(&workEnded);
}

void X11ScreenCapture::start(std::function<void()> work)
{
    // The pool deletes the request after running it, QRunnable's default. The hand-over therefore
    // has to come before pool.start(), after which the request may already be gone.
    auto* request = new Request(std::move(work), &workEnded);
    handOver(request);
    pool.start(request);
}

void X11ScreenCapture::getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly, ContentCompletion completion)
{
    start([this, excludingDesktopWindows, onScreenWindowsOnly, completion = std::move(completion)] {
        // Checked when the work begins, not when it is queued, so a request made before stop() can
        // still end here.
        if (isStopping) {
            completion(std::nullopt, stoppedError);
            return;
        }
        auto content = shareableContent(excludingDesktopWindows, onScreenWindowsOnly);
        if (content)
            completion(std::move(*content), std::nullopt);
        else
            completion(std::nullopt, std::move(content.error()));
    });
}

void X11ScreenCapture::captureWindowImage(std::uint32_t windowID, ImageCompletion completion)
{
    start([this, windowID, completion = std::move(completion)] {
        if (isStopping) {
            completion(std::nullopt, stoppedError);
            return;
        }
        auto image = windowImage(windowID);
        if (image)
            completion(std::move(*image), std::nullopt);
        else
            completion(std::nullopt, std::move(image.error()));
    });
}

std::optional<QString> X11ScreenCapture::connectionError() const
{
    // Reads the state xcb keeps, without a round trip. An xcb connection in error never recovers,
    // so a check after a failed call still tells of a loss during it.
    if (xcb_connection_has_error(connection.handle()))
        return QStringLiteral("The connection to the X server was lost.");
    return std::nullopt;
}

std::expected<ShareableContent, QString> X11ScreenCapture::shareableContent(bool excludingDesktopWindows,
    bool onScreenWindowsOnly)
{
    if (auto error = connectionError())
        return std::unexpected(std::move(*error));
    // Listing windows that can never be captured would promise what the service cannot keep.
    if (!capture.isCaptureSupported())
        return std::unexpected(QStringLiteral("This X server cannot capture windows: it has no Composite extension."));
    std::uint32_t options = WindowListOption::all;
    if (onScreenWindowsOnly)
        options |= WindowListOption::onScreenOnly;
    if (excludingDesktopWindows)
        options |= WindowListOption::excludeDesktopElements;
    const WindowServer::WindowList list = windowServer.copyWindowList(options, 0);
    // A lost connection can also leave no list, so it is ruled out before the window manager is
    // blamed. A list with no windows in it passes and gives empty content.
    if (!list || !list->array()) {
        if (auto error = connectionError())
            return std::unexpected(std::move(*error));
        return std::unexpected(QStringLiteral("No window manager lists the windows of this X desktop."));
    }

    // The cache holds one entry, under key 0. Should a pid be listed twice, emplace keeps the
    // first application.
    const auto owners = this->owners.get(0, [this] {
        std::map<std::int32_t, ShareableApplication> listed;
        for (const RunningApplication& application : applications.runningApplications()) {
            listed.emplace(application.pid, ShareableApplication {application.localizedName.value_or(QString()),
                application.pid, application.bundleIdentifier.value_or(QString())});
        }
        return listed;
    });

    {
        // Before the first content is stored, described.list is empty and cannot equal the list
        // here, so the null content is never dereferenced.
        std::lock_guard lock(describedMutex);
        if (described.list == list && described.owners == owners)
            return *described.content;
    }
    ShareableContent content;
    content.windows.reserve(list->array()->size());
    for (const PValue& entry : *list->array()) {
        const auto number = entry[WindowInfoKey::number].toInt();
        const auto frame = frameOf(entry[WindowInfoKey::bounds]);
        // The range is checked before the cast to 32 bits: 4294967296 would otherwise wrap to
        // window 0.
        if (!number || *number <= 0 || *number > std::int64_t(UINT32_MAX) || !frame)
            continue;
        ShareableWindow window;
        window.windowID = std::uint32_t(*number);
        window.frame = *frame;
        window.title = entry[WindowInfoKey::name].toString();
        window.windowLayer = entry[WindowInfoKey::layer].toInt().value_or(0);
        window.isOnScreen = entry[WindowInfoKey::isOnscreen].toBool().value_or(false);
        const auto pid = entry[WindowInfoKey::ownerPID].toInt();
        // A window whose pid is missing, out of range or unknown stays in the content, just
        // without an owner.
        if (pid && *pid > 0 && *pid <= INT32_MAX) {
            if (const auto owner = owners.find(std::int32_t(*pid)); owner != owners.end())
                window.owningApplication = owner->second;
        }
        content.windows.push_back(std::move(window));
    }
    // The lock is not held while the content is built, so both workers may build at once. The
    // later one replaces all three fields together, which keeps the content matched to its list
    // and owners.
    std::lock_guard lock(describedMutex);
    described = {list, owners, std::make_shared<const ShareableContent>(content)};
    return content;
}

std::expected<QImage, QString> X11ScreenCapture::windowImage(std::uint32_t windowID) const
{
    if (auto error = connectionError())
        return std::unexpected(std::move(*error));
    auto image = capture.captureWindow(windowID);
    if (!image) {
        // A failed request on a broken connection looks like a gone window; say what really happened.
        if (auto error = connectionError())
            return std::unexpected(std::move(*error));
        return std::unexpected(describe(image.error()));
    }
    return std::move(*image);
}

} // namespace lumenfly
