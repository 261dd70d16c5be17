/*
 * Answers path questions with lstat and std::filesystem, passing them names in the encoding Qt
 * uses for files.
 */
#include "runtime/FileExistence.h"
#include <filesystem>

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace lumenfly {

bool mayExist(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 || errno != ENOENT;
}

std::optional<QString> makeFolder(const QString& folder)
{
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    // A folder that already exists sets no error, so it counts as made.
    if (error)
        return QString::fromLocal8Bit(error.message());
    return std::nullopt;
}

} // namespace lumenfly
