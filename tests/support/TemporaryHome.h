#pragma once

#include "runtime/Paths.h"

#include <QDir>
#include <QTemporaryDir>

namespace lumenfly::test {

// A home, data and config folder of its own for each test: application support lives in
// <folder>/data/Lumenfly 7, our defaults in <folder>/config and the old state in
// <folder>/home/Library/Preferences.
class TemporaryHome {
public:
    TemporaryHome()
        : paths([root = folder.path()](const char* name) -> std::optional<QString> {
            if (qstrcmp(name, "HOME") == 0)
                return QDir(root).filePath(QStringLiteral("home"));
            if (qstrcmp(name, "XDG_DATA_HOME") == 0)
                return QDir(root).filePath(QStringLiteral("data"));
            if (qstrcmp(name, "XDG_CONFIG_HOME") == 0)
                return QDir(root).filePath(QStringLiteral("config"));
            if (qstrcmp(name, "XDG_CACHE_HOME") == 0)
                return QDir(root).filePath(QStringLiteral("cache"));
            return std::nullopt;
        })
    {
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    QString configurationFile() const { return QDir(paths.applicationSupportFolder()).filePath(QStringLiteral("configuration.json")); }
    QString backupFile() const { return configurationFile() + QStringLiteral(".bak"); }
    QString path(const QString& relative) const { return folder.filePath(relative); }

    QTemporaryDir folder;
    Paths paths;
};

} // namespace lumenfly::test
