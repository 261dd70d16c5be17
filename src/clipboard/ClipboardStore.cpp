/*
 * Opens the clipboard history's database and saves its contexts. Opening on disk goes in a fixed
 * order: the folder, a check of the database and its two companion files, the preparation of the
 * database file, then ModelContext::open. The first step to fail ends it with a StoreError, so
 * SQLite never gets a path that was turned down.
 */
#include "clipboard/ClipboardStore.h"

#include "runtime/AppLog.h"
#include "runtime/PrivateFiles.h"
#include "runtime/RegularFile.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace lumenfly::ClipboardStore {

std::expected<QString, StoreError> databaseStoreURL(const Paths& paths)
{
    const QString folder = paths.applicationSupportFolder();
    // A folder that already exists is left as it is.
    if (!QFileInfo::exists(folder) && !PrivateFiles::makeFolder(folder)) {
        const QString message = QStringLiteral("The folder “%1” could not be created.").arg(folder);
        return std::unexpected(StoreError {message, message});
    }
    return QDir(folder).filePath(storeFileName);
}

std::expected<std::shared_ptr<ModelContext>, StoreError> makeModelContainer(const Paths& paths)
{
    const auto location = databaseStoreURL(paths);
    if (!location)
        return std::unexpected(location.error());
    // Nothing is made or changed where a special file stands: the chmod below would reach a device.
    for (const QString& file : {*location, *location + QStringLiteral("-wal"), *location + QStringLiteral("-shm")}) {
        if (auto regular = RegularFile::checkRegularOrMissing(file); !regular)
            return std::unexpected(StoreError {regular.error(), regular.error(), 0, StoreError::Kind::notARegularFile});
    }
    // SQLite makes a new database file by the umask, and its -wal and -shm with that file's mode.
    if (auto prepared = PrivateFiles::prepareFile(*location); !prepared) {
        const QFileInfo file(*location);
        // The failed preparation brings no SQLite code, so one is chosen here: a file that exists
        // but can't be written counts as read-only, anything else, such as a file that could not
        // be made, as one that can't be opened.
        const int code = file.exists() && !file.isWritable() ? SQLITE_READONLY : SQLITE_CANTOPEN;
        return std::unexpected(StoreError {prepared.error(), prepared.error(), code});
    }
    return ModelContext::open(*location);
}

std::expected<std::shared_ptr<ModelContext>, StoreError> makeInMemoryModelContainer()
{
    return ModelContext::openInMemory();
}

// The default for `caller` is evaluated where the call is written, so a save from
// ClipboardCapture.cpp logs that file's name and line. A wrapper around this function has to pass
// its own caller on, or the log names the wrapper.
std::expected<void, StoreError> saveModelContext(ModelContext& context, std::source_location caller)
{
    const auto saved = context.save();
    if (!saved) {
        AppLog::persistence().error("ModelContext.save failed at %s:%{public}ld — %{public}s",
            {QFileInfo(QString::fromUtf8(caller.file_name())).fileName(), static_cast<long>(caller.line()), saved.error().localizedDescription});
    }
    return saved;
}

} // namespace lumenfly::ClipboardStore
