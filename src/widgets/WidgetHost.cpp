/*
 * Moves one widget between a live web view and a stored picture of it. makeWebView() serves the
 * folder and opens the page; takeSnapshot() photographs the view on a later turn, writes the PNG
 * on the blocking pool, and back on the main queue stores the picture and takes the view down.
 * Callbacks that cross turns hold the host weakly and compare views before they touch it, so a
 * late answer for a replaced view changes nothing in the new one. The host must therefore be owned
 * by a shared_ptr.
 */
#include "widgets/WidgetHost.h"

#include "plugins/PluginTrust.h"
#include "runtime/AppLog.h"
#include "runtime/AtomicFileWriter.h"
#include "runtime/Executor.h"
#include "runtime/PrivateFiles.h"
#include "widgets/WidgetPluginBridge.h"
#include "widgets/WidgetScheme.h"
#include "widgets/WidgetWeb.h"
#include "widgets/WidgetWebView.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace lumenfly {

namespace {

void logWriteFailure(const QString& targetFile, const QString& reason)
{
    AppLog::providers().error("не записать снимок виджета %{public}s: %{public}s", {targetFile, reason});
}

// Off the main thread: the PNG of `picture` written over `targetFile`. False when nothing was
// written.
bool writeSnapshot(const QImage& picture, const QString& targetFile)
{
    if (auto made = PrivateFiles::makeFolder(QFileInfo(targetFile).absolutePath()); !made) {
        logWriteFailure(targetFile, made.error());
        return false;
    }
    // Encoded in memory first, so a picture that cannot be encoded leaves an earlier file as it
    // was.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        return false;
    if (auto written = AtomicFileWriter().write(targetFile, png); !written) {
        logWriteFailure(targetFile, written.error());
        return false;
    }
    return true;
}

} // namespace

// The origin is "w" and the first 24 characters of the folder path's hash, so the same folder gets
// the same origin again. It is computed from the member because `folder` has been moved from by
// then, which requires folderPath to be declared before originHost.
WidgetHost::WidgetHost(QString id, QString name, QString folder, WidgetPluginBridge& bridge, WidgetWeb& web)
    : itemID(std::move(id))
    , displayName(std::move(name))
    , folderPath(std::move(folder))
    , pluginBridge(&bridge)
    , web(&web)
    , originHost(QStringLiteral("w") + sha256Text(folderPath.toUtf8()).left(24))
{
}

WidgetHost::~WidgetHost()
{
    // deleteLater() waits for the event loop, so a host released during one of the view's own
    // calls does not destroy the view beneath it.
    if (auto* web = view.get().data())
        web->deleteLater();
}

QUrl WidgetHost::startURL() const
{
    return QUrl(widgetScheme + QStringLiteral("://") + originHost + QStringLiteral("/widget.html"));
}

WebEngineSandbox::State WidgetHost::sandbox() const
{
    return web->sandbox();
}

Subscription WidgetHost::observeSandbox(std::function<void(const WebEngineSandbox::State&)> onChange) const
{
    return web->observeSandbox(std::move(onChange));
}

WidgetWebView* WidgetHost::makeWebView()
{
    // Checked before engine() is called, so where pages cannot be shown no engine is asked for.
    if (!web->canShowPages())
        return nullptr;
    WidgetEngine* engine = web->engine();
    if (!engine)
        return nullptr;
    auto* made = new WidgetWebView;
    web->adopt(*made);
    // Must come before openPage(), which starts loading a URL of this origin at once.
    serving = web->serve(originHost, folderPath);
    // The check is posted because `view` is set only at the end of this function; run directly
    // inside openPage() it would compare with the previous view.
    engine->openPage(*made, weak_from_this(), startURL(), [weak = weak_from_this(), shown = QPointer(made), &main = web->executor().main()] {
        main.post([weak, shown] {
            auto host = weak.lock();
            if (host && shown && host->webView() == shown)
                host->rendered = true;
        });
    });
    if (auto token = pluginBridge->addRefreshListener([weak = weak_from_this(), listening = QPointer(made)](const QString& name, const PluginOutput& output) {
            auto host = weak.lock();
            if (host && listening && host->webView() == listening)
                host->deliverRefresh(name, output);
        }))
        refreshToken = std::move(token);
    view = QPointer<WidgetWebView>(made);
    return made;
}

void WidgetHost::reload()
{
    rendered = false;
    // Asking isEngineStarted() first keeps a reload from calling for an engine that is not
    // running.
    if (auto* shown = view.get().data(); shown && web->isEngineStarted())
        web->engine()->reload(*shown);
}

void WidgetHost::takeSnapshot(const QString& snapshotFolder)
{
    auto* live = view.get().data();
    if (!live)
        return;
    // A view without an area cannot be photographed; it is taken down and the earlier picture
    // stays.
    if (live->width() <= 0 || live->height() <= 0) {
        tearDownWebView();
        return;
    }
    // Photographed on a later turn, as the page's own snapshot call would answer.
    web->executor().main().post([weak = weak_from_this(), photographed = QPointer(live), targetFile = snapshotURL(folderPath, snapshotFolder)] {
        if (auto host = weak.lock())
            host->finishSnapshot(photographed, targetFile);
    });
}

void WidgetHost::finishSnapshot(const QPointer<WidgetWebView>& photographed, const QString& targetFile)
{
    QImage picture;
    // The view may have been destroyed since the post; the picture then stays null and takes the
    // failure path below.
    if (photographed)
        picture = photographed->grab().toImage();
    if (picture.isNull()) {
        AppLog::providers().error("takeSnapshot виджета %{public}s: %{public}s", {folderPath, QStringLiteral("the page gave no picture")});
        // If the host's own view was destroyed, both sides are null and compare equal, so its
        // listener and served folder are still released.
        if (view.get() == photographed)
            tearDownWebView();
        return;
    }
    Executor& executor = web->executor();
    // The view stays up until the write is over. The job carries a QImage, which unlike a QPixmap
    // may be used off the main thread, and `keep` is called only back on the main queue.
    executor.blockingPool().post([weak = weak_from_this(), photographed, targetFile, picture, keep = web->pictureKeeper(), &main = executor.main()] {
        const bool written = writeSnapshot(picture, targetFile);
        main.post([weak, photographed, targetFile, picture, keep, written] {
            // Done before the host is looked up, so the picture is kept even if the host is gone
            // by now.
            if (written)
                keep(targetFile, picture);
            auto host = weak.lock();
            if (!host)
                return;
            // After a failed write the host keeps its earlier picture, but the view is taken down
            // all the same.
            if (written)
                host->picture = picture;
            // A view made since, while the picture was written, stays.
            if (host->view.get() == photographed)
                host->tearDownWebView();
        });
    });
}

void WidgetHost::loadSnapshot(const QString& snapshotFolder)
{
    const QString file = snapshotURL(folderPath, snapshotFolder);
    QImage stored = web->picture(file);
    // The file is read only when no picture is kept for it; one that is absent or unreadable
    // leaves the current picture alone.
    if (stored.isNull()) {
        stored = QImage(file);
        if (stored.isNull())
            return;
        web->pictureKeeper()(file, stored);
    }
    picture = std::move(stored);
}

void WidgetHost::deleteSnapshot(const QString& folderPath, const QString& snapshotFolder)
{
    QFile::remove(snapshotURL(folderPath, snapshotFolder));
}

QString WidgetHost::snapshotURL(const QString& folderPath, const QString& snapshotFolder)
{
    // Hashing turns a path with slashes into a plain file name. A folder that is moved gets
    // another name, so its old snapshot is no longer found.
    return QDir(snapshotFolder).filePath(sha256Text(folderPath.toUtf8()) + QStringLiteral(".png"));
}

void WidgetHost::deliverRefresh(const QString& pluginName, const PluginOutput& output)
{
    if (auto* live = view.get().data(); live && web->isEngineStarted())
        web->engine()->deliverRefresh(*live, pluginName, output);
}

void WidgetHost::tearDownWebView()
{
    // The listener goes first, so no plugin output is sent to a view on its way out.
    refreshToken.reset();
    // Its folder is served until the page is gone: what it still asks for meanwhile is its own.
    if (auto* web = view.get().data()) {
        // The empty function exists only to own the token, which is released with the connection
        // once the view is destroyed.
        QObject::connect(web, &QObject::destroyed, [served = std::move(serving)] {});
        web->deleteLater();
    }
    serving.reset();
    // Cleared now although the widget lives until the event loop runs, so callbacks still queued
    // for it fail their comparison.
    view = QPointer<WidgetWebView>();
    rendered = false;
}

} // namespace lumenfly
