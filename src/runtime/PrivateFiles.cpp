/*
 * Narrows the permissions of folders and files to their owner, either for one path or for a whole
 * tree. The tree walk opens the top folder once and reaches what lies below through descriptors,
 * restrictTree calling itself for folders and restrictFile for regular files. Paths travel along
 * only for the log. makeFolder and prepareFile return their failure to the caller, while the tree
 * walk logs one and goes on to the next entry.
 */
#include "runtime/PrivateFiles.h"

#include "runtime/AppLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenfly::PrivateFiles {
namespace {

constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;
// Deeper folders keep their modes; the folders above them already shut everyone else out.
constexpr int deepestLevel = 32;

QString systemError(const char* what, const QString& path, int error)
{
    return QStringLiteral("%1 %2: %3").arg(QString::fromUtf8(what), path, QString::fromLocal8Bit(std::strerror(error)));
}

// The caller passes errno by value, so nothing done while the message is built can change the
// reason.
void logFailure(const char* what, const QString& path, int error)
{
    AppLog::persistence().error("Не удалось закрыть доступ к %{public}s: %{public}s", {path, systemError(what, path, error)});
}

void restrictFile(int folder, const char* name, const QString& path)
{
    // The entry may have been replaced since restrictTree looked at it: O_NOFOLLOW then refuses a
    // link, and O_NONBLOCK keeps a FIFO from blocking the walk.
    const int file = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status {};
    if (file < 0 || ::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (file >= 0)
            ::close(file);
        // A file its owner may not read can still have its mode changed by name.
        if (file < 0 && errno == EACCES && ::fchmodat(folder, name, fileMode, AT_SYMLINK_NOFOLLOW) != 0)
            logFailure("chmod", path, errno);
        return;
    }
    // Keeps the owner's bits as they are: 0755 becomes 0700, 0644 becomes 0600 and 0400 stays.
    // Comparing under 07777 also catches the set-id and sticky bits, so 04700 is changed to 0700.
    const mode_t wanted = status.st_mode & 0700;
    if ((status.st_mode & 07777) != wanted && ::fchmod(file, wanted) != 0)
        logFailure("chmod", path, errno);
    ::close(file);
}

// `folder` is an open descriptor of the folder at `path`; it stays open.
void restrictTree(int folder, const QString& path, int level)
{
    // Comes before the listing because looking up entries needs the owner's search bit, which the
    // folder may lack until now.
    if (::fchmod(folder, folderMode) != 0)
        logFailure("chmod", path, errno);
    // A folder at level 32 still gets its own mode, but its entries are not visited. This also
    // bounds the descriptors held during recursion, since each level keeps its folder and its
    // listing open.
    if (level >= deepestLevel)
        return;
    // closedir() closes the descriptor given to fdopendir(), so the listing gets a duplicate and
    // `folder` stays usable for the calls below and for the caller.
    const int listingDescriptor = ::dup(folder);
    DIR* listing = listingDescriptor >= 0 ? ::fdopendir(listingDescriptor) : nullptr;
    if (!listing) {
        if (listingDescriptor >= 0)
            ::close(listingDescriptor);
        logFailure("list", path, errno);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const QString childPath = path + u'/' + QFile::decodeName(name);
        struct stat status {};
        // An entry may vanish between readdir() and here, so a failure is passed over without a
        // log line.
        if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            const int child = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                logFailure("open", childPath, errno);
                continue;
            }
            restrictTree(child, childPath, level + 1);
            ::close(child);
        } else if (S_ISREG(status.st_mode)) {
            restrictFile(folder, name, childPath);
        }
    }
    ::closedir(listing);
}

} // namespace

std::expected<void, QString> makeFolder(const QString& path)
{
    // Only the last folder gets folderMode; parents made here take the default mode under the
    // umask.
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        return std::unexpected(QStringLiteral("cannot create the folder %1").arg(parent));
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), folderMode) != 0 && errno != EEXIST)
        return std::unexpected(systemError("mkdir", path, errno));
    // The umask may have taken more than asked for, and a folder made earlier may have more.
    if (::chmod(name.constData(), folderMode) != 0)
        return std::unexpected(systemError("chmod", path, errno));
    return {};
}

std::expected<void, QString> prepareFile(const QString& path)
{
    // Without O_TRUNC an existing file keeps its contents. O_NONBLOCK makes a FIFO without a
    // reader fail at once instead of waiting for one.
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, fileMode);
    if (file < 0)
        return std::unexpected(systemError("open", path, errno));
    struct stat status {};
    std::expected<void, QString> result;
    if (::fstat(file, &status) != 0)
        result = std::unexpected(systemError("stat", path, errno));
    else if ((status.st_mode & 07777) != (status.st_mode & 0700) && ::fchmod(file, status.st_mode & 0700) != 0)
        result = std::unexpected(systemError("chmod", path, errno));
    ::close(file);
    return result;
}

void restrictToOwner(const QString& folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        // A folder that does not exist has nothing to restrict, so that is not a failure.
        if (errno != ENOENT)
            logFailure("open", folder, errno);
        return;
    }
    restrictTree(descriptor, folder, 0);
    ::close(descriptor);
}

void secureApplicationFolders(const Paths& paths)
{
    for (const QString& folder : {paths.applicationSupportFolder(), paths.applicationCachesFolder()}) {
        if (auto made = makeFolder(folder); !made)
            AppLog::persistence().error("Не удалось создать папку %{public}s: %{public}s", {folder, made.error()});
        // Runs even when makeFolder failed, since a folder that is there may still hold files to
        // restrict.
        restrictToOwner(folder);
    }
}

} // namespace lumenfly::PrivateFiles
