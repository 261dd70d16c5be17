#include "providers/files/FolderEntry.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QUtf8StringView>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace lumenfly {

namespace {

WallTime wallTime(const timespec& time)
{
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

// Descriptions are looked up by MIME type name: a folder of many files of few kinds asks the
// database once per kind.
class TypeDescriptions {
public:
    QString forEntry(const QString& name, bool isDirectory)
    {
        const QMimeType type = isDirectory ? database.mimeTypeForName(QStringLiteral("inode/directory"))
                                           : database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        const QString typeName = type.name();
        const auto known = byType.constFind(typeName);
        if (known != byType.constEnd())
            return *known;
        const QString description = type.comment();
        byType.insert(typeName, description);
        return description;
    }

private:
    QMimeDatabase database;
    QHash<QString, QString> byType;
};

} // namespace

std::expected<std::vector<FolderEntry>, FolderReadError> readFolderEntries(const QString& folderPath, FolderSort sort)
{
    const QByteArray nativeFolder = QFile::encodeName(folderPath);
    const int folder = ::open(nativeFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return std::unexpected(errno == EACCES || errno == EPERM ? FolderReadError::noPermission : FolderReadError::other);
    DIR* stream = ::fdopendir(folder);
    if (!stream) {
        ::close(folder);
        return std::unexpected(FolderReadError::other);
    }
    const bool needsDates = sort == FolderSort::dateAdded || sort == FolderSort::dateModified;
    const bool needsType = sort == FolderSort::kind;
    TypeDescriptions descriptions;
    const QString prefix = folderPath.endsWith(u'/') ? folderPath : folderPath + u'/';
    std::vector<FolderEntry> entries;
    // Entries whose status is read after the listing, with several threads for a large folder.
    std::vector<std::size_t> toRead;
    while (const dirent* found = ::readdir(stream)) {
        const char* nativeName = found->d_name;
        if (nativeName[0] == '.')
            continue;
        const QUtf8StringView nativeView(nativeName, static_cast<qsizetype>(std::strlen(nativeName)));
        if (!nativeView.isValidUtf8())
            continue;
        const QString name = nativeView.toString();
        FolderEntry entry;
        entry.name = name;
        entry.path = prefix + name;
        // The listing's own file type spares a kind sort most status reads; links are followed,
        // so a link shows its target's date and kind, and a dangling link or a loop has neither.
        const bool isKnownType = found->d_type != DT_UNKNOWN && found->d_type != DT_LNK;
        if (needsType && !needsDates && isKnownType)
            entry.typeDescription = descriptions.forEntry(name, found->d_type == DT_DIR);
        else if (needsDates || needsType)
            toRead.push_back(entries.size());
        entries.push_back(std::move(entry));
    }

    struct Status {
        bool isRead = false;
        timespec modified {};
        bool isDirectory = false;
    };
    std::vector<Status> statuses(toRead.size());
    auto readStatuses = [&](std::size_t begin, std::size_t end) {
        for (std::size_t index = begin; index < end; ++index) {
            struct stat status {};
            if (::fstatat(folder, entries[toRead[index]].name.toUtf8().constData(), &status, 0) == 0)
                statuses[index] = {true, status.st_mtim, S_ISDIR(status.st_mode)};
        }
    };
    // A status read is a system call each; past a few thousand, threads shorten the wait.
    constexpr std::size_t entriesPerThread = 2048;
    const std::size_t threads = std::clamp<std::size_t>(toRead.size() / entriesPerThread, 1, 4);
    {
        std::vector<std::jthread> workers;
        const std::size_t chunk = (toRead.size() + threads - 1) / threads;
        for (std::size_t begin = chunk; begin < toRead.size(); begin += chunk)
            workers.emplace_back(readStatuses, begin, std::min(begin + chunk, toRead.size()));
        readStatuses(0, std::min(chunk, toRead.size()));
    }
    for (std::size_t index = 0; index < toRead.size(); ++index) {
        if (!statuses[index].isRead)
            continue;
        FolderEntry& entry = entries[toRead[index]];
        if (needsDates)
            entry.modifiedDate = wallTime(statuses[index].modified);
        if (needsType)
            entry.typeDescription = descriptions.forEntry(entry.name, statuses[index].isDirectory);
    }
    ::closedir(stream);
    return entries;
}

} // namespace lumenfly
