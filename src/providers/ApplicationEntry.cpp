#include "providers/ApplicationEntry.h"

#include "platform/DesktopExec.h"
#include "platform/FileWatcher.h"
#include "providers/files/FileIcon.h"
#include "runtime/Observation.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

namespace lumenfly {

namespace {

const QString desktopSuffix = QStringLiteral(".desktop");

struct DrawnIcon {
    // Nothing while a watch vouches for the entry.
    std::optional<QDateTime> modified;
    std::optional<QImage> image;
};

struct DrawnIcons {
    QHash<QString, DrawnIcon> byPath;
    // Each ends in "/"; set by the watch of the given number.
    QStringList watchedFolders;
    std::uint64_t watch = 0;
};

DrawnIcons& drawnIcons()
{
    static DrawnIcons icons;
    return icons;
}

bool isWatched(const QString& path)
{
    return std::ranges::any_of(drawnIcons().watchedFolders, [&](const QString& folder) { return path.startsWith(folder); });
}

// Rows are made anew at every opening of the panel: an application's icon is drawn once, and
// again only when its entry changes. A miss is kept too (the window's own picture stands in),
// so an icon the theme gains later shows once the entry changes or at the next start.
std::optional<QImage> drawnOnce(const QString& givenPath, const std::function<std::optional<QImage>()>& draw)
{
    assertOnMainThread();
    // As the watch names folders.
    const QString path = QDir::cleanPath(givenPath);
    auto& icons = drawnIcons().byPath;
    const auto found = icons.constFind(path);
    if (found != icons.constEnd() && !found->modified)
        return found->image;
    const QFileInfo file(path);
    const QDateTime modified = file.lastModified();
    if (found != icons.constEnd() && found->modified == modified)
        return found->image;
    auto image = draw();
    // A link's target may change where nothing watches.
    if (isWatched(path) && !file.isSymLink())
        icons.insert(path, {std::nullopt, image});
    // An entry being written has no time yet: look again next time.
    else if (modified.isValid())
        icons.insert(path, {modified, image});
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

std::optional<Subscription> keepApplicationIconsWhileUnchanged(FileWatcher& files, const QStringList& folders)
{
    assertOnMainThread();
    auto watch = files.watchTrees(folders, applicationIconWatchLatency, [](const std::vector<FileTreeEvent>& events) {
        for (const auto& event : events) {
            const QString below = QDir::cleanPath(event.path) + u'/';
            drawnIcons().byPath.removeIf([&](const auto& icon) { return icon.key().startsWith(below); });
        }
    });
    if (!watch)
        return std::nullopt;
    DrawnIcons& icons = drawnIcons();
    const std::uint64_t number = ++icons.watch;
    icons.watchedFolders.clear();
    for (const QString& folder : folders)
        icons.watchedFolders << QDir::cleanPath(folder) + u'/';
    auto held = std::make_shared<Subscription>(std::move(*watch));
    return Subscription([held, number] {
        held->cancel();
        DrawnIcons& icons = drawnIcons();
        if (icons.watch != number)
            return;
        icons.watchedFolders.clear();
        icons.byPath.removeIf([](const auto& icon) { return !icon.value().modified; });
    });
}

} // namespace lumenfly
