#include "providers/ApplicationEntry.h"

#include "platform/DesktopExec.h"
#include "providers/files/FileIcon.h"
#include "runtime/Observation.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <functional>

namespace lumenfly {

namespace {

const QString desktopSuffix = QStringLiteral(".desktop");

// Rows are made anew at every opening of the panel: an application's icon is drawn once, and
// again only when its entry changes. A miss is kept too (the window's own picture stands in),
// so an icon the theme gains later shows once the entry changes or at the next start.
std::optional<QImage> drawnOnce(const QString& path, const std::function<std::optional<QImage>()>& draw)
{
    assertOnMainThread();
    static QHash<QString, std::pair<QDateTime, std::optional<QImage>>> drawn;
    const QDateTime modified = QFileInfo(path).lastModified();
    if (const auto found = drawn.constFind(path); found != drawn.constEnd() && found->first == modified)
        return found->second;
    auto image = draw();
    // An entry being written has no time yet: look again next time.
    if (modified.isValid())
        drawn.insert(path, {modified, image});
    return image;
}

} // namespace

bool ApplicationEntry::isDesktopEntryFile(const QUrl& url)
{
    return url.isLocalFile() && url.toLocalFile().endsWith(desktopSuffix);
}

std::optional<ApplicationEntry> ApplicationEntry::read(const QUrl& url, const QString& languageCode)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // A link may carry the suffix for a target that has none (dotfile managers make such links).
    if (!(path.endsWith(desktopSuffix) || resolved.endsWith(desktopSuffix)) || !QFileInfo(resolved).isFile())
        return std::nullopt;
    auto entry = DesktopEntry::read(resolved, languageCode);
    if (!entry || entry->type != u"Application" || entry->hidden)
        return std::nullopt;
    if (!DesktopExec::commandLines(*entry, resolved))
        return std::nullopt;
    return ApplicationEntry {path, std::move(*entry)};
}

QString ApplicationEntry::title() const
{
    if (!entry.name.isEmpty())
        return entry.name;
    const QString fileName = QFileInfo(path).fileName();
    return fileName.endsWith(desktopSuffix) ? fileName.chopped(desktopSuffix.size()) : fileName;
}

std::optional<QImage> ApplicationEntry::ownIcon() const
{
    if (!canDrawIcons())
        return std::nullopt;
    return drawnOnce(path, [this] { return desktopEntryIcon(entry.icon); });
}

std::optional<QImage> ApplicationEntry::icon() const
{
    if (auto image = ownIcon())
        return image;
    return desktopEntryIcon(QStringLiteral("application-x-executable"));
}

std::optional<QImage> fileOrApplicationIcon(const QUrl& url)
{
    if (!canDrawIcons())
        return std::nullopt;
    if (const auto application = ApplicationEntry::read(url, QString()))
        return application->icon();
    return fileIcon(url.toLocalFile());
}

std::optional<QImage> applicationIcon(const std::optional<QUrl>& bundleURL)
{
    if (!bundleURL || !bundleURL->isLocalFile() || !canDrawIcons())
        return std::nullopt;
    return drawnOnce(bundleURL->toLocalFile(), [&]() -> std::optional<QImage> {
        const auto application = ApplicationEntry::read(*bundleURL, QString());
        return application ? desktopEntryIcon(application->entry.icon) : std::nullopt;
    });
}

} // namespace lumenfly
