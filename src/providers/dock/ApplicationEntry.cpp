/*
 * Reads desktop entry files into application entries and supplies the names and icons that tiles
 * show for them and for plain files. Reading is a filter: an entry comes back only after its path,
 * type, Hidden key and command line have passed. Icons go through one helper that turns an empty
 * drawing into nothing, so a caller can fall back to a more general icon.
 */
#include "providers/dock/ApplicationEntry.h"

#include "platform/DesktopExec.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>

namespace lumenfly {

namespace {

const QString desktopSuffix = QStringLiteral(".desktop");
constexpr int iconSize = 64;

// Icons are drawn through the GUI application's style and icon theme.
bool canDrawIcons()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

std::optional<QImage> imageOf(const QIcon& icon)
{
    if (icon.isNull())
        return std::nullopt;
    // An icon that is not null can still draw nothing, for example when its file does not exist,
    // so the drawn image is tested too.
    const QImage image = icon.pixmap(iconSize).toImage();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

bool ApplicationEntry::isDesktopEntryFile(const QUrl& url)
{
    return url.isLocalFile() && url.toLocalFile().endsWith(desktopSuffix);
}

std::optional<ApplicationEntry> ApplicationEntry::read(const QUrl& url, const QString& languageCode)
{
    if (!isDesktopEntryFile(url))
        return std::nullopt;
    const QString path = url.toLocalFile();
    auto entry = DesktopEntry::read(path, languageCode);
    if (!entry || entry->type != u"Application" || entry->hidden)
        return std::nullopt;
    // The command lines are built only to see whether they can be; the result is dropped.
    if (!DesktopExec::commandLines(*entry, path))
        return std::nullopt;
    return ApplicationEntry {path, std::move(*entry)};
}

QString ApplicationEntry::title() const
{
    if (!entry.name.isEmpty())
        return entry.name;
    // An entry that came from read has the suffix, so its eight characters are cut unchecked:
    // /usr/share/applications/foo.desktop gives foo.
    return QFileInfo(path).fileName().chopped(desktopSuffix.size());
}

std::optional<QImage> ApplicationEntry::icon() const
{
    if (!canDrawIcons())
        return std::nullopt;
    // The Icon key holds a theme name or, less often, the path of an image file.
    std::optional<QImage> image;
    if (QFileInfo(entry.icon).isAbsolute())
        image = imageOf(QIcon(entry.icon));
    else if (!entry.icon.isEmpty())
        image = imageOf(QIcon::fromTheme(entry.icon));
    // An empty Icon key, a name the theme lacks and an image that cannot be drawn all end here.
    if (!image)
        image = imageOf(QIcon::fromTheme(QStringLiteral("application-x-executable")));
    return image;
}

std::optional<QImage> fileTypeIcon(const QString& path)
{
    if (!canDrawIcons())
        return std::nullopt;
    const QMimeDatabase database;
    const QMimeType type = QFileInfo(path).isDir() ? database.mimeTypeForName(QStringLiteral("inode/directory"))
                                                   : database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return imageOf(QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName())));
}

} // namespace lumenfly
