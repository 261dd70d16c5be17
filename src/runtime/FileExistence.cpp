#include "runtime/FileExistence.h"

#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace lumenfly {

bool mayExist(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 || errno != ENOENT;
}

} // namespace lumenfly
