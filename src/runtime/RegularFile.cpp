/*
 * Opens and reads files only after making sure what kind they are. open() judges the descriptor it
 * already holds, read() builds on open() and adds a size limit, and the two check functions judge
 * a path by stat() without opening it. A wrong kind is logged through refuse(), while plain system
 * errors are only returned.
 */
#include "runtime/RegularFile.h"

#include "runtime/AppLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace lumenfly::RegularFile {
namespace {

QString kindOf(mode_t mode)
{
    // The kinds exclude each other, so the order does not matter. "a file" is reached when
    // checkFolderOrMissing finds a regular file.
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISREG(mode))
        return QStringLiteral("a file");
    return QStringLiteral("not a regular file");
}

QString refuse(const QString& path, const QString& reason)
{
    AppLog::persistence().error("Refusing to read %{public}s: %{public}s", {path, reason});
    return reason;
}

// `kind` is one of the S_IFMT values, such as S_IFREG. Since stat() follows links, a link whose
// target is gone counts as missing and passes.
std::expected<void, QString> checkKindOrMissing(const QString& path, mode_t kind)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if ((status.st_mode & S_IFMT) != kind)
        return std::unexpected(refuse(path, kindOf(status.st_mode)));
    return {};
}

} // namespace

std::expected<std::unique_ptr<QFile>, QString> open(const QString& path)
{
    // O_NONBLOCK keeps open() from waiting for a FIFO's writer; it means nothing to a regular file.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        // Taken before the check below, whose own stat() may overwrite errno. When that check
        // passes, as for a missing file or one without read permission, this first reason is
        // returned.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        // A socket cannot be opened at all: say what it is rather than the system's puzzling reason.
        if (auto kind = checkRegularOrMissing(path); !kind)
            return std::unexpected(kind.error());
        return std::unexpected(reason);
    }
    // Asks about the opened descriptor, not the path, so replacing the file at `path` meanwhile
    // cannot change the answer.
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(descriptor);
        return std::unexpected(reason);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return std::unexpected(refuse(path, kindOf(status.st_mode)));
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    // Once open() succeeds, AutoCloseHandle makes the QFile close the descriptor; until then each
    // failing path closes it here.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::unexpected(file->errorString());
    }
    return file;
}

std::expected<QByteArray, QString> read(const QString& path, qint64 limit)
{
    auto file = open(path);
    if (!file)
        return std::unexpected(file.error());
    const auto tooLarge = std::unexpected(QStringLiteral("larger than %1 bytes").arg(limit));
    // Spares reading a file already known to be too large; the loop below enforces the limit on
    // the bytes that really arrive.
    if ((*file)->size() > limit)
        return tooLarge;
    // In pieces, whatever the size said: the file may grow meanwhile.
    QByteArray contents;
    // Asks for at most one byte beyond the limit, in pieces of up to 1 MiB. With a limit of 10, a
    // file of 10 bytes ends on an empty read, while an eleventh byte ends the loop and is refused
    // below.
    while (contents.size() <= limit) {
        const QByteArray piece = (*file)->read(std::min<qint64>(1 << 20, limit + 1 - contents.size()));
        if (piece.isEmpty())
            break;
        contents += piece;
    }
    // An empty piece means either the end or a failed read, so the error is checked before the
    // contents count as whole.
    if ((*file)->error() != QFileDevice::NoError)
        return std::unexpected((*file)->errorString());
    if (contents.size() > limit)
        return tooLarge;
    return contents;
}

std::expected<void, QString> checkRegularOrMissing(const QString& path)
{
    return checkKindOrMissing(path, S_IFREG);
}

std::expected<void, QString> checkFolderOrMissing(const QString& path)
{
    return checkKindOrMissing(path, S_IFDIR);
}

} // namespace lumenfly::RegularFile
