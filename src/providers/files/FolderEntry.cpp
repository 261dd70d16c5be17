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
#include <memory>
#include <system_error>
#include <thread>

namespace lumenfly {

namespace {

WallTime wallTime(const statx_timestamp& time)
{
    return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

// The few patterns of the MIME database that look at a name's start ("Makefile", "README*",
// "[0-9][0-9][0-9].vdr"), as a literal start or, when they begin with a wildcard, a literal end.
// Every other pattern ("*.tar.gz", "*~") looks only at what follows the name's first dot.
struct StemPatterns {
    QStringList starts;
    QStringList ends;
    // A pattern with neither: no name can be judged by its ending alone.
    bool isUnbounded = false;

    static const StemPatterns& shared()
    {
        static const StemPatterns patterns = [] {
            StemPatterns result;
            const QString wildcards = QStringLiteral("*?[");
            for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
                for (const QString& pattern : type.globPatterns()) {
                    if (pattern.startsWith(u'*'))
                        continue;
                    qsizetype literal = 0;
                    while (literal < pattern.size() && !wildcards.contains(pattern[literal]))
                        ++literal;
                    if (literal > 0) {
                        result.starts << pattern.left(literal).toLower();
                        continue;
                    }
                    qsizetype end = pattern.size();
                    while (end > 0 && !QStringLiteral("*?]").contains(pattern[end - 1]))
                        --end;
                    if (end == pattern.size())
                        result.isUnbounded = true;
                    else
                        result.ends << pattern.mid(end).toLower();
                }
            }
            return result;
        }();
        return patterns;
    }

    bool mayMatch(const QString& name) const
    {
        const QString lower = name.toLower();
        const auto startsLower = [&](const QString& start) { return lower.startsWith(start); };
        const auto endsLower = [&](const QString& end) { return lower.endsWith(end); };
        return isUnbounded || std::ranges::any_of(starts, startsLower) || std::ranges::any_of(ends, endsLower);
    }
};

// Descriptions are looked up by MIME type name: a folder of many files of few kinds asks the
// database once per kind. Names that no start-matching pattern can take share their type with
// every name of the same ending from the first dot on.
class TypeDescriptions {
public:
    QString forEntry(const QString& name, bool isDirectory)
    {
        if (isDirectory)
            return describe(database.mimeTypeForName(QStringLiteral("inode/directory")));
        const qsizetype dot = name.indexOf(u'.');
        if (dot <= 0 || stems.mayMatch(name))
            return describe(database.mimeTypeForFile(name, QMimeDatabase::MatchExtension));
        const QString ending = name.mid(dot);
        const auto known = byEnding.constFind(ending);
        if (known != byEnding.constEnd())
            return *known;
        const QString description = describe(database.mimeTypeForFile(name, QMimeDatabase::MatchExtension));
        byEnding.insert(ending, description);
        return description;
    }

private:
    QString describe(const QMimeType& type)
    {
        const QString typeName = type.name();
        const auto known = byType.constFind(typeName);
        if (known != byType.constEnd())
            return *known;
        const QString description = type.comment();
        byType.insert(typeName, description);
        return description;
    }

    QMimeDatabase database;
    const StemPatterns& stems = StemPatterns::shared();
    QHash<QString, QString> byType;
    QHash<QString, QString> byEnding;
};

} // namespace

std::expected<std::vector<FolderEntry>, FolderReadError> readFolderEntries(const QString& folderPath, FolderSort sort)
{
    const QByteArray nativeFolder = QFile::encodeName(folderPath);
    const int folder = ::open(nativeFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return std::unexpected(errno == EACCES || errno == EPERM ? FolderReadError::noPermission : FolderReadError::other);
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(folder), ::closedir);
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
    std::vector<bool> isLink;
    while (const dirent* found = ::readdir(stream.get())) {
        const char* nativeName = found->d_name;
        if (nativeName[0] == '.')
            continue;
        const QUtf8StringView nativeView(nativeName, static_cast<qsizetype>(std::strlen(nativeName)));
        // Qt drops a leading byte-order mark, which would name another file.
        if (!nativeView.isValidUtf8() || std::strncmp(nativeName, "\xEF\xBB\xBF", 3) == 0)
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
        else if (needsDates || needsType) {
            toRead.push_back(entries.size());
            isLink.push_back(found->d_type == DT_LNK);
        }
        entries.push_back(std::move(entry));
    }

    struct Status {
        bool isRead = false;
        statx_timestamp modified {};
        statx_timestamp changed {};
        bool isDirectory = false;
    };
    std::vector<Status> statuses(toRead.size());
    auto readStatuses = [&](std::size_t begin, std::size_t end) {
        for (std::size_t index = begin; index < end; ++index) {
            const QByteArray name = entries[toRead[index]].name.toUtf8();
            struct statx status {};
            if (::statx(folder, name.constData(), 0, STATX_TYPE | STATX_MTIME | STATX_CTIME, &status) != 0)
                continue;
            statuses[index] = {true, status.stx_mtime, status.stx_ctime, S_ISDIR(status.stx_mode)};
            // A link came into the folder when it was made there, whatever its target did since.
            struct statx own {};
            if (isLink[index] && ::statx(folder, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_CTIME, &own) == 0)
                statuses[index].changed = own.stx_ctime;
        }
    };
    // A status read is a system call each; past a few thousand, threads shorten the wait.
    constexpr std::size_t entriesPerThread = 2048;
    const std::size_t threads = std::clamp<std::size_t>(toRead.size() / entriesPerThread, 1, 4);
    {
        std::vector<std::jthread> workers;
        const std::size_t chunk = (toRead.size() + threads - 1) / threads;
        std::size_t begin = chunk;
        for (; begin < toRead.size(); begin += chunk) {
            try {
                workers.emplace_back(readStatuses, begin, std::min(begin + chunk, toRead.size()));
            } catch (const std::system_error&) {
                // No thread to be had (a process limit): this one reads the rest.
                break;
            }
        }
        readStatuses(0, std::min(chunk, toRead.size()));
        if (begin < toRead.size())
            readStatuses(begin, toRead.size());
    }
    for (std::size_t index = 0; index < toRead.size(); ++index) {
        if (!statuses[index].isRead)
            continue;
        FolderEntry& entry = entries[toRead[index]];
        if (needsDates) {
            entry.addedDate = wallTime(statuses[index].changed);
            entry.modifiedDate = wallTime(statuses[index].modified);
        }
        if (needsType)
            entry.typeDescription = descriptions.forEntry(entry.name, statuses[index].isDirectory);
    }
    return entries;
}

} // namespace lumenfly
