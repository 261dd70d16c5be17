#pragma once

#include "platform/DesktopApplications.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace lumenfly {

// Which installed application an X client belongs to, by what the client tells of itself. Built
// once from the applications folders' entries, it answers any number of clients; rebuild it when
// the folders change.
class ApplicationIdentity {
public:
    // What a client window and its process tell, each part when known.
    struct Client {
        std::optional<QString> gtkApplicationId;
        std::optional<QString> wmClassInstance;
        std::optional<QString> wmClassName;
        // The file /proc/<pid>/exe points to.
        std::optional<QString> executablePath;

        bool operator==(const Client&) const = default;
    };

    struct Entry {
        QString desktopFileId;
        QString path;
        QString name;
        QString iconName;

        bool operator==(const Entry&) const = default;
    };

    struct Match {
        // The desktop file id when an entry matched, else the WM_CLASS class or instance.
        std::optional<QString> bundleIdentifier;
        std::optional<Entry> entry;

        bool operator==(const Match&) const = default;
    };

    // Reads the folders once, names in the given language.
    static ApplicationIdentity read(const DesktopApplications& applications, const QString& languageCode);

    explicit ApplicationIdentity(std::vector<DesktopApplications::Application> applications);

    Match identify(const Client& client) const;
    // The desktop file id of the entry at the path, as written or with its links followed; outside
    // the folders an entry is known by its file name.
    std::optional<QString> desktopFileIdOf(const QString& path) const;

private:
    std::optional<qsizetype> byId(const QString& desktopFileId) const;
    std::optional<qsizetype> byStartupWMClass(const Client& client) const;
    std::optional<qsizetype> byIdName(const Client& client) const;
    std::optional<qsizetype> byExecutable(const Client& client) const;

    std::vector<DesktopApplications::Application> applications;
    QHash<QString, qsizetype> ids;
    QHash<QString, qsizetype> startupWMClasses;
    QHash<QString, qsizetype> lowerStartupWMClasses;
    // The id without ".desktop", lower-cased.
    QHash<QString, qsizetype> lowerIdNames;
    // The last dot-separated part of a reverse-DNS id, lower-cased.
    QHash<QString, qsizetype> lowerIdLastParts;
    QHash<QString, qsizetype> execPrograms;
    QHash<QString, qsizetype> paths;
};

} // namespace lumenfly
