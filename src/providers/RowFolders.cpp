/*
 * Chooses, tests and assigns the folders that rows use. The search for a free name compares paths
 * in a normalized form but returns the candidate as it was spelled, and creates nothing on disk.
 * The two adopt functions change just the row they are given: one fills in what is missing, the
 * other overwrites both path and name.
 */
#include "providers/RowFolders.h"

#include "model/TabRow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <memory>

namespace lumenfly {

namespace {

// Links are resolved in the part of the path that exists; the rest is kept as written.
QString resolvingLinks(const QString& path)
{
    QString existing = QDir::cleanPath(path);
    QString rest;
    // Climbs to the nearest existing ancestor, collecting the names left behind. If "/home/u/link"
    // exists and "new/x" below it does not, rest becomes "new/x" and is appended to the link's
    // target.
    while (!QFileInfo::exists(existing) && existing != u"/" && !existing.isEmpty()) {
        const QFileInfo info(existing);
        rest = rest.isEmpty() ? info.fileName() : info.fileName() + u'/' + rest;
        existing = info.path();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    const QString base = canonical.isEmpty() ? existing : canonical;
    return rest.isEmpty() ? base : QDir(base).filePath(rest);
}

QString normalized(const QString& path)
{
    QString expanded = path;
    if (expanded == u"~" || expanded.startsWith(QStringLiteral("~/")))
        expanded.replace(0, 1, QDir::homePath());
    // Lowercasing comes last, because the link lookup needs the real spelling on a case-sensitive
    // disk. Relative paths are taken from the root, so the working directory has no influence.
    return resolvingLinks(QDir::cleanPath(QDir(QDir::rootPath()).absoluteFilePath(expanded))).toLower();
}

} // namespace

QUrl uniqueRowFolderURL(const QString& baseName, const QString& directory, const QStringList& occupiedPaths)
{
    QSet<QString> occupied;
    for (const QString& path : occupiedPaths)
        occupied.insert(normalized(path));
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? baseName : QStringLiteral("%1 %2").arg(baseName).arg(n);
        const QString candidate = QDir(directory).filePath(name);
        if (!occupied.contains(normalized(candidate)))
            return QUrl::fromLocalFile(candidate);
    }
}

bool isEmptyDirectory(const QString& path)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(QFile::encodeName(path).constData()), ::closedir);
    if (!folder)
        return errno == ENOENT;
    // readdir returns null both at the end and on failure, and errno alone tells them apart. It
    // must be cleared first, or an older error would make an empty folder look unreadable.
    errno = 0;
    while (const dirent* entry = ::readdir(folder.get())) {
        if (entry->d_name[0] != '.')
            return false;
    }
    return errno == 0;
}

bool adoptDefaultFolder(TabRow& row, const std::optional<QString>& defaultFolder)
{
    bool changed = false;
    if (!row.folderPath.get() && defaultFolder) {
        row.folderPath = defaultFolder;
        changed = true;
    }
    const auto& path = row.folderPath.get();
    // Runs after the folder step, so a default folder assigned just above also names the row.
    if (row.name.get().isEmpty() && path) {
        const QString folder = path->endsWith(u'/') ? path->chopped(1) : *path;
        row.name = folder.mid(folder.lastIndexOf(u'/') + 1);
        changed = true;
    }
    return changed;
}

void adoptChosenFolder(TabRow& row, const QString& path)
{
    row.folderPath = std::optional(path);
    const QString folder = QDir::cleanPath(path);
    row.name = folder.mid(folder.lastIndexOf(u'/') + 1);
}

} // namespace lumenfly
