#include "providers/ApplicationEntry.h"

#include "platform/DesktopExec.h"
#include "providers/files/FileIcon.h"
#include "runtime/Observation.h"

#include <QFileInfo>
#include <QHash>

namespace lumenfly {

namespace {

const QString desktopSuffix = QStringLiteral(".desktop");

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
    if (!resolved.endsWith(desktopSuffix) || !QFileInfo(resolved).isFile())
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
    return QFileInfo(path).fileName().chopped(desktopSuffix.size());
}

std::optional<QImage> ApplicationEntry::icon() const
{
    if (auto image = desktopEntryIcon(entry.icon))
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
    assertOnMainThread();
    // Rows are made anew at every opening of the panel; an application's icon is drawn once a run.
    static QHash<QString, std::optional<QImage>> drawn;
    const QString path = bundleURL->toLocalFile();
    if (const auto found = drawn.constFind(path); found != drawn.constEnd())
        return *found;
    auto image = fileOrApplicationIcon(*bundleURL);
    drawn.insert(path, image);
    return image;
}

} // namespace lumenfly
