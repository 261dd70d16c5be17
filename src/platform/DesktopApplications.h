#pragma once

#include "platform/DesktopEntry.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lumenfly {

// The desktop entries of the applications folders, found by desktop file id: the file's path
// below its folder with '/' read as '-' ("org.gnome.Nautilus.desktop", "kde4-konsole.desktop"
// for kde4/konsole.desktop). Where several folders hold an id, the earlier folder's file counts.
// Every call reads the disk afresh.
class DesktopApplications {
public:
    struct Application {
        QString id;
        QString path;
        DesktopEntry entry;
    };

    // The applications folders of the XDG data folders, the user's first.
    static QStringList standardFolders();

    explicit DesktopApplications(QStringList folders = standardFolders());

    // The file of a desktop file id; nothing when no folder holds it.
    std::optional<QString> pathOf(const QString& desktopFileId) const;
    // The entry of a desktop file id, its name in the given language; nothing when no folder holds
    // it or the file is no desktop entry.
    std::optional<Application> find(const QString& desktopFileId, const QString& languageCode) const;
    // Every desktop entry of the folders, each id once, in the folders' order and by path within one.
    std::vector<Application> all(const QString& languageCode) const;
    // The desktop file id of the entry at the path, from the first folder that holds it; outside
    // every folder only its file name identifies it. The path is taken as written, links and all.
    QString idOf(const QString& path) const;
    // The desktop file id of an entry inside one of the folders; nothing outside them.
    std::optional<QString> idWithin(const QString& path) const;

    const QStringList folders;
};

} // namespace lumenfly
