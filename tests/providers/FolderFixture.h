#pragma once

#include "RecordingWorkspace.h"
#include "model/TabRow.h"
#include "providers/RowTexts.h"
#include "providers/files/FolderProvider.h"
#include "runtime/ManualExecutor.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace lumenfly::test {

// A file in the folder with the given modification time (seconds since the epoch); the name is
// taken as raw bytes so tests can make names that are not valid text.
inline bool makeFile(const QString& folder, const QByteArray& name, long long modifiedSeconds = 1'700'000'000)
{
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return false;
    const timespec times[2] = {{modifiedSeconds, 0}, {modifiedSeconds, 0}};
    const bool isDated = ::futimens(descriptor, times) == 0;
    ::close(descriptor);
    return isDated;
}

inline bool setModified(const QString& path, long long modifiedSeconds)
{
    const timespec times[2] = {{modifiedSeconds, 0}, {modifiedSeconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Returns once the file system's clock has passed the last change of the file: what is done next
// has a later inode change time. That clock moves in ticks of a few milliseconds; this makes and
// removes files meanwhile rather than sleeping.
inline bool waitPastChangeOf(const QString& path)
{
    struct statx changed {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_CTIME, &changed) != 0)
        return false;
    const auto isLater = [&](const statx_timestamp& time) {
        return time.tv_sec > changed.stx_ctime.tv_sec || (time.tv_sec == changed.stx_ctime.tv_sec && time.tv_nsec > changed.stx_ctime.tv_nsec);
    };
    const QTemporaryDir scratch;
    const QByteArray probe = QFile::encodeName(scratch.filePath(QStringLiteral("probe")));
    for (;;) {
        const int descriptor = ::open(probe.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0)
            return false;
        struct statx made {};
        const bool isRead = ::statx(descriptor, "", AT_EMPTY_PATH, STATX_CTIME, &made) == 0;
        ::close(descriptor);
        ::unlink(probe.constData());
        if (!isRead)
            return false;
        if (isLater(made.stx_ctime))
            return true;
    }
}

// A folder row over a temporary folder, made with the pieces a test may want to look at.
struct FolderRowFixture {
    explicit FolderRowFixture(FileWatcher& files, QString folderPath = {}, FolderSort sort = FolderSort::dateAdded)
    {
        row->folderPath = std::optional<QString>(folderPath.isEmpty() ? folder.path() : folderPath);
        row->name = QStringLiteral("Row");
        row->folderSort = sort;
        provider = std::make_unique<FolderProvider>(
            row, workspace, [this] { ++saves; }, files, executor, [this](CancellationToken, auto completion) { completion(chosenFolder); });
    }

    QTemporaryDir folder;
    std::shared_ptr<TabRow> row = std::make_shared<TabRow>(TabRowType::folder);
    RecordingWorkspace workspace;
    ManualExecutor executor;
    int saves = 0;
    std::optional<QString> chosenFolder;
    std::unique_ptr<FolderProvider> provider;
};

} // namespace lumenfly::test
