/*
 * Gives the program its clipboard history at startup and decides what becomes of a store that
 * fails. A probe opens the store, fetches from it and refuses a read-only one. If the error is
 * confirmed as damage, the files are renamed and a second probe tries to start a new store in
 * their place. When no probe succeeds, a store in memory takes over, filled with the entries the
 * file still yields and marked with the problem of the latest probe.
 */
#include "clipboard/ClipboardStoreBootstrap.h"

#include "clipboard/ClipboardStore.h"
#include "runtime/AppLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace lumenfly {

namespace {

// The search for a free name and the renaming both walk this list, so the files of one store keep
// a common base name.
const QStringList storeSuffixes {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};

// QFileInfo::exists() follows a link and is false when its target is missing, so the link itself
// is asked for as well.
bool existsOrDangles(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Read-only, so a store that passes is left as it was.
bool failsIntegrityCheck(const QString& path)
{
    sqlite3* handle = nullptr;
    const int opened = sqlite3_open_v2(path.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    bool isDamaged = false;
    if (opened == SQLITE_OK) {
        sqlite3_busy_timeout(handle, 2000);
        sqlite3_stmt* check = nullptr;
        // The argument 1 stops the check at the first problem. A sound store answers with the
        // single row "ok".
        int result = sqlite3_prepare_v2(handle, "PRAGMA integrity_check(1)", -1, &check, nullptr);
        if (result == SQLITE_OK)
            result = sqlite3_step(check);
        // Without a row, only a corrupt or not-a-database code counts as damage, so a lock that
        // outlasts the timeout does not condemn the store. The mask drops the extended part of a
        // code: 267 & 0xff is 11, SQLITE_CORRUPT.
        if (result == SQLITE_ROW)
            isDamaged = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) != "ok";
        else
            isDamaged = (result & 0xff) == SQLITE_CORRUPT || (result & 0xff) == SQLITE_NOTADB;
        sqlite3_finalize(check);
    } else {
        isDamaged = (opened & 0xff) == SQLITE_CORRUPT || (opened & 0xff) == SQLITE_NOTADB;
    }
    // SQLite can hand out a handle even when opening failed, so it is closed on both paths; a null
    // one is ignored.
    sqlite3_close_v2(handle);
    return isDamaged;
}

} // namespace

ClipboardStoreBootstrap::ClipboardStoreBootstrap(Paths paths)
    : ClipboardStoreBootstrap(paths, [paths] { return ClipboardStore::makeModelContainer(paths); }, ClipboardStore::makeInMemoryModelContainer)
{
}

// One launch may call makeModelContainer twice, before and after the move, so the opener must be
// repeatable.
ClipboardStoreBootstrap::ClipboardStoreBootstrap(Paths paths, Opener makeModelContainer, Opener makeInMemoryModelContainer)
    : paths(std::move(paths))
    , makeModelContainer(std::move(makeModelContainer))
    , makeInMemoryModelContainer(std::move(makeInMemoryModelContainer))
{
}

QString ClipboardStoreBootstrap::storePath() const
{
    return QDir(paths.applicationSupportFolder()).filePath(ClipboardStore::storeFileName);
}

std::shared_ptr<ModelContext> ClipboardStoreBootstrap::bootstrapModelContainer()
{
    auto container = probeContainer();
    if (container)
        return *container;
    if (isProvenDamage(container.error())) {
        AppLog::coordinator().error("Store failed health check; deleting and rebuilding");
        moveStoreFilesAside();
        container = probeContainer();
        if (container)
            return *container;
        AppLog::coordinator().error("Recovery failed; falling back to in-memory store");
    }
    // After a move this is the error of the second probe, because container was assigned again.
    const StoreError& error = container.error();
    const auto problem = ClipboardStoreProblem::from(error);
    // A special file is never opened, and damage that stayed in place is not read again.
    const bool isReadable = problem.reason != ClipboardStoreProblem::Reason::notARegularFile && !error.isDamage();
    auto inMemory = makeInMemoryModelContainer();
    if (!inMemory)
        qFatal("SwiftData bootstrap fatally failed");
    const auto readable = isReadable ? ModelContext::readWhatCanBeRead(storePath()) : std::vector<std::shared_ptr<ClipboardEntry>> {};
    // Without it the history still runs in memory, only it never reaches the file.
    if (auto standing = (*inMemory)->standInFor(storePath(), readable); !standing)
        AppLog::coordinator().error("Container probe failed: %s", {standing.error().localizedDescription});
    (*inMemory)->reportStoreProblem(problem);
    return *inMemory;
}

std::expected<std::shared_ptr<ModelContext>, StoreError> ClipboardStoreBootstrap::probeContainer()
{
    auto container = makeModelContainer();
    std::expected<void, StoreError> probed;
    // The steps run from cheapest to last resort: the opener's own error, then a fetch that makes
    // SQLite read the rows, then the write access. The first failure is the one reported.
    if (!container) {
        probed = std::unexpected(container.error());
    } else if (auto fetched = (*container)->fetch({.defersLargePayloads = true}); !fetched) {
        probed = std::unexpected(fetched.error());
    } else if ((*container)->isReadOnly()) {
        // As SQLite opens a file its user may not write: captures would fail one by one.
        const QString message = QStringLiteral("The clipboard store “%1” is read-only.").arg(storePath());
        probed = std::unexpected(StoreError {message, message, SQLITE_READONLY});
    }
    if (!probed) {
        AppLog::coordinator().error("Container probe failed: %s", {probed.error().localizedDescription});
        return std::unexpected(probed.error());
    }
    return *container;
}

bool ClipboardStoreBootstrap::isProvenDamage(const StoreError& error) const
{
    if (!error.isDamage())
        return false;
    // No page has to be checked when the file is not a database at all.
    if ((error.code & 0xff) == SQLITE_NOTADB)
        return true;
    // A page the engine found broken may be one it misread; the whole check decides.
    return failsIntegrityCheck(storePath());
}

void ClipboardStoreBootstrap::moveStoreFilesAside()
{
    const QString store = storePath();
    // Without a store to put in its place, there is nothing to move.
    if (!existsOrDangles(store))
        return;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // A base name is free only if none of its files exist. QFile::rename does not overwrite, so a
    // leftover "-wal" would otherwise split the set.
    const auto isTaken = [](const QString& base) {
        return std::ranges::any_of(storeSuffixes, [&](const QString& suffix) { return existsOrDangles(base + suffix); });
    };
    QString aside = store + QStringLiteral(".damaged-") + stamp;
    // The stamp counts whole seconds, so a second move within one second finds its name taken and
    // gets ".2" at the end, the next ".3".
    for (int attempt = 2; isTaken(aside); ++attempt)
        aside = store + QStringLiteral(".damaged-") + stamp + QLatin1Char('.') + QString::number(attempt);
    for (const QString& suffix : storeSuffixes) {
        const QString from = store + suffix;
        const QString to = aside + suffix;
        if (!existsOrDangles(from))
            continue;
        // A failed rename is logged and the loop goes on with the other files.
        if (QFile::rename(from, to))
            AppLog::coordinator().error("Damaged store file moved to %s", {to});
        else
            AppLog::coordinator().error("Damaged store file could not be moved aside: %s", {from});
    }
}

} // namespace lumenfly
