#include "widgets/WidgetHost.h"

#include "plugins/PluginTrust.h"
#include "widgets/WidgetPluginBridge.h"
#include "widgets/WidgetScheme.h"
#include "widgets/WidgetWebView.h"

#include <QDir>
#include <QFile>

namespace lumenfly {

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
    if (auto* web = view.get().data())
        web->deleteLater();
}

QUrl WidgetHost::startURL() const
{
    return QUrl(widgetScheme + QStringLiteral("://") + originHost + QStringLiteral("/widget.html"));
}

// TODO(widgets): the widget profile, page, navigation policy and script bridge.
WidgetWebView* WidgetHost::makeWebView()
{
    auto* web = new WidgetWebView;
    web->load(startURL());
    view = QPointer<WidgetWebView>(web);
    return web;
}

void WidgetHost::reload()
{
    rendered = false;
    if (auto* web = view.get().data())
        web->reload();
}

// TODO(widgets): the picture of the page.
void WidgetHost::takeSnapshot(const QString&)
{
    tearDownWebView();
}

void WidgetHost::loadSnapshot(const QString& snapshotFolder)
{
    QImage stored(snapshotURL(folderPath, snapshotFolder));
    if (!stored.isNull())
        picture = std::move(stored);
}

void WidgetHost::deleteSnapshot(const QString& folderPath, const QString& snapshotFolder)
{
    QFile::remove(snapshotURL(folderPath, snapshotFolder));
}

QString WidgetHost::snapshotURL(const QString& folderPath, const QString& snapshotFolder)
{
    return QDir(snapshotFolder).filePath(sha256Text(folderPath.toUtf8()) + QStringLiteral(".png"));
}

// TODO(widgets): the script call.
void WidgetHost::deliverRefresh(const QString&, const PluginOutput&) {}

void WidgetHost::tearDownWebView()
{
    refreshToken.reset();
    if (auto* web = view.get().data())
        web->deleteLater();
    view = QPointer<WidgetWebView>();
    rendered = false;
}

} // namespace lumenfly
