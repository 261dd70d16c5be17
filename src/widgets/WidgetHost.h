#pragma once

#include "runtime/Observable.h"
#include "widgets/WebEngineSandbox.h"
#include "widgets/WidgetWebView.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

namespace lumenfly {

class WidgetPluginBridge;
class WidgetPluginRefreshToken;
class WidgetWeb;
struct PluginOutput;

// The runtime of one widget folder: its identity, its live page while a tile shows it, and the
// last picture of that page, kept on disk so a tile has something to show before the page has
// loaded. Main thread only.
//
// States: idle (no web view), loading (a web view, not yet rendered: the tile shows `snapshot`
// under it), live (rendered). takeSnapshot() at panel hide brings it back to idle.
class WidgetHost final : public std::enable_shared_from_this<WidgetHost> {
public:
    // Made by std::make_shared: pages and completions hold it weakly. `folder` has its links
    // resolved. No disk access.
    WidgetHost(QString id, QString name, QString folder, WidgetPluginBridge& bridge, WidgetWeb& web);
    ~WidgetHost();
    WidgetHost(const WidgetHost&) = delete;
    WidgetHost& operator=(const WidgetHost&) = delete;

    const QString& id() const { return itemID; }
    const QString& name() const { return displayName; }
    const QString& folder() const { return folderPath; }
    WidgetPluginBridge& bridge() const { return *pluginBridge; }
    // "w" and the first 24 lowercase hex digits of the SHA-256 of the folder's path.
    const QString& widgetOriginHost() const { return originHost; }
    // "lumenfly-widget://<origin host>/widget.html".
    QUrl startURL() const;

    // Null while idle. The tile shows it and makes one with makeWebView() when there is none.
    WidgetWebView* webView() const { return view.get().data(); }
    [[nodiscard]] Subscription observeWebView(std::function<void(const QPointer<WidgetWebView>&)> onChange)
    {
        return view.observe(std::move(onChange));
    }
    const QImage& snapshot() const { return picture.get(); }
    [[nodiscard]] Subscription observeSnapshot(std::function<void(const QImage&)> onChange)
    {
        return picture.observe(std::move(onChange));
    }
    bool didRenderLive() const { return rendered.get(); }
    [[nodiscard]] Subscription observeDidRenderLive(std::function<void(const bool&)> onChange)
    {
        return rendered.observe(std::move(onChange));
    }

    // Whether the page may be shown here, and why not. Asked before the engine would start.
    WebEngineSandbox::State sandbox() const;
    bool canShowPage() const { return WebEngineSandbox::letsPagesRun(sandbox()); }
    [[nodiscard]] Subscription observeSandbox(std::function<void(const WebEngineSandbox::State&)> onChange) const;

    // Makes the web view, starts loading the page and keeps the view (the host owns it; a tile
    // only lays it out). Only while webView() is null. The folder is served, and the bridge's
    // refreshes reach the page, for as long as the view is kept. Null, and no engine started,
    // where canShowPage() is false.
    WidgetWebView* makeWebView();
    // Shows the picture again until the page has loaded anew.
    void reload();
    // Photographs the live page into the picture file, then lets go of the web view (and its
    // renderer); nothing without a web view. A view without size is let go without a picture.
    void takeSnapshot(const QString& snapshotFolder);
    // The stored picture, when there is a readable one.
    void loadSnapshot(const QString& snapshotFolder);
    static void deleteSnapshot(const QString& folderPath, const QString& snapshotFolder);
    // "<snapshotFolder>/<SHA-256 hex of the folder path>.png".
    static QString snapshotURL(const QString& folderPath, const QString& snapshotFolder);
    // Sends a fresh plugin output to the page of the current web view.
    void deliverRefresh(const QString& pluginName, const PluginOutput& output);

private:
    void tearDownWebView();
    void finishSnapshot(const QPointer<WidgetWebView>& photographed, const QString& targetFile);

    const QString itemID;
    const QString displayName;
    const QString folderPath;
    WidgetPluginBridge* pluginBridge;
    WidgetWeb* web;
    const QString originHost;
    Observable<QPointer<WidgetWebView>> view;
    Observable<QImage> picture {QImage {}, [](const QImage& a, const QImage& b) { return a.cacheKey() == b.cacheKey(); }};
    Observable<bool> rendered {false};
    std::shared_ptr<WidgetPluginRefreshToken> refreshToken;
    // Keeps the origin served while there is a web view.
    std::shared_ptr<void> serving;
};

} // namespace lumenfly
