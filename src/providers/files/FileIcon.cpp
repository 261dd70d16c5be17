/*
 * Looks up icons by file type or by a desktop entry's value and renders them to images, giving
 * nothing when there is no GUI application or no picture.
 */
#include "providers/files/FileIcon.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>

namespace lumenfly {

namespace {

constexpr int iconSize = 64;

std::optional<QImage> imageOf(const QIcon& icon)
{
    if (icon.isNull())
        return std::nullopt;
    // An icon made from a file name can be non-null although the file yields no picture, so the
    // image is checked too.
    const QImage image = icon.pixmap(iconSize).toImage();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

bool canDrawIcons()
{
    // Before any application object exists the cast gets null and the answer is false.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

std::optional<QImage> fileIcon(const QString& path)
{
    if (!canDrawIcons())
        return std::nullopt;
    const QMimeDatabase database;
    // MatchExtension judges by the name alone, without reading the file's contents.
    const QMimeType type = QFileInfo(path).isDir() ? database.mimeTypeForName(QStringLiteral("inode/directory"))
                                                   : database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    return imageOf(icon);
}

std::optional<QImage> desktopEntryIcon(const QString& iconValue)
{
    if (!canDrawIcons() || iconValue.isEmpty())
        return std::nullopt;
    if (QDir::isAbsolutePath(iconValue))
        return imageOf(QIcon(iconValue));
    return imageOf(QIcon::fromTheme(iconValue));
}

} // namespace lumenfly
