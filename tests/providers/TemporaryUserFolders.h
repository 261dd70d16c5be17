#pragma once

#include "support/FixtureFiles.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>

namespace lumenfly::test {

// The process's home, data and config folders in a temporary folder for the object's life, with
// a user-dirs.dirs naming Documents and Downloads as a desktop writes it, so whatever reads the
// user's folders (a search for a moved file) reads these and never the real home. The data folder
// (and the Trash in it) lies in the home where nothing hidden keeps a search out of it.
class TemporaryUserFolders {
public:
    TemporaryUserFolders()
    {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qputenv("HOME", QFile::encodeName(home()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home(QStringLiteral("Data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
        writeFile(root.filePath(QStringLiteral("config/user-dirs.dirs")),
            "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
        QDir().mkpath(home(QStringLiteral("Documents")));
        QDir().mkpath(home(QStringLiteral("Downloads")));
        QDir().mkpath(trash());
    }
    ~TemporaryUserFolders()
    {
        for (const auto& [name, value] : saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    TemporaryUserFolders(const TemporaryUserFolders&) = delete;
    TemporaryUserFolders& operator=(const TemporaryUserFolders&) = delete;

    QString home(const QString& relative = {}) const
    {
        const QString folder = root.filePath(QStringLiteral("home"));
        return relative.isEmpty() ? folder : QDir(folder).filePath(relative);
    }
    // Where the desktop's file manager puts what the user deletes.
    QString trash(const QString& relative = {}) const
    {
        const QString folder = home(QStringLiteral("Data/Trash/files"));
        return relative.isEmpty() ? folder : QDir(folder).filePath(relative);
    }

private:
    QTemporaryDir root;
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
};

} // namespace lumenfly::test
