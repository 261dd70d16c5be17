#include "platform/Bookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>
#include <sys/stat.h>

namespace lumenfly {
namespace {

// "LFBM", a format version, then device and inode as little-endian 64-bit numbers, then the
// absolute path in the file system's encoding.
constexpr char magic[] = {'L', 'F', 'B', 'M', 1};
constexpr qsizetype headerSize = sizeof(magic) + 2 * sizeof(quint64);

struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const QByteArray& encodedPath)
{
    struct stat status {};
    if (::lstat(encodedPath.constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity {static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino)};
}

// A file renamed inside its folder keeps its identity; look there for it.
std::optional<QString> findInFolder(const QString& folder, FileIdentity identity)
{
    const QDir directory(folder);
    for (const QString& name : directory.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString candidate = directory.filePath(name);
        if (identityOf(QFile::encodeName(candidate)) == identity)
            return candidate;
    }
    return std::nullopt;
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
    bytes.resize(headerSize);
    qToLittleEndian(identity->device, bytes.data() + sizeof(magic));
    qToLittleEndian(identity->inode, bytes.data() + sizeof(magic) + sizeof(quint64));
    bytes += encodedPath;
    return bytes;
}

std::optional<Bookmark::Resolved> resolveBookmark(const QByteArray& bytes)
{
    if (bytes.size() <= headerSize || std::memcmp(bytes.constData(), magic, sizeof(magic)) != 0)
        return std::nullopt;
    const FileIdentity recorded {qFromLittleEndian<quint64>(bytes.constData() + sizeof(magic)),
        qFromLittleEndian<quint64>(bytes.constData() + sizeof(magic) + sizeof(quint64))};
    const QByteArray encodedPath = bytes.mid(headerSize);
    if (encodedPath.contains('\0'))
        return std::nullopt;
    const QString path = QFile::decodeName(encodedPath);

    if (const auto identity = identityOf(encodedPath))
        return Bookmark::Resolved {QUrl::fromLocalFile(path), *identity != recorded};
    if (const auto moved = findInFolder(QFileInfo(path).absolutePath(), recorded))
        return Bookmark::Resolved {QUrl::fromLocalFile(*moved), true};
    return std::nullopt;
}

} // namespace lumenfly
