#include "platform/Bookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

// Looks for several files in one walk. Breadth first through each tree, so the nearest place is
// looked at first; a directory entry carries its inode number, so only a folder entered or a
// match costs a status read.
class Search {
public:
    Search(const std::vector<FileIdentity>& wanted, const BookmarkSearch& limits, const CancellationToken& cancellation)
        : wanted(wanted)
        , found(wanted.size())
        , left(wanted.size())
        , limits(limits)
        , cancellation(cancellation)
        , budget(limits.maximumEntries)
    {
        for (std::size_t index = 0; index < wanted.size(); ++index) {
            byInode.emplace(wanted[index].inode, index);
            devices.insert(wanted[index].device);
        }
        for (const QString& folder : limits.excluded) {
            if (const auto identity = identityOf(QFile::encodeName(folder)))
                entered.insert({identity->device, identity->inode});
        }
    }

    bool isOver() const { return left == 0 || budget <= 0; }
    const std::vector<std::optional<QByteArray>>& paths() const { return found; }

    // A tree whose top is a link is entered: ~/Downloads may lead elsewhere on the volume.
    void walk(const QByteArray& top)
    {
        std::deque<std::pair<QByteArray, int>> folders {{top, 0}};
        while (!folders.empty() && !isOver()) {
            auto [folder, level] = std::move(folders.front());
            folders.pop_front();
            const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (level > 0 ? O_NOFOLLOW : 0);
            const int descriptor = ::open(folder.constData(), flags);
            if (descriptor < 0)
                continue;
            struct stat status {};
            if (::fstat(descriptor, &status) != 0 || !devices.contains(quint64(status.st_dev))
                || !entered.insert({quint64(status.st_dev), quint64(status.st_ino)}).second) {
                ::close(descriptor);
                continue;
            }
            const std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(descriptor), ::closedir);
            if (!stream) {
                ::close(descriptor);
                continue;
            }
            const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
            while (const dirent* entry = ::readdir(stream.get())) {
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                    continue;
                if (--budget < 0 || (budget % 256 == 0 && cancellation.isCancelled())) {
                    budget = 0;
                    return;
                }
                const QByteArray path = prefix + name;
                match(quint64(entry->d_ino), path);
                if (left == 0)
                    return;
                const bool mayBeFolder = entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
                if (mayBeFolder && level < limits.depth && name[0] != '.')
                    folders.emplace_back(path, level + 1);
            }
        }
    }

private:
    void match(quint64 inode, const QByteArray& path)
    {
        const auto [first, last] = byInode.equal_range(inode);
        if (first == last)
            return;
        const auto identity = identityOf(path);
        if (!identity)
            return;
        for (auto candidate = first; candidate != last; ++candidate) {
            const std::size_t index = candidate->second;
            if (!found[index] && identity->isSameFile(wanted[index])) {
                found[index] = path;
                --left;
            }
        }
    }

    const std::vector<FileIdentity>& wanted;
    std::multimap<quint64, std::size_t> byInode;
    std::set<quint64> devices;
    std::vector<std::optional<QByteArray>> found;
    std::size_t left;
    const BookmarkSearch& limits;
    const CancellationToken& cancellation;
    qsizetype budget;
    // Folders seen by their identity: trees overlap (home holds the others), and the excluded
    // ones count as seen from the start.
    std::set<std::pair<quint64, quint64>> entered;
};

// The recorded folder, or the nearest one above it that is left when it went too (a folder
// renamed with the file inside); never the root, which is no folder of the user's.
std::optional<QString> nearestFolder(const QString& path)
{
    for (QString folder = QFileInfo(path).absolutePath(); folder != u"/"; folder = QFileInfo(folder).absolutePath()) {
        if (QFileInfo(folder).isDir())
            return folder;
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

struct Layout {
    FileIdentity recorded;
    qsizetype headerSize = 0;
};

std::optional<Layout> layoutOf(const QByteArray& bytes)
{
    if (bytes.size() <= identityOffset || std::memcmp(bytes.constData(), magic, sizeof(magic)) != 0)
        return std::nullopt;
    const char version = bytes[sizeof(magic)];
    const qsizetype headerSize = version == version1 ? version1HeaderSize : version == version2 ? version2HeaderSize : 0;
    if (headerSize == 0 || bytes.size() <= headerSize || bytes.indexOf('\0', headerSize) >= 0)
        return std::nullopt;
    Layout layout {{qFromLittleEndian<quint64>(bytes.constData() + identityOffset),
                       qFromLittleEndian<quint64>(bytes.constData() + identityOffset + sizeof(quint64)), 0},
        headerSize};
    if (version == version2)
        layout.recorded.birth = qFromLittleEndian<qint64>(bytes.constData() + version1HeaderSize);
    return layout;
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

std::vector<std::expected<Bookmark::Resolved, Bookmark::Failure>> resolveBookmarks(const std::vector<QByteArray>& bookmarks,
    const BookmarkSearch& search, const CancellationToken& cancellation)
{
    std::vector<std::expected<Bookmark::Resolved, Bookmark::Failure>> results;
    results.reserve(bookmarks.size());
    // The files not at their paths, with the index of their result and where they were.
    std::vector<FileIdentity> wanted;
    std::vector<std::size_t> wantedResults;
    QStringList ownFolders;
    for (const QByteArray& bytes : bookmarks) {
        const auto layout = layoutOf(bytes);
        if (!layout) {
            results.push_back(std::unexpected(Bookmark::Failure::foreign));
            continue;
        }
        const FileIdentity& recorded = layout->recorded;
        const QByteArray encodedPath = bytes.mid(layout->headerSize);
        const QString path = QFile::decodeName(encodedPath);
        if (const auto identity = identityOf(encodedPath)) {
            results.push_back(Bookmark::Resolved {QUrl::fromLocalFile(path), !identity->isSameFile(recorded)});
            continue;
        }
        if (!isOnMountedVolume(recorded.device, path)) {
            results.push_back(std::unexpected(Bookmark::Failure::volumeUnavailable));
            continue;
        }
        results.push_back(std::unexpected(Bookmark::Failure::gone));
        wanted.push_back(recorded);
        wantedResults.push_back(results.size() - 1);
        if (const auto own = nearestFolder(path); own && !ownFolders.contains(*own))
            ownFolders << *own;
    }
    if (wanted.empty() || search.maximumEntries <= 0 || cancellation.isCancelled())
        return results;

    Search finder(wanted, search, cancellation);
    for (const QString& tree : ownFolders + search.folders) {
        if (finder.isOver())
            break;
        finder.walk(QFile::encodeName(QDir::cleanPath(tree)));
    }
    for (std::size_t index = 0; index < wanted.size(); ++index) {
        if (const auto& path = finder.paths()[index])
            results[wantedResults[index]] = Bookmark::Resolved {QUrl::fromLocalFile(QFile::decodeName(*path)), true};
    }
    return results;
}

std::expected<Bookmark::Resolved, Bookmark::Failure> resolveBookmark(const QByteArray& bytes, const BookmarkSearch& search,
    const CancellationToken& cancellation)
{
    return resolveBookmarks({bytes}, search, cancellation).front();
}

std::optional<QString> bookmarkedPath(const QByteArray& bytes)
{
    const auto layout = layoutOf(bytes);
    if (!layout)
        return std::nullopt;
    return QFile::decodeName(bytes.mid(layout->headerSize));
}

} // namespace lumenfly
