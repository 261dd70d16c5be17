#pragma once

#include <QDirIterator>
#include <QFile>
#include <QString>

#include <map>
#include <sys/stat.h>

namespace lumenfly::test {

// The process's umask for as long as it lives, the one before it afterwards.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous;
};

// The permission bits of the entry itself, not of what a link points to; -1 when there is none.
inline int modeOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return static_cast<int>(status.st_mode & 07777);
}

// Every folder and file below `folder`, and the folder itself, by path, with its mode; links
// are listed but not followed.
inline std::map<QString, int> modesBelow(const QString& folder)
{
    std::map<QString, int> modes {{folder, modeOf(folder)}};
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        modes[path] = modeOf(path);
    }
    return modes;
}

} // namespace lumenfly::test
