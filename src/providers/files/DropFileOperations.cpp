/*
 * Moves and copies files, folders and symbolic links, answering a failure with the errno and the
 * path it struck. A move first tries a single rename; only when that gives EXDEV does it check the
 * source's folder, copy the item through TreeCopy and then delete the source with removeTree. A
 * plain copy goes straight to TreeCopy, which keeps two records as it walks: the entries to take
 * back after a failure, and the folders to finish once everything is in.
 */
#include "providers/files/DropFileOperations.h"

#include "runtime/FileDescriptor.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace lumenfly {

namespace {

using Result = std::expected<void, FileOperationError>;

std::unexpected<FileOperationError> failure(int code, const QByteArray& path)
{
    return std::unexpected(FileOperationError {code, QFile::decodeName(path)});
}

QByteArray child(const QByteArray& folder, const char* name)
{
    QByteArray path = folder;
    if (!path.endsWith('/'))
        path += '/';
    return path + name;
}

// One copy in progress: what it created, so a failure can take back exactly that and nothing
// else, and the folders whose modes and dates are set once their contents are in.
class TreeCopy {
public:
    // One object serves one item: the records stay filled after a success, so a second copy that
    // failed would take back the first as well.
    explicit TreeCopy(bool syncsData) : syncsData(syncsData) {}

    Result copy(const QByteArray& source, const QByteArray& destination)
    {
        Result result = copyEntry(source, destination);
        if (result)
            result = finishFolders();
        if (!result)
            removeCreated();
        return result;
    }

private:
    struct Created {
        QByteArray path;
        bool isFolder = false;
    };
    // The status is the source folder's, read before its listing, so the access date that is
    // copied is not the one the copying itself causes.
    struct Folder {
        QByteArray path;
        struct stat status;
    };

    // lstat does not follow links, so a link to a folder goes to copyLink instead of pulling in
    // the folder's contents. copyFolder calls back here for its children, which makes the copy
    // recursive.
    Result copyEntry(const QByteArray& source, const QByteArray& destination)
    {
        struct stat status;
        if (::lstat(source.constData(), &status) != 0)
            return failure(errno, source);
        if (S_ISREG(status.st_mode))
            return copyFile(source, destination);
        if (S_ISDIR(status.st_mode))
            return copyFolder(source, destination, status);
        if (S_ISLNK(status.st_mode))
            return copyLink(source, destination, status);
        // Sockets, pipes and devices have no contents to copy.
        return failure(EOPNOTSUPP, source);
    }

    Result copyFile(const QByteArray& source, const QByteArray& destination)
    {
        FileDescriptor input(::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!input.isOpen())
            return failure(errno, source);
        struct stat status;
        if (::fstat(input.get(), &status) != 0)
            return failure(errno, source);
        // The entry may have been replaced since copyEntry looked at it, so the opened file
        // decides, and its own mode and dates are used below.
        if (!S_ISREG(status.st_mode))
            return failure(EOPNOTSUPP, source);
        // O_EXCL turns an existing entry into EEXIST instead of opening it. Mode 0600 keeps the
        // contents to the owner until the source's mode is set at the end.
        FileDescriptor output(::open(destination.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!output.isOpen())
            return failure(errno, destination);
        // Recorded only after the open has succeeded: an entry that was there before must not
        // reach removeCreated.
        created.push_back({destination, false});

        std::vector<char> buffer(1 << 17);
        for (;;) {
            const ssize_t count = ::read(input.get(), buffer.data(), buffer.size());
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                return failure(errno, source);
            }
            if (count == 0)
                break;
            // write may take less than it was given: of 131072 bytes read, a first step of 100000
            // leaves 31072 for the next.
            for (ssize_t written = 0; written < count;) {
                const ssize_t step = ::write(output.get(), buffer.data() + written, std::size_t(count - written));
                if (step < 0) {
                    if (errno == EINTR)
                        continue;
                    return failure(errno, destination);
                }
                written += step;
            }
        }
        // Unlike the mode given to open, this one is not narrowed by the umask. The dates follow
        // the last write, which would otherwise change them again.
        if (::fchmod(output.get(), status.st_mode & 07777) != 0)
            return failure(errno, destination);
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        ::futimens(output.get(), times);
        if (syncsData && ::fsync(output.get()) != 0)
            return failure(errno, destination);
        if (output.close() != 0)
            return failure(errno, destination);
        return {};
    }

    Result copyFolder(const QByteArray& source, const QByteArray& destination, const struct stat& status)
    {
        const int descriptor = ::open(source.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            return failure(errno, source);
        DIR* listing = ::fdopendir(descriptor);
        if (!listing) {
            const int code = errno;
            ::close(descriptor);
            return failure(code, source);
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, &::closedir);
        // Writable by us until its contents are in; its own mode comes last.
        if (::mkdir(destination.constData(), 0700) != 0)
            return failure(errno, destination);
        created.push_back({destination, true});
        folders.push_back({destination, status});
        for (;;) {
            // readdir returns null both at the end and on an error; only an errno cleared
            // beforehand tells the two apart.
            errno = 0;
            const dirent* entry = ::readdir(listing);
            if (!entry) {
                if (errno != 0)
                    return failure(errno, source);
                break;
            }
            if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
                continue;
            if (Result result = copyEntry(child(source, entry->d_name), child(destination, entry->d_name)); !result)
                return result;
        }
        return {};
    }

    Result copyLink(const QByteArray& source, const QByteArray& destination, const struct stat& status)
    {
        // readlink cuts a long target silently, so a completely filled buffer counts as too small.
        // A size of 300 gives 301 bytes, and a length of 300 passes; a reported size of 0 still
        // gets 256.
        QByteArray target(qMax<qsizetype>(status.st_size, 255) + 1, Qt::Uninitialized);
        for (;;) {
            const ssize_t length = ::readlink(source.constData(), target.data(), std::size_t(target.size()));
            if (length < 0)
                return failure(errno, source);
            if (length < target.size()) {
                target.truncate(length);
                break;
            }
            // The link changed since it was looked at; read it again into more room.
            target.resize(target.size() * 2);
        }
        if (::symlink(target.constData(), destination.constData()) != 0)
            return failure(errno, destination);
        created.push_back({destination, false});
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        ::utimensat(AT_FDCWD, destination.constData(), times, AT_SYMLINK_NOFOLLOW);
        return {};
    }

    // Innermost first, so setting a folder's dates is not undone by work inside it.
    Result finishFolders()
    {
        // Folders are recorded parent first, so the reverse order finishes children while their
        // parents still have mode 0700. A parent set to 0600 first could no longer be searched to
        // reach them.
        for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
            if (::chmod(folder->path.constData(), folder->status.st_mode & 07777) != 0)
                return failure(errno, folder->path);
            const struct timespec times[2] = {folder->status.st_atim, folder->status.st_mtim};
            ::utimensat(AT_FDCWD, folder->path.constData(), times, 0);
        }
        return {};
    }

    void removeCreated()
    {
        for (auto entry = created.rbegin(); entry != created.rend(); ++entry) {
            if (entry->isFolder) {
                ::chmod(entry->path.constData(), 0700);
                ::rmdir(entry->path.constData());
            } else {
                ::unlink(entry->path.constData());
            }
        }
        created.clear();
    }

    bool syncsData;
    std::vector<Created> created;
    std::vector<Folder> folders;
};

// A link is unlinked itself and its target stays. Deletion goes depth first and stops at the first
// error; what is already deleted stays gone.
std::expected<void, FileOperationError> removeTree(const QByteArray& path)
{
    struct stat status;
    if (::lstat(path.constData(), &status) != 0)
        return failure(errno, path);
    if (S_ISDIR(status.st_mode)) {
        const int descriptor = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            return failure(errno, path);
        DIR* listing = ::fdopendir(descriptor);
        if (!listing) {
            const int code = errno;
            ::close(descriptor);
            return failure(code, path);
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, &::closedir);
        // Whether readdir still returns an entry removed during the listing is unspecified, so the
        // names are gathered before the first deletion.
        std::vector<QByteArray> names;
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(listing);
            if (!entry) {
                if (errno != 0)
                    return failure(errno, path);
                break;
            }
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        for (const QByteArray& name : names) {
            if (auto result = removeTree(child(path, name.constData())); !result)
                return result;
        }
        if (::rmdir(path.constData()) != 0)
            return failure(errno, path);
        return {};
    }
    if (::unlink(path.constData()) != 0)
        return failure(errno, path);
    return {};
}

// Works on the text alone: "a.txt" gives ".", "/a.txt" gives "/" and "/home/a.txt" gives "/home".
// The path must come without a trailing slash, which would be taken for the last separator.
QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    if (slash == 0)
        return "/";
    return path.left(slash);
}

} // namespace

QString FileOperationError::localizedDescription() const
{
    char buffer[256];
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    // Both values go into one arg call, so a "%2" inside the path is not replaced in turn.
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(text));
}

// The flag makes the check for an existing target part of the rename itself, so no entry can slip
// in between; that case returns EEXIST.
int DropFileOperations::systemRenameNoReplace(const QByteArray& source, const QByteArray& destination)
{
    return ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

DropFileOperations::DropFileOperations(RenameNoReplace renameNoReplace) : renameNoReplace(std::move(renameNoReplace)) {}

std::expected<void, FileOperationError> DropFileOperations::copyItem(const QString& source, const QString& destination) const
{
    return TreeCopy(false).copy(QFile::encodeName(source), QFile::encodeName(destination));
}

std::expected<void, FileOperationError> DropFileOperations::moveItem(const QString& source, const QString& destination) const
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    const int code = renameNoReplace(from, to);
    if (code == 0)
        return {};
    // Only EXDEV leads on to the copy. For EEXIST the error names the destination, which
    // FolderDrop::perform compares with the name it chose before trying another.
    if (code != EXDEV)
        return failure(code, code == EEXIST ? to : from);
    // A source that could not be deleted afterwards would leave the item in both places. Asked with
    // the identity the deletion would use, not the real user's.
    if (::faccessat(AT_FDCWD, parentOf(from).constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return failure(errno, from);
    // The copy reaches the disk before the only other copy goes.
    if (auto copied = TreeCopy(true).copy(from, to); !copied)
        return copied;
    // The copy is whole: should deleting the source stop half-way, nothing is lost, so the copy stays.
    return removeTree(from);
}

} // namespace lumenfly
