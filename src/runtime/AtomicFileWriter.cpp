/*
 * Replaces a file by filling a mkstemp file in the target's folder, flushing it and renaming it
 * over the target. A failure before or at the rename leaves the target as it was and returns a
 * message built from the errno value. The cleanup of leftovers recognises them by the same prefix
 * the writer uses, so the naming and the matching must change together.
 */
#include "runtime/AtomicFileWriter.h"

#include "runtime/FileDescriptor.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenfly {
namespace {

QString systemError(const char* what, int error)
{
    return QStringLiteral("%1: %2").arg(QString::fromUtf8(what), QString::fromLocal8Bit(std::strerror(error)));
}

// ".<name>." and mkstemp's six letters and digits.
QString temporaryPrefix(const QFileInfo& target)
{
    return QStringLiteral(".") + target.fileName() + u'.';
}

// For "notes.json" the prefix is ".notes.json.", so ".notes.json.aB3x9Z" matches, while
// ".notes.json.backup1" has seven characters after the prefix and does not.
bool isTemporaryName(const QString& name, const QString& prefix)
{
    constexpr qsizetype uniqueLength = 6;
    if (name.size() != prefix.size() + uniqueLength || !name.startsWith(prefix))
        return false;
    // The ASCII bound is needed because isLetterOrNumber also accepts letters and digits of other
    // scripts.
    return std::ranges::all_of(QStringView(name).sliced(prefix.size()), [](QChar character) {
        return character.unicode() < 128 && character.isLetterOrNumber();
    });
}

// The owner's bits of the file replaced, else 0600: what goes through here is the user's own
// data, never for other users to read, whatever the umask.
mode_t modeForNewFile(const QByteArray& target)
{
    struct stat existing {};
    if (::stat(target.constData(), &existing) == 0)
        return existing.st_mode & 0700;
    return 0600;
}

} // namespace

std::expected<void, QString> AtomicFileWriter::write(const QString& path, const QByteArray& contents) const
{
    const QFileInfo target(path);
    if (injectsFault(Stage::createTemporary, path))
        return std::unexpected(systemError("cannot create temporary file", EACCES));

    const QByteArray targetPath = QFile::encodeName(target.absoluteFilePath());
    QByteArray temporaryPath = QFile::encodeName(target.absolutePath() + u'/' + temporaryPrefix(target)) + "XXXXXX";
    // mkstemp replaces the X's in place, so from here on temporaryPath holds the real name.
    const int descriptor = ::mkstemp(temporaryPath.data());
    if (descriptor < 0)
        return std::unexpected(systemError("cannot create temporary file", errno));

    auto failWith = [&](const char* what) {
        // Saved first, since close and unlink may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        ::unlink(temporaryPath.constData());
        return std::unexpected(systemError(what, error));
    };
    if (::fchmod(descriptor, modeForNewFile(targetPath)) != 0)
        return failWith("cannot set file mode");
    if (!writeAll(descriptor, contents))
        return failWith("cannot write");
    // Must come before the rename, or a crash could leave the target's name on incomplete data.
    if (::fsync(descriptor) != 0)
        return failWith("cannot flush");
    // Does not use failWith, which would close the descriptor a second time; Linux releases it
    // even when close reports an error.
    if (::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(temporaryPath.constData());
        return std::unexpected(systemError("cannot close", error));
    }

    if (injectsFault(Stage::rename, path))
        return std::unexpected(systemError("interrupted before rename", EIO));

    if (::rename(temporaryPath.constData(), targetPath.constData()) != 0) {
        const int error = errno;
        ::unlink(temporaryPath.constData());
        return std::unexpected(systemError("cannot rename", error));
    }
    // The rename is durable only once the folder's entry is on disk.
    const int folder = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    // The new contents are already in place here, so a folder that cannot be opened or flushed
    // does not fail the write.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

void AtomicFileWriter::removeLeftoverTemporaries(const QString& path)
{
    const QFileInfo target(path);
    const QString prefix = temporaryPrefix(target);
    const QDir folder(target.absolutePath());
    // Hidden is required because the temporary names begin with a dot.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        if (isTemporaryName(name, prefix))
            QFile::remove(folder.filePath(name));
    }
}

} // namespace lumenfly
