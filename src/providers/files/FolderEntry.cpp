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

#include <cerrno>
#include <cstring>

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
        if (needsType && !needsDates && isKnownType) {
            entry.typeDescription = descriptions.forEntry(name, found->d_type == DT_DIR);
        } else if (needsDates || needsType) {
            struct stat status {};
            if (::fstatat(folder, nativeName, &status, 0) == 0) {
                if (needsDates)
                    entry.modifiedDate = wallTime(status.st_mtim);
                if (needsType)
                    entry.typeDescription = descriptions.forEntry(name, S_ISDIR(status.st_mode));
            }
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(stream);
    return entries;
}

} // namespace lumenfly
