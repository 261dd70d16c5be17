/*
 * Finds an icon for a local file and renders it as an image. The suffix picks the route: a desktop
 * entry's Icon key, or else the icon of the file's MIME type. A failure at any step yields
 * nothing.
 */
#include "providers/apps/ApplicationIcon.h"

#include "platform/DesktopEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>

namespace lumenfly {

namespace {

constexpr int iconSize = 64;

QIcon desktopEntryIcon(const QString& path)
{
    const auto entry = DesktopEntry::read(path, QString());
    if (!entry || entry->icon.isEmpty())
        return {};
    // The Icon key holds either a theme name or a file of its own.
    if (QDir::isAbsolutePath(entry->icon))
        return QIcon(entry->icon);
    return QIcon::fromTheme(entry->icon);
}

QIcon fileTypeIcon(const QString& path)
{
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path);
    // The type's own icon is tried first, with the generic one as the theme's fallback.
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

} // namespace

std::optional<QImage> applicationIcon(const std::optional<QUrl>& bundleURL)
{
    if (!bundleURL || !bundleURL->isLocalFile())
        return std::nullopt;
    // Pixmaps need a QGuiApplication. The cast also gives null when no application object exists
    // at all.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    const QString path = bundleURL->toLocalFile();
    const QIcon icon = QFileInfo(path).suffix().toLower() == u"desktop" ? desktopEntryIcon(path) : fileTypeIcon(path);
    if (icon.isNull())
        return std::nullopt;
    const QImage image = icon.pixmap(iconSize).toImage();
    // An icon that is not null can still fail to draw, hence this second check.
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace lumenfly
