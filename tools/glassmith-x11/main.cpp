/*
 * Lists the windows of a live X display, one line each, and saves a PNG for those that yield a
 * picture. main() makes the output folder, waits until the desktop picture is complete, runs one
 * full scan and walks the windows found. Work that answers later becomes a plain blocking step: a
 * coroutine or callback fills a shared flag or answer while spinUntil() polls it up to a time
 * limit. A failure before the listing ends with exit code 1; a missing thumbnail is just printed.
 */
#include "Glassmith/ModuleContext.h"
#include "Glassmith/facade/Glassmith.h"
#include "platform/ScreenCaptureContent.h"
#include "platform/linux/LinuxPlatform.h"
#include "runtime/Paths.h"
#include "runtime/QtExecutor.h"
#include "support/EventLoop.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

using namespace lumenfly;
using lumenfly::test::spinUntil;
using namespace std::chrono_literals;

namespace {

// The flag outlives main's frame should the scan still run when the limit passes.
QCoro::Task<> scanInto(std::shared_ptr<glassmith::Glassmith> facade, std::shared_ptr<bool> done)
{
    auto scan = facade->performFullScan();
    co_await std::move(scan);
    *done = true;
}

std::optional<QImage> captured(ScreenCaptureContent& capture, std::uint32_t window, QString& error)
{
    struct Answer {
        std::mutex mutex;
        bool isDone = false;
        std::optional<QImage> image;
        std::optional<QString> error;
    };
    // Shared with the callback, since an answer may come after the 10 seconds are over and this
    // function has returned.
    auto answer = std::make_shared<Answer>();
    capture.captureWindowImage(window, [answer](std::optional<QImage> image, std::optional<QString> failure) {
        std::lock_guard lock(answer->mutex);
        answer->image = std::move(image);
        answer->error = std::move(failure);
        answer->isDone = true;
    });
    // The lock is taken afresh for each poll; held across the wait, it would keep the callback
    // from storing its answer.
    spinUntil([&] { std::lock_guard lock(answer->mutex); return answer->isDone; }, 10s);
    std::lock_guard lock(answer->mutex);
    // Also becomes "no answer" when an image came without a failure, so the text means something
    // only if the returned image is empty.
    error = answer->error.value_or(QStringLiteral("no answer"));
    return answer->image;
}

} // namespace

// The windows of the X display it runs on, as the window module's discovery sees them, with one
// thumbnail PNG per window: the way to check the X11 backend on a real desktop.
int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lists the windows of this X display and writes one thumbnail per window."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("Where the thumbnails go (default: glassmith-x11)."));
    parser.process(application);
    const QString folder = parser.positionalArguments().value(0, QStringLiteral("glassmith-x11"));
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "glassmith-x11: cannot make %s\n", qPrintable(folder));
        return 1;
    }

    const LinuxPlatform platform(Paths::fromEnvironment());
    if (const auto& error = platform.desktopError()) {
        std::fprintf(stderr, "glassmith-x11: %s\n", qPrintable(*error));
        return 1;
    }
    // The window manager's list of clients, and what each client is, arrive as the event loop reads
    // them; a scan before that finds fewer windows or none.
    if (!spinUntil([&] { return platform.isDesktopPictureComplete(); }, 30s)) {
        std::fprintf(stderr, "glassmith-x11: no window manager listed the windows of this display within 30 seconds\n");
        return 1;
    }
    auto executor = std::make_unique<QtExecutor>();
    auto context = std::make_unique<glassmith::ModuleContext>(platform.platform(), *executor);
    auto facade = glassmith::Glassmith::create(*context);

    auto done = std::make_shared<bool>(false);
    // A QCoro task starts at the call and runs on after its handle is dropped, so the flag is what
    // tells main() that the scan ended.
    scanInto(facade, done);
    if (!spinUntil([&] { return *done; }, 60s)) {
        std::fprintf(stderr, "glassmith-x11: discovery did not finish within a minute\n");
        return 1;
    }

    int written = 0;
    for (const auto& window : facade->allWindows()) {
        const auto application = window.ownerApplication(platform.platform().workspace);
        // qPrintable() points into a temporary QString that lives until this statement ends; an
        // argument pulled out into a const char* would dangle.
        std::printf("%#010x  pid %-7d  %-28s  desktop %-3s  %5.0f,%-5.0f %5.0fx%-5.0f %s%s%s %s\n", window.id, window.ownerPID,
            qPrintable(application && application->localizedName ? *application->localizedName : window.ownerBundleID.value_or(QStringLiteral("?"))),
            window.desktopSpace ? qPrintable(QString::number(*window.desktopSpace)) : "-", window.bounds.origin.x,
            window.bounds.origin.y, window.bounds.size.width, window.bounds.size.height, window.isMinimized ? "minimised " : "",
            window.isFullscreen ? "full-screen " : "", window.isOwnerHidden ? "hidden " : "",
            qPrintable(window.title.value_or(QStringLiteral("(untitled)"))));
        QString error;
        const auto image = window.cachedPreview ? window.cachedPreview : captured(platform.platform().screenCapture, window.id, error);
        // Eight hex digits, zero-padded, to match the printed id: window 0x2a00003 is listed as
        // 0x02a00003 and saved as 02a00003.png.
        const QString path = QDir(folder).filePath(QStringLiteral("%1.png").arg(window.id, 8, 16, QLatin1Char('0')));
        if (!image)
            std::printf("            no thumbnail: %s\n", qPrintable(error));
        else if (image->save(path))
            ++written;
    }
    std::printf("%d thumbnails in %s\n", written, qPrintable(folder));

    // Released in the reverse of creation, as the module was made over the context and the context
    // over the executor.
    facade->stop();
    facade.reset();
    context.reset();
    executor.reset();
    return 0;
}
