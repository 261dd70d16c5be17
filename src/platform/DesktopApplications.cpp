#include "platform/DesktopApplications.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

namespace lumenfly {

namespace {

const QString desktopSuffix = QStringLiteral(".desktop");

// An id's '-' may stand for a folder separator: "foo-bar.desktop" is foo-bar.desktop or
// foo/bar.desktop. Tries the file itself first, then each folder a prefix names.
std::optional<QString> resolve(const QDir& folder, const QString& rest)
{
    const QString direct = folder.filePath(rest);
    if (QFileInfo(direct).isFile())
        return direct;
    for (qsizetype dash = rest.indexOf(u'-'); dash > 0; dash = rest.indexOf(u'-', dash + 1)) {
        const QString prefix = rest.left(dash);
        if (!QFileInfo(folder.filePath(prefix)).isDir())
            continue;
        if (auto found = resolve(QDir(folder.filePath(prefix)), rest.mid(dash + 1)))
            return found;
    }
    return std::nullopt;
}

} // namespace

QStringList DesktopApplications::standardFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

DesktopApplications::DesktopApplications(QStringList folders)
    : folders(std::move(folders))
{
}

std::optional<QString> DesktopApplications::pathOf(const QString& desktopFileId) const
{
    if (!desktopFileId.endsWith(desktopSuffix) || desktopFileId.contains(u'/'))
        return std::nullopt;
    for (const QString& folder : folders) {
        if (auto found = resolve(QDir(folder), desktopFileId))
            return found;
    }
    return std::nullopt;
}

std::optional<DesktopApplications::Application> DesktopApplications::find(const QString& desktopFileId, const QString& languageCode) const
{
    const auto path = pathOf(desktopFileId);
    if (!path)
        return std::nullopt;
    auto entry = DesktopEntry::read(*path, languageCode);
    if (!entry)
        return std::nullopt;
    return Application {desktopFileId, *path, std::move(*entry)};
}

std::vector<DesktopApplications::Application> DesktopApplications::all(const QString& languageCode) const
{
    std::vector<Application> found;
    QSet<QString> seen;
    for (const QString& folder : folders) {
        const QDir root(folder);
        QStringList paths;
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            paths << files.next();
        paths.sort();
        for (const QString& path : paths) {
            QString id = root.relativeFilePath(path).replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (auto entry = DesktopEntry::read(path, languageCode))
                found.push_back({std::move(id), path, std::move(*entry)});
        }
    }
    return found;
}

std::optional<QString> DesktopApplications::idWithin(const QString& path) const
{
    for (const QString& folder : folders) {
        const QString relative = QDir(folder).relativeFilePath(path);
        if (relative != u".." && !relative.startsWith(QStringLiteral("../")) && !QDir::isAbsolutePath(relative))
            return QString(relative).replace(u'/', u'-');
    }
    return std::nullopt;
}

QString DesktopApplications::idOf(const QString& path) const
{
    return idWithin(path).value_or(QFileInfo(path).fileName());
}

} // namespace lumenfly
