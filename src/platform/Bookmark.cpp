#include "platform/Bookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace lumenfly {
namespace {

// "LFBM", a format version, then device and inode as little-endian 64-bit numbers, then (from
// version 2) the birth time in nanoseconds, then the absolute path in the file system's encoding.
// An inode number is handed on to the next file made after a deletion; the birth time tells them
// apart.
constexpr char magic[] = {'L', 'F', 'B', 'M'};
constexpr char version1 = 1;
constexpr char version2 = 2;
constexpr qsizetype identityOffset = sizeof(magic) + 1;
constexpr qsizetype version1HeaderSize = identityOffset + 2 * sizeof(quint64);
constexpr qsizetype version2HeaderSize = version1HeaderSize + sizeof(qint64);

struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    // Nanoseconds since the epoch; 0 where the file system keeps none (or the bookmark is older).
    qint64 birth = 0;

    // A birth time known on both sides must agree too.
    bool isSameFile(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && (birth == 0 || other.birth == 0 || birth == other.birth);
    }
};

std::optional<FileIdentity> identityOf(const QByteArray& encodedPath)
{
    struct statx status {};
    if (::statx(AT_FDCWD, encodedPath.constData(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &status) != 0)
        return std::nullopt;
    FileIdentity identity {static_cast<quint64>(makedev(status.stx_dev_major, status.stx_dev_minor)), static_cast<quint64>(status.stx_ino), 0};
    if (status.stx_mask & STATX_BTIME)
        identity.birth = qint64(status.stx_btime.tv_sec) * 1'000'000'000 + status.stx_btime.tv_nsec;
    return identity;
}

// A file renamed inside its folder keeps its identity; look there for it.
std::optional<QString> findInFolder(const QString& folder, const FileIdentity& identity)
{
    const QDir directory(folder);
    for (const QString& name : directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString candidate = directory.filePath(name);
        const auto found = identityOf(QFile::encodeName(candidate));
        if (found && found->isSameFile(identity))
            return candidate;
    }
    return std::nullopt;
}

// Whether the recorded device still holds the nearest remaining folder above the path: then the
// file is gone from a mounted volume. Device numbers are handed on to the next drive attached, so
// the mount table alone cannot say.
bool isOnMountedVolume(quint64 device, const QString& path)
{
    for (QString folder = QFileInfo(path).absolutePath();; folder = QFileInfo(folder).absolutePath()) {
        if (const auto identity = identityOf(QFile::encodeName(folder)))
            return identity->device == device;
        if (folder == u"/")
            return false;
    }
}

} // namespace

std::optional<QByteArray> makeBookmark(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    const QByteArray encodedPath = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    const auto identity = identityOf(encodedPath);
    if (!identity)
        return std::nullopt;

    QByteArray bytes(magic, sizeof(magic));
    bytes += version2;
    bytes.resize(version2HeaderSize);
    qToLittleEndian(identity->device, bytes.data() + identityOffset);
    qToLittleEndian(identity->inode, bytes.data() + identityOffset + sizeof(quint64));
    qToLittleEndian(identity->birth, bytes.data() + version1HeaderSize);
    bytes += encodedPath;
    return bytes;
}

std::expected<Bookmark::Resolved, Bookmark::Failure> resolveBookmark(const QByteArray& bytes)
{
    if (bytes.size() <= identityOffset || std::memcmp(bytes.constData(), magic, sizeof(magic)) != 0)
        return std::unexpected(Bookmark::Failure::foreign);
    const char version = bytes[sizeof(magic)];
    const qsizetype headerSize = version == version1 ? version1HeaderSize : version == version2 ? version2HeaderSize : 0;
    if (headerSize == 0 || bytes.size() <= headerSize)
        return std::unexpected(Bookmark::Failure::foreign);
    FileIdentity recorded {qFromLittleEndian<quint64>(bytes.constData() + identityOffset),
        qFromLittleEndian<quint64>(bytes.constData() + identityOffset + sizeof(quint64)), 0};
    if (version == version2)
        recorded.birth = qFromLittleEndian<qint64>(bytes.constData() + version1HeaderSize);
    const QByteArray encodedPath = bytes.mid(headerSize);
    if (encodedPath.contains('\0'))
        return std::unexpected(Bookmark::Failure::foreign);
    const QString path = QFile::decodeName(encodedPath);

    if (const auto identity = identityOf(encodedPath))
        return Bookmark::Resolved {QUrl::fromLocalFile(path), !identity->isSameFile(recorded)};
    if (const auto moved = findInFolder(QFileInfo(path).absolutePath(), recorded))
        return Bookmark::Resolved {QUrl::fromLocalFile(*moved), true};
    if (!isOnMountedVolume(recorded.device, path))
        return std::unexpected(Bookmark::Failure::volumeUnavailable);
    return std::unexpected(Bookmark::Failure::gone);
}

} // namespace lumenfly
