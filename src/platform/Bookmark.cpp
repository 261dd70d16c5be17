#include "platform/Bookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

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

// The devices of the mounted file systems, from this process's mount table.
QSet<quint64> mountedDevices()
{
    QSet<quint64> devices;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return devices;
    // Each line: mount id, parent id, "major:minor", ...
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3)
            continue;
        const QList<QByteArray> numbers = fields[2].split(':');
        bool majorOK = false;
        bool minorOK = false;
        const uint major = numbers.value(0).toUInt(&majorOK);
        const uint minor = numbers.value(1).toUInt(&minorOK);
        if (numbers.size() == 2 && majorOK && minorOK)
            devices.insert(quint64(makedev(major, minor)));
    }
    return devices;
}

// A file system below another (a btrfs subvolume) has a device of its own that the mount table
// does not list; the recorded path's nearest remaining folder still carries it.
bool isMounted(quint64 device, const QString& path)
{
    if (mountedDevices().contains(device))
        return true;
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
    bytes.resize(headerSize);
    qToLittleEndian(identity->device, bytes.data() + sizeof(magic));
    qToLittleEndian(identity->inode, bytes.data() + sizeof(magic) + sizeof(quint64));
    bytes += encodedPath;
    return bytes;
}

std::expected<Bookmark::Resolved, Bookmark::Failure> resolveBookmark(const QByteArray& bytes)
{
    if (bytes.size() <= headerSize || std::memcmp(bytes.constData(), magic, sizeof(magic)) != 0)
        return std::unexpected(Bookmark::Failure::foreign);
    const FileIdentity recorded {qFromLittleEndian<quint64>(bytes.constData() + sizeof(magic)),
        qFromLittleEndian<quint64>(bytes.constData() + sizeof(magic) + sizeof(quint64))};
    const QByteArray encodedPath = bytes.mid(headerSize);
    if (encodedPath.contains('\0'))
        return std::unexpected(Bookmark::Failure::foreign);
    const QString path = QFile::decodeName(encodedPath);

    if (const auto identity = identityOf(encodedPath))
        return Bookmark::Resolved {QUrl::fromLocalFile(path), *identity != recorded};
    if (const auto moved = findInFolder(QFileInfo(path).absolutePath(), recorded))
        return Bookmark::Resolved {QUrl::fromLocalFile(*moved), true};
    if (!isMounted(recorded.device, path))
        return std::unexpected(Bookmark::Failure::volumeUnavailable);
    return std::unexpected(Bookmark::Failure::gone);
}

} // namespace lumenfly
