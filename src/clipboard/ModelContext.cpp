/*
 * Keeps clipboard entries in an SQLite store, on disk or in memory, and hands them out as shared
 * objects. Opening checks the file and its schema; a fetch turns rows into entries through a
 * registry that holds one live object per id, then lays unsaved changes over the stored rows.
 * Entries are edited in place, and a save finds the edits by comparing them with the registered
 * values and writes everything in one transaction. Connections to one history share a Home, whose
 * generation tells them to reopen after the history has moved from memory into its file. Saves and
 * that move exclude each other through the Home's writing lock.
 */
#include "clipboard/ModelContext.h"

#include "runtime/AppLog.h"
#include "runtime/Date.h"
#include "runtime/RegularFile.h"

#include <QCoreApplication>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <ranges>

namespace lumenfly {

namespace {

// Run in this order by prepareSchema, since an index needs its table. An existing file is checked
// only by its version row, user_version and the columns read here, so a change to these statements
// goes unnoticed there unless schemaVersion changes too.
constexpr auto schemaStatements = std::to_array<const char*>({
    "CREATE TABLE Metadata (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)",
    "CREATE TABLE ClipboardEntry (id TEXT NOT NULL UNIQUE, capturedAt REAL NOT NULL, sourceBundleID TEXT, "
    "kindRaw TEXT NOT NULL, textPayload TEXT, imagePayload BLOB, filePathsJSON BLOB, pinned INTEGER NOT NULL, "
    "payloadHash TEXT NOT NULL)",
    "CREATE INDEX ClipboardEntryPayloadHash ON ClipboardEntry (payloadHash)",
    "CREATE INDEX ClipboardEntryCapturedAt ON ClipboardEntry (capturedAt)",
    // Pruning counts and reads the oldest unpinned entries after every capture.
    "CREATE INDEX ClipboardEntryPinnedCapturedAt ON ClipboardEntry (pinned, capturedAt)",
});

// The text has 15 characters; the explicit length of 16 takes in the terminating zero byte, which
// is part of the file header.
const QByteArray sqliteHeader("SQLite format 3", 16);

// %1 takes two columns, the image and the file paths, or "NULL, NULL" when they are deferred.
// Either way a row has nine columns with id at 0, the payloads at 5 and 6, pinned at 7 and
// payloadHash at 8, which materialize relies on.
const QString columns = QStringLiteral("id, capturedAt, sourceBundleID, kindRaw, textPayload, %1, pinned, payloadHash");

// The stored form of an id, which is also the key of the registry.
QByteArray idKey(const QUuid& id)
{
    // QUuid writes lower-case digits, so they are raised here. materialize looks entries up by the
    // raw text of the id column, and a key in another case would miss the live object.
    return id.toByteArray(QUuid::WithoutBraces).toUpper();
}

// materialize turns the number back through Date as well; both directions must use the same
// reference.
double storedTime(WallTime time)
{
    return Date::fromWallTime(time).timeIntervalSinceReferenceDate;
}

// SQLite's own copy of the bytes, so the caller's buffers may go.
void bindText(sqlite3_stmt* statement, int index, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text64(statement, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void bindOptionalText(sqlite3_stmt* statement, int index, const std::optional<QString>& text)
{
    if (text)
        bindText(statement, index, *text);
    else
        sqlite3_bind_null(statement, index);
}

void bindOptionalBytes(sqlite3_stmt* statement, int index, const std::optional<QByteArray>& bytes)
{
    // A missing value becomes NULL and an empty one a blob of length zero, so columnBytes can tell
    // them apart.
    if (bytes)
        sqlite3_bind_blob64(statement, index, bytes->constData(), static_cast<sqlite3_uint64>(bytes->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(statement, index);
}

std::optional<QString> columnText(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    // The text is asked for before its length, because sqlite3_column_text may convert the value
    // and sqlite3_column_bytes then counts the converted bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

std::optional<QByteArray> columnBytes(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    // SQLite returns a null pointer for a blob of length zero. The type was checked first, so that
    // case still gives a present, empty value.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return QByteArray(bytes, sqlite3_column_bytes(statement, column));
}

// The same entry as an object of its own, for another context.
std::shared_ptr<ClipboardEntry> copyOf(const ClipboardEntry& entry)
{
    // Payloads are copied as they stand in memory, so an entry whose payloads are still deferred
    // has to be loaded before it is copied.
    auto copy = std::make_shared<ClipboardEntry>();
    copy->id = entry.id;
    copy->capturedAt = entry.capturedAt;
    copy->sourceBundleID = entry.sourceBundleID;
    copy->kindRaw = entry.kindRaw;
    copy->textPayload = entry.textPayload;
    copy->imagePayload = entry.imagePayload;
    copy->filePathsJSON = entry.filePathsJSON;
    copy->pinned = entry.pinned;
    copy->payloadHash = entry.payloadHash;
    return copy;
}

const char* reasonName(ClipboardStoreProblem::Reason reason)
{
    switch (reason) {
    case ClipboardStoreProblem::Reason::locked:
        return "locked by another program";
    case ClipboardStoreProblem::Reason::readOnly:
        return "read-only";
    case ClipboardStoreProblem::Reason::diskFull:
        return "disk full";
    case ClipboardStoreProblem::Reason::newerSchema:
        return "written by a newer version";
    case ClipboardStoreProblem::Reason::notARegularFile:
        return "not a regular file";
    case ClipboardStoreProblem::Reason::unavailable:
        break;
    }
    return "unavailable";
}

// Repeats in memory the conditions that readStored puts into its WHERE clause; a new condition
// must be added to both. A field that is not set accepts every entry.
bool matches(const ClipboardEntry& entry, const ClipboardFetch& descriptor)
{
    return (!descriptor.payloadHash || entry.payloadHash == *descriptor.payloadHash)
        && (!descriptor.pinned || entry.pinned == *descriptor.pinned) && (!descriptor.id || entry.id == *descriptor.id);
}

// The order and the deferral of payloads do not count here: readStored may keep such a result as
// the whole list, and storedEntriesNewestFirst sorts it when it is used.
bool asksForWholeHistory(const ClipboardFetch& descriptor)
{
    return !descriptor.payloadHash && !descriptor.pinned && !descriptor.id && !descriptor.limit;
}

// Resets a cached statement when the caller is done with it, whichever way it leaves.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : statement(statement) {}
    ~StatementUse()
    {
        // A statement left in the middle of its rows keeps its read transaction open, which would
        // stand in the way of a journal change.
        sqlite3_reset(statement);
        // A reset keeps the bound values, so SQLite's copies of large payloads would stay in
        // memory until the next use.
        sqlite3_clear_bindings(statement);
    }
    // A copy would reset the statement while the first owner is still reading its rows.
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* statement;
};

} // namespace

// Says where the history lives now, for all connections made from the same opener. Where both
// locks are needed, writing is taken before mutex; mutex is held only to copy or set fields, not
// while a store is opened.
struct ModelContext::Home {
    Home(QString location, bool isInMemory) : location(std::move(location)), isInMemory(isInMemory) {}

    // Guards the fields below.
    std::mutex mutex;
    QString location;
    bool isInMemory;
    // Counts the moves; a connection opened at an older one reopens before its next use.
    int generation = 0;
    // The file a history in memory stands in for.
    std::optional<QString> storeFile;
    // The ids read from that file when the history moved into memory.
    QSet<QByteArray> readFromFile;
    // Shared, so a problem reported through one connection is seen by all.
    std::optional<ClipboardStoreProblem> problem;
    // Held by every save and by the move, so no write lands in memory once the history left it.
    std::mutex writing;
};

// The low byte is SQLite's primary code and the rest narrows it down. Errors about the file type
// or the schema are never damage, whatever their code.
bool StoreError::isDamage() const
{
    const int primary = code & 0xff;
    return kind == Kind::engine && (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT);
}

// The kind is looked at first, since errors about the file type and the schema carry code 0 and
// would otherwise end as unavailable.
ClipboardStoreProblem ClipboardStoreProblem::from(const StoreError& error)
{
    Reason reason = Reason::unavailable;
    if (error.kind == StoreError::Kind::notARegularFile) {
        reason = Reason::notARegularFile;
    } else if (error.kind == StoreError::Kind::otherSchema) {
        reason = Reason::newerSchema;
    } else {
        // Extended codes fall in with their primary one: 517, SQLITE_BUSY_SNAPSHOT, is 2 * 256 +
        // 5, and 5 is SQLITE_BUSY, so the reason is locked.
        switch (error.code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            reason = Reason::locked;
            break;
        case SQLITE_READONLY:
        case SQLITE_PERM:
            reason = Reason::readOnly;
            break;
        case SQLITE_FULL:
            reason = Reason::diskFull;
            break;
        // Everything else, an I/O error or damage included, stays unavailable.
        default:
            break;
        }
    }
    return {reason, error.description.isEmpty() ? error.localizedDescription : error.description};
}

// These are the two fields the UPDATE in writePending stores. A change to any other field of a
// stored entry is not noticed and not written, so a new editable field needs a saved value here
// and a column there.
bool ModelContext::Registered::isChanged(const ClipboardEntry& current) const
{
    return current.capturedAt != savedCapturedAt || current.pinned != savedPinned;
}

// The Home is built from the member because the parameter has been moved from by then; location
// must therefore be declared before home in the class. Each context starts with a Home of its own,
// which openAtHome replaces with the shared one.
ModelContext::ModelContext(sqlite3* database, QString location, bool isInMemory)
    : database(database)
    , location(std::move(location))
    , isInMemory(isInMemory)
    , home(std::make_shared<Home>(this->location, isInMemory))
    , ownThread(QThread::currentThread())
{
}

void ModelContext::assertOnOwnThread() const
{
    // A context whose thread has ended may be finished by whoever outlives it.
    Q_ASSERT(QThread::currentThread() == ownThread || !ownThread->isRunning());
}

// Statements go before their connection: sqlite3_close_v2 would otherwise keep it half open until
// the last one is finalized. After followHome this also cleans up the handle that was swapped out.
ModelContext::~ModelContext()
{
    for (auto* statement : std::as_const(statements))
        sqlite3_finalize(statement);
    sqlite3_close_v2(database);
}

std::expected<std::shared_ptr<ModelContext>, StoreError> ModelContext::open(const QString& path, Access access)
{
    // SQLite would block for ever opening a FIFO, and would read a device without end.
    for (const QString& file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        if (auto regular = RegularFile::checkRegularOrMissing(file); !regular)
            return std::unexpected(StoreError {regular.error(), regular.error(), 0, StoreError::Kind::notARegularFile});
    }
    auto context = openAt(path, false, access);
    if (!context)
        return context;
    // Kept apart from openAt for files, so that readWhatCanBeRead can open a store whose schema
    // would be refused here.
    if (auto prepared = (*context)->prepareSchema(); !prepared)
        return std::unexpected(prepared.error());
    return context;
}

std::expected<void, StoreError> ModelContext::standInFor(const QString& path, const std::vector<std::shared_ptr<ClipboardEntry>>& readable)
{
    Q_ASSERT(isInMemory);
    // The readable entries were made by another context, so this one inserts copies that it can
    // track alone.
    for (const auto& entry : readable)
        insert(copyOf(*entry));
    // The store file is recorded only after the copies are saved. If that fails, isStandIn stays
    // false and moveIntoStoreFile does nothing.
    if (auto saved = save(); !saved)
        return saved;
    std::lock_guard lock(home->mutex);
    home->storeFile = path;
    // moveIntoStoreFile needs these ids to tell an entry deleted in memory from one that was never
    // read from the file.
    for (const auto& entry : readable)
        home->readFromFile.insert(idKey(entry->id));
    return {};
}

// Gives the entries of a file that cannot serve as the store, or an empty list. The connection
// closes on return, while the entries live on through their shared pointers.
std::vector<std::shared_ptr<ClipboardEntry>> ModelContext::readWhatCanBeRead(const QString& path)
{
    for (const QString& file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
        if (!RegularFile::checkRegularOrMissing(file))
            return {};
    // The schema is not checked: a newer one may still hold the columns read here.
    auto context = openAt(path, false, Access::readOnly);
    if (!context)
        return {};
    // Calls readStored directly, as this connection has neither pending changes nor a move to
    // follow. An error partway discards the rows read before it.
    auto read = (*context)->readStored({.order = ClipboardFetch::Order::newestFirst}, false);
    if (!read) {
        AppLog::persistence().error("Clipboard store could not be read: %{public}s", {read.error().description});
        return {};
    }
    return std::move(*read);
}

std::expected<std::shared_ptr<ModelContext>, StoreError> ModelContext::openInMemory()
{
    // Named and in a shared cache, so another connection of this process reaches the same store;
    // it lasts as long as one connection to it is open.
    static std::atomic<int> stores = 0;
    // Process id and counter keep the names apart: the third store of process 4711 is
    // "file:clipboard-4711-3?mode=memory&cache=shared". SQLite reads this as a URI only because
    // openAt sets SQLITE_OPEN_URI.
    return openAt(QStringLiteral("file:clipboard-%1-%2?mode=memory&cache=shared").arg(QCoreApplication::applicationPid()).arg(++stores), true);
}

// The function holds the Home and not this context, so it can be called after the context is gone
// and from another thread, whose context then belongs to that thread. It does not keep a store in
// memory alive; only an open connection does.
ModelContext::ConnectionOpener ModelContext::connectionOpener() const
{
    return [home = home] { return openAtHome(home); };
}

// The fields are copied under the lock and the store is opened without it, since opening can wait
// for a busy file. If the move happens in between, the context carries generation 0 while the Home
// has 1, and its first followHome reopens it.
std::expected<std::shared_ptr<ModelContext>, StoreError> ModelContext::openAtHome(const std::shared_ptr<Home>& home)
{
    QString location;
    bool isInMemory = false;
    int generation = 0;
    {
        std::lock_guard lock(home->mutex);
        location = home->location;
        isInMemory = home->isInMemory;
        generation = home->generation;
    }
    auto context = isInMemory ? openAt(location, true) : open(location);
    if (context) {
        (*context)->home = home;
        (*context)->homeGeneration = generation;
    }
    return context;
}

// Brings this connection to the place where the history lives now; everything that reads or writes
// through a shared Home calls it first. If the new place cannot be opened, the old handle and
// generation stay, so the next call tries again. Pending changes and registered entries survive
// the switch.
std::expected<void, StoreError> ModelContext::followHome()
{
    QString newLocation;
    bool isNowInMemory = false;
    int generation = 0;
    {
        std::lock_guard lock(home->mutex);
        if (home->generation == homeGeneration)
            return {};
        newLocation = home->location;
        isNowInMemory = home->isInMemory;
        generation = home->generation;
    }
    auto fresh = isNowInMemory ? openAt(newLocation, true) : open(newLocation);
    if (!fresh)
        return std::unexpected(fresh.error());
    // The fresh context takes the old handle and its statements with it.
    std::swap(database, (*fresh)->database);
    // Prepared statements belong to the connection that made them, so they have to change hands
    // together with the handle.
    std::swap(statements, (*fresh)->statements);
    location = newLocation;
    isInMemory = isNowInMemory;
    homeGeneration = generation;
    // The list and its data version came from the old connection and mean nothing to the new one.
    storedEntries.reset();
    return {};
}

std::expected<std::shared_ptr<ModelContext>, StoreError> ModelContext::openAt(const QString& location, bool isInMemory, Access access)
{
    sqlite3* handle = nullptr;
    // An existing file the user may not write can still open, read-only, under these read-write
    // flags; isReadOnly tells.
    const int flags = (access == Access::readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_URI;
    const int opened = sqlite3_open_v2(location.toUtf8().constData(), &handle, flags, nullptr);
    // The context owns the handle from here, so every failure below closes it.
    std::shared_ptr<ModelContext> context(new ModelContext(handle, location, isInMemory));
    if (opened != SQLITE_OK)
        return std::unexpected(context->lastError());
    // Error codes now carry their extended part, so comparisons with primary codes must mask with
    // 0xff.
    sqlite3_extended_result_codes(handle, 1);
    if (!isInMemory) {
        // SQLite would discard the "-wal" and "-shm" files of a file that is no database on its
        // way out; refused before anything is read, they stay for whoever moves the store aside.
        // Read through SQLite's own descriptor: closing another one would drop this process's
        // locks on the file, and another program would then take the journal from under us.
        sqlite3_file* file = nullptr;
        QByteArray header(sqliteHeader.size(), '\0');
        const int found = sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file);
        const int read = found == SQLITE_OK && file && file->pMethods ? file->pMethods->xRead(file, header.data(), int(header.size()), 0) : SQLITE_IOERR_READ;
        // A short read is a new, empty file, or one too short to be a database.
        sqlite3_int64 size = 0;
        if (read == SQLITE_IOERR_SHORT_READ && file && file->pMethods)
            file->pMethods->xFileSize(file, &size);
        // An empty file passes and becomes a new store. A file of 5 bytes, or one whose first 16
        // bytes differ from the header, is refused as no database.
        if ((read == SQLITE_OK && header != sqliteHeader) || (read == SQLITE_IOERR_SHORT_READ && size > 0)) {
            const QString message = QStringLiteral("The file “%1” is not a clipboard store.").arg(location);
            return std::unexpected(StoreError {message, message, SQLITE_NOTADB});
        }
        // Also reached when SQLite gives no file to read from. The I/O code is not damage, so such
        // a store is not moved aside for it.
        if (read != SQLITE_OK && read != SQLITE_IOERR_SHORT_READ) {
            const QString message = QStringLiteral("The file “%1” could not be read.").arg(location);
            return std::unexpected(StoreError {message, message, read});
        }
    }
    // A reader sets only the timeout, as the settings further down concern writing and closing.
    if (access == Access::readOnly) {
        sqlite3_busy_timeout(handle, 2000);
    } else if (isInMemory) {
        // Connections sharing a cache lock each other's tables; reading what another one has
        // not committed yet is harmless here and never fails for a lock.
        if (auto done = context->execute(QStringLiteral("PRAGMA read_uncommitted = 1")); !done)
            return std::unexpected(done.error());
    } else {
        // A store we cannot use is moved aside whole, so closing must not fold its -wal into it
        // and delete the companions; and a lock held for a moment elsewhere is no damage.
        sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_busy_timeout(handle, 2000);
        // NORMAL in WAL mode loses nothing when the process dies, only on power loss.
        // The page cache holds a large history, so the row's refresh reads it from memory.
        // The journal mode, kept in the file, is set once the file is known to be ours.
        for (const auto* pragma : {"PRAGMA synchronous = NORMAL", "PRAGMA cache_size = -16384"})
            if (auto done = context->execute(QString::fromLatin1(pragma)); !done)
                return std::unexpected(done.error());
    }
    // In-memory stores are opened straight through here, also by openAtHome and followHome, so the
    // schema has to be made or checked before they return.
    if (isInMemory) {
        if (auto prepared = context->prepareSchema(); !prepared)
            return std::unexpected(prepared.error());
    }
    return context;
}

// Creates the schema in a store without tables, or checks that an existing one is the schema this
// code knows. Errors that point to other tables, columns or versions are told apart from locks and
// broken pages, because the caller treats them differently.
std::expected<void, StoreError> ModelContext::prepareSchema()
{
    auto tables = statement(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!tables)
        return std::unexpected(tables.error());
    std::int64_t tableCount = 0;
    {
        // The inner scope ends this read before the journal mode is changed; SQLite refuses to
        // enter WAL while another statement is still reading.
        StatementUse use(*tables);
        if (sqlite3_step(*tables) != SQLITE_ROW)
            return std::unexpected(lastError());
        tableCount = sqlite3_column_int64(*tables, 0);
    }
    const bool isWritableFile = !isInMemory && !isReadOnly();
    // Does nothing for a store in memory or one open read-only, so both branches below can call it
    // without asking.
    const auto useWriteAheadLog = [&] { return isWritableFile ? execute(QStringLiteral("PRAGMA journal_mode = WAL")) : std::expected<void, StoreError> {}; };
    if (tableCount == 0) {
        if (isReadOnly())
            return {};
        // The journal mode cannot change inside a transaction, so this comes before BEGIN.
        if (auto journal = useWriteAheadLog(); !journal)
            return journal;
        // Tables, indexes and the version row are committed together. If the process dies in
        // between, the next start finds no tables and begins again, not a store without its
        // version.
        if (auto begun = execute(QStringLiteral("BEGIN IMMEDIATE")); !begun)
            return begun;
        for (const auto* sql : schemaStatements) {
            if (auto done = execute(QString::fromLatin1(sql)); !done) {
                (void)execute(QStringLiteral("ROLLBACK"));
                return done;
            }
        }
        auto version = statement(QStringLiteral("INSERT INTO Metadata (key, value) VALUES ('schemaVersion', ?)"));
        if (!version) {
            (void)execute(QStringLiteral("ROLLBACK"));
            return std::unexpected(version.error());
        }
        {
            StatementUse use(*version);
            bindText(*version, 1, QString::fromLatin1(schemaVersion));
            if (sqlite3_step(*version) != SQLITE_DONE) {
                // Taken before the rollback, which would replace the connection's last error with
                // its own result.
                const auto error = lastError();
                (void)execute(QStringLiteral("ROLLBACK"));
                return std::unexpected(error);
            }
        }
        return execute(QStringLiteral("COMMIT"));
    }

    // With its own kind and code 0 this error is not damage, so a store of another schema stays
    // where it is.
    const StoreError incompatible {QStringLiteral("The clipboard store was written with another schema."),
        QStringLiteral("The clipboard store was written with another schema (expected %1).").arg(QString::fromLatin1(schemaVersion)), 0,
        StoreError::Kind::otherSchema};
    // This schema never sets it; a later one may count its versions there.
    auto userVersion = statement(QStringLiteral("PRAGMA user_version"));
    if (!userVersion)
        return std::unexpected(userVersion.error());
    {
        StatementUse use(*userVersion);
        if (sqlite3_step(*userVersion) != SQLITE_ROW)
            return std::unexpected(lastError());
        // Zero is SQLite's default for a file on which nobody has set the value.
        if (sqlite3_column_int64(*userVersion, 0) != 0)
            return std::unexpected(incompatible);
    }
    // Only a table or column this version does not know makes another schema; a broken page
    // or a lock is told as what it is.
    const auto unknownOr = [&](const StoreError& error) { return (error.code & 0xff) == SQLITE_ERROR ? incompatible : error; };
    auto version = statement(QStringLiteral("SELECT value FROM Metadata WHERE key = 'schemaVersion'"));
    if (!version)
        return std::unexpected(unknownOr(version.error()));
    {
        StatementUse use(*version);
        const int step = sqlite3_step(*version);
        if (step != SQLITE_ROW && step != SQLITE_DONE)
            return std::unexpected(lastError());
        // A Metadata table without the version row counts as another schema too.
        if (step != SQLITE_ROW || columnText(*version, 0) != QString::fromLatin1(schemaVersion))
            return std::unexpected(incompatible);
    }
    // Preparing the statement is enough to make SQLite look up all nine columns; it is never
    // stepped, so no row is read.
    if (auto columnsRead = statement(QStringLiteral("SELECT %1 FROM ClipboardEntry LIMIT 0").arg(columns.arg(QStringLiteral("imagePayload, filePathsJSON"))));
        !columnsRead)
        return std::unexpected(unknownOr(columnsRead.error()));
    // Comes last because WAL mode is written into the file, and a store refused above must not be
    // altered.
    return useWriteAheadLog();
}

// Statements are cached by their SQL text and owned by the context, so callers wrap them in a
// StatementUse and never finalize them. Values are bound rather than written into the text, which
// keeps the number of cached statements small. Two uses of the same text must not overlap, as they
// would share one cursor.
std::expected<sqlite3_stmt*, StoreError> ModelContext::statement(const QString& sql)
{
    if (auto* cached = statements.value(sql))
        return cached;
    sqlite3_stmt* prepared = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v3(database, text.constData(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &prepared, nullptr) != SQLITE_OK) {
        sqlite3_finalize(prepared);
        return std::unexpected(lastError());
    }
    statements.insert(sql, prepared);
    return prepared;
}

std::expected<void, StoreError> ModelContext::execute(const QString& sql)
{
    auto prepared = statement(sql);
    if (!prepared)
        return std::unexpected(prepared.error());
    StatementUse use(*prepared);
    int step = SQLITE_ROW;
    while (step == SQLITE_ROW)
        step = sqlite3_step(*prepared);
    if (step != SQLITE_DONE)
        return std::unexpected(lastError());
    return {};
}

// Reads the result of the latest call on the connection, so it must run before anything else uses
// it. In a return statement it is evaluated before StatementUse resets the statement.
StoreError ModelContext::lastError() const
{
    const int code = sqlite3_extended_errcode(database);
    // Without a handle SQLite reports the code for lack of memory, and the message comes from that
    // code.
    const QString message = database ? QString::fromUtf8(sqlite3_errmsg(database)) : QString::fromUtf8(sqlite3_errstr(code));
    return {message, QStringLiteral("SQLite error %1 (%2): %3").arg(code).arg(QString::fromUtf8(sqlite3_errstr(code)), message), code};
}

// Turns a row into its entry and keeps one live object per id, so all fetches of this context
// share the same object. When that object is alive, the row's time and pin are ignored, which
// keeps unsaved edits from being overwritten.
std::shared_ptr<ClipboardEntry> ModelContext::materialize(sqlite3_stmt* row, bool defersPayloads)
{
    // Looked up in place: a row whose entry is alive costs no allocation here.
    const auto* idBytes = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
    // Points into SQLite's own buffer, which lasts only until the statement moves on. The insert
    // below therefore makes a real copy for the registry.
    const QByteArray key = QByteArray::fromRawData(idBytes, sqlite3_column_bytes(row, 0));
    auto found = registered.find(key);
    if (found != registered.end()) {
        if (auto alive = found->entry.lock()) {
            // An entry first fetched without its payloads gets them as soon as a later query
            // brings them along.
            if (found->defersPayloads && !defersPayloads) {
                alive->imagePayload = columnBytes(row, 5);
                alive->filePathsJSON = columnBytes(row, 6);
                found->defersPayloads = false;
            }
            return alive;
        }
    }
    auto entry = std::make_shared<ClipboardEntry>();
    entry->id = QUuid::fromString(QLatin1StringView(key));
    entry->capturedAt = Date {sqlite3_column_double(row, 1)}.wallTime();
    entry->sourceBundleID = columnText(row, 2);
    entry->kindRaw = columnText(row, 3).value_or(QString());
    entry->textPayload = columnText(row, 4);
    if (!defersPayloads) {
        entry->imagePayload = columnBytes(row, 5);
        entry->filePathsJSON = columnBytes(row, 6);
    }
    entry->pinned = sqlite3_column_int64(row, 7) != 0;
    entry->payloadHash = columnText(row, 8).value_or(QString());
    // The time is taken from the entry after conversion, not from the row, so rounding on the way
    // cannot look like an edit. The registry holds the entry weakly; an expired record under the
    // same id is replaced.
    registered.insert(QByteArray(key.constData(), key.size()), {entry, entry->capturedAt, entry->pinned, defersPayloads});
    return entry;
}

std::expected<std::vector<std::shared_ptr<ClipboardEntry>>, StoreError> ModelContext::fetch(const ClipboardFetch& descriptor)
{
    if (auto followed = followHome(); !followed)
        return std::unexpected(followed.error());
    // With changes pending, the conditions, the order and the limit are applied again below to
    // what the context holds, so the answer is the same as after a save.
    const bool isPending = hasChanges();
    std::vector<std::shared_ptr<ClipboardEntry>> result;
    // The kept list serves only callers that can do without payloads, since its entries may not
    // have loaded them.
    if (asksForWholeHistory(descriptor) && descriptor.defersLargePayloads && holdsEveryStoredEntry()) {
        result = storedEntriesNewestFirst();
        if (descriptor.order == ClipboardFetch::Order::oldestFirst)
            std::ranges::reverse(result);
    } else {
        // With changes pending, readStored leaves out the limit. For a limit of 2 over A, B, C
        // with A waiting for removal, SQL would give A and B and leave only B; reading all three
        // gives B and C.
        auto read = readStored(descriptor, isPending);
        if (!read)
            return read;
        result = std::move(*read);
    }
    if (!isPending)
        return result;

    const auto removedSet = pendingRemovals();
    const auto isRemoved = [&](const std::shared_ptr<ClipboardEntry>& entry) { return removedSet.contains(entry.get()); };
    std::erase_if(result, isRemoved);
    for (const auto& candidate : inserted)
        result.push_back(candidate);
    // Adds entries the query missed because the file still has their old values: one pinned in
    // memory but not yet saved is absent from a query for pinned entries.
    for (const auto& changed : changedEntries())
        if (std::ranges::find(result, changed) == result.end() && !isRemoved(changed))
            result.push_back(changed);
    // The opposite case: a row matched by its stored values whose object has changed since, along
    // with insertions that do not meet the conditions.
    std::erase_if(result, [&](const std::shared_ptr<ClipboardEntry>& entry) { return !matches(*entry, descriptor); });
    if (descriptor.order == ClipboardFetch::Order::newestFirst)
        std::ranges::stable_sort(result, std::greater {}, &ClipboardEntry::capturedAt);
    else if (descriptor.order == ClipboardFetch::Order::oldestFirst)
        std::ranges::stable_sort(result, std::less {}, &ClipboardEntry::capturedAt);
    // A negative limit counts as 0, as in readStored.
    if (descriptor.limit)
        result.resize(std::min(result.size(), static_cast<std::size_t>(std::max<std::int64_t>(*descriptor.limit, 0))));
    return result;
}

// Reads rows from the store with the conditions of the descriptor and leaves pending changes to
// fetch. A result that covers the whole history is also kept for later fetches.
std::expected<std::vector<std::shared_ptr<ClipboardEntry>>, StoreError> ModelContext::readStored(const ClipboardFetch& descriptor, bool isPending)
{
    QStringList conditions;
    if (descriptor.payloadHash)
        conditions.append(QStringLiteral("payloadHash = :hash"));
    if (descriptor.pinned)
        conditions.append(QStringLiteral("pinned = :pinned"));
    if (descriptor.id)
        conditions.append(QStringLiteral("id = :id"));
    // The NULLs take the place of the two payload columns, so SQLite does not have to read the
    // large values and the column numbers stay the same.
    QString sql = QStringLiteral("SELECT %1 FROM ClipboardEntry")
                      .arg(columns.arg(descriptor.defersLargePayloads ? QStringLiteral("NULL, NULL") : QStringLiteral("imagePayload, filePathsJSON")));
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    if (descriptor.order != ClipboardFetch::Order::unsorted)
        sql += descriptor.order == ClipboardFetch::Order::newestFirst ? QStringLiteral(" ORDER BY capturedAt DESC") : QStringLiteral(" ORDER BY capturedAt ASC");
    if (descriptor.limit && !isPending)
        sql += QStringLiteral(" LIMIT :limit");

    // Read before the rows: a write by another connection in between only makes the next
    // fetch read again.
    const auto version = dataVersion();
    auto prepared = statement(sql);
    if (!prepared)
        return std::unexpected(prepared.error());
    StatementUse use(*prepared);
    if (descriptor.payloadHash)
        bindText(*prepared, sqlite3_bind_parameter_index(*prepared, ":hash"), *descriptor.payloadHash);
    if (descriptor.pinned)
        sqlite3_bind_int(*prepared, sqlite3_bind_parameter_index(*prepared, ":pinned"), *descriptor.pinned ? 1 : 0);
    if (descriptor.id)
        bindText(*prepared, sqlite3_bind_parameter_index(*prepared, ":id"), ClipboardEntry::idText(*descriptor.id));
    // SQLite takes a negative LIMIT as no limit at all, so it is raised to 0, which returns
    // nothing.
    if (descriptor.limit && !isPending)
        sqlite3_bind_int64(*prepared, sqlite3_bind_parameter_index(*prepared, ":limit"), std::max<std::int64_t>(*descriptor.limit, 0));

    std::vector<std::shared_ptr<ClipboardEntry>> result;
    int step = sqlite3_step(*prepared);
    for (; step == SQLITE_ROW; step = sqlite3_step(*prepared))
        result.push_back(materialize(*prepared, descriptor.defersLargePayloads));
    if (step != SQLITE_DONE)
        return std::unexpected(lastError());
    // The kept list holds its entries strongly, so they stay alive between fetches. Without a data
    // version there would be no way to notice that it is out of date, and it is not kept.
    if (asksForWholeHistory(descriptor) && version) {
        storedEntries = result;
        storedDataVersion = *version;
    }
    return result;
}

bool ModelContext::holdsEveryStoredEntry()
{
    // data_version changes when another connection commits, not when this one does; save updates
    // the list for its own writes. If the version cannot be read, the comparison also fails and
    // the list is dropped.
    if (storedEntries && dataVersion() != storedDataVersion)
        storedEntries.reset();
    return storedEntries.has_value();
}

// Needs a kept list, so holdsEveryStoredEntry must have returned true just before. The result
// refers to the list itself, which a later save changes; fetch takes a copy.
const std::vector<std::shared_ptr<ClipboardEntry>>& ModelContext::storedEntriesNewestFirst()
{
    // Captures keep the list in order; only an entry captured again moves.
    if (!std::ranges::is_sorted(*storedEntries, std::greater {}, &ClipboardEntry::capturedAt))
        std::ranges::stable_sort(*storedEntries, std::greater {}, &ClipboardEntry::capturedAt);
    return *storedEntries;
}

// The number means something only next to an earlier one from the same connection.
std::optional<std::int64_t> ModelContext::dataVersion()
{
    auto prepared = statement(QStringLiteral("PRAGMA data_version"));
    if (!prepared)
        return std::nullopt;
    StatementUse use(*prepared);
    if (sqlite3_step(*prepared) != SQLITE_ROW)
        return std::nullopt;
    return sqlite3_column_int64(*prepared, 0);
}

// Lets SQLite count when the answer depends only on the stored rows and at most on the pin.
// Pending changes, a hash, an id or a limit go through fetch, without payloads, so the count
// agrees with what fetch would return.
std::expected<std::int64_t, StoreError> ModelContext::fetchCount(const ClipboardFetch& descriptor)
{
    if (auto followed = followHome(); !followed)
        return std::unexpected(followed.error());
    if (hasChanges() || descriptor.payloadHash || descriptor.id || descriptor.limit) {
        auto entries = fetch({descriptor.payloadHash, descriptor.pinned, descriptor.id, ClipboardFetch::Order::unsorted, descriptor.limit, true});
        if (!entries)
            return std::unexpected(entries.error());
        return static_cast<std::int64_t>(entries->size());
    }
    auto prepared = statement(descriptor.pinned ? QStringLiteral("SELECT count(*) FROM ClipboardEntry WHERE pinned = ?")
                                                : QStringLiteral("SELECT count(*) FROM ClipboardEntry"));
    if (!prepared)
        return std::unexpected(prepared.error());
    StatementUse use(*prepared);
    if (descriptor.pinned)
        sqlite3_bind_int(*prepared, 1, *descriptor.pinned ? 1 : 0);
    if (sqlite3_step(*prepared) != SQLITE_ROW)
        return std::unexpected(lastError());
    return sqlite3_column_int64(*prepared, 0);
}

// Only queues the entry; nothing reaches the store before save. Adding the same object twice has
// no effect, and objects are compared by address, not by id or content.
void ModelContext::insert(std::shared_ptr<ClipboardEntry> entry)
{
    assertOnOwnThread();
    if (!entry || std::ranges::find(inserted, entry) != inserted.end())
        return;
    std::erase(removed, entry);
    inserted.push_back(std::move(entry));
}

void ModelContext::remove(const std::shared_ptr<ClipboardEntry>& entry)
{
    assertOnOwnThread();
    if (!entry)
        return;
    // An entry that was never saved is simply forgotten, so no DELETE is needed for it.
    if (const auto pending = std::ranges::find(inserted, entry); pending != inserted.end()) {
        inserted.erase(pending);
        return;
    }
    // Held strongly until a save succeeds, so its id is still there to delete by.
    if (std::ranges::find(removed, entry) == removed.end())
        removed.push_back(entry);
}

std::expected<void, StoreError> ModelContext::loadPayloads(ClipboardEntry& entry)
{
    if (auto followed = followHome(); !followed)
        return std::unexpected(followed.error());
    auto found = registered.find(idKey(entry.id));
    // Nothing to do if the entry is not the live object this context registered for its id, or if
    // its payloads are already here.
    if (found == registered.end() || !found->defersPayloads || found->entry.lock().get() != &entry)
        return {};
    auto prepared = statement(QStringLiteral("SELECT imagePayload, filePathsJSON FROM ClipboardEntry WHERE id = ?"));
    if (!prepared)
        return std::unexpected(prepared.error());
    StatementUse use(*prepared);
    bindText(*prepared, 1, ClipboardEntry::idText(entry.id));
    const int step = sqlite3_step(*prepared);
    if (step == SQLITE_ROW) {
        entry.imagePayload = columnBytes(*prepared, 0);
        entry.filePathsJSON = columnBytes(*prepared, 1);
    } else if (step != SQLITE_DONE) {
        return std::unexpected(lastError());
    }
    // Also set when the row no longer exists, so later calls do not query for it again.
    found->defersPayloads = false;
    return {};
}

// A set of addresses for quick lookups. They stay valid while removed holds the entries, so it is
// used at once and not stored.
QSet<const ClipboardEntry*> ModelContext::pendingRemovals() const
{
    QSet<const ClipboardEntry*> result;
    for (const auto& entry : removed)
        result.insert(entry.get());
    return result;
}

// Entries are edited directly, without telling the context, so each live one is compared with its
// saved values. An edit lasts only while something holds the entry; once the last pointer is gone,
// the change is gone too. New entries are not registered until saved, so they do not appear here.
std::vector<std::shared_ptr<ClipboardEntry>> ModelContext::changedEntries() const
{
    std::vector<std::shared_ptr<ClipboardEntry>> changed;
    for (const auto& record : registered)
        if (auto alive = record.entry.lock(); alive && record.isChanged(*alive))
            changed.push_back(std::move(alive));
    return changed;
}

bool ModelContext::hasChanges() const
{
    return !inserted.empty() || !removed.empty() || !changedEntries().empty();
}

// Writes insertions, edits and removals in one transaction, then brings the registry and the kept
// list up to date. On failure the pending lists are left alone, so the next save tries all of it
// again.
std::expected<void, StoreError> ModelContext::save()
{
    assertOnOwnThread();
    const auto changed = changedEntries();
    if (inserted.empty() && removed.empty() && changed.empty())
        return {};
    // Held from before followHome until after the commit, so the history cannot move between
    // choosing the store and writing to it.
    std::lock_guard writing(home->writing);
    if (auto followed = followHome(); !followed) {
        unsavedChanges = changed;
        return followed;
    }
    // IMMEDIATE asks for the write lock at once, so a store locked elsewhere fails here and not
    // after some rows are written.
    if (auto begun = execute(QStringLiteral("BEGIN IMMEDIATE")); !begun) {
        unsavedChanges = changed;
        return begun;
    }
    auto written = writePending(changed);
    if (written)
        written = execute(QStringLiteral("COMMIT"));
    if (!written) {
        (void)execute(QStringLiteral("ROLLBACK"));
        // Kept alive so the changes are still there for the next save, whoever drops the entries.
        unsavedChanges = changed;
        return written;
    }

    // These entries were inserted complete, so their payloads are not marked as deferred.
    for (const auto& entry : inserted)
        registered.insert(idKey(entry->id), {entry, entry->capturedAt, entry->pinned, false});
    for (const auto& entry : changed) {
        auto& record = registered[idKey(entry->id)];
        record.savedCapturedAt = entry->capturedAt;
        record.savedPinned = entry->pinned;
    }
    // Comes after the edits, because an entry both edited and removed would otherwise be put back
    // into the registry by the loop above.
    for (const auto& entry : removed)
        registered.remove(idKey(entry->id));
    if (storedEntries) {
        const auto removedSet = pendingRemovals();
        std::erase_if(*storedEntries, [&](const auto& entry) { return removedSet.contains(entry.get()); });
        // In a newest-first list a new entry goes behind those of the same time: with 30, 20, 10,
        // a new 20 lands between the old 20 and 10.
        for (const auto& entry : inserted)
            storedEntries->insert(std::ranges::upper_bound(*storedEntries, entry->capturedAt, std::greater {}, &ClipboardEntry::capturedAt), entry);
    }
    inserted.clear();
    removed.clear();
    unsavedChanges.clear();
    // Clears records whose entries nobody holds any more, or the registry would grow with every
    // entry ever read.
    registered.removeIf([](const auto& record) { return record.value().entry.expired(); });
    return {};
}

bool ModelContext::isReadOnly() const
{
    // Asks the connection, not the flags it was opened with. SQLite answers 1 for read-only, 0 for
    // writable and -1 for an unknown database name.
    return sqlite3_db_readonly(database, "main") == 1;
}

std::optional<ClipboardStoreProblem> ModelContext::storeProblem() const
{
    std::lock_guard lock(home->mutex);
    return home->problem;
}

// Records why the history cannot reach its file, or with no value that it can again. Only the
// reason is compared, so a new detail text for the same reason is neither stored nor announced.
void ModelContext::reportStoreProblem(const std::optional<ClipboardStoreProblem>& problem)
{
    {
        std::lock_guard lock(home->mutex);
        // Another failure for the same reason tells the user nothing new.
        if (home->problem.has_value() == problem.has_value() && (!problem || home->problem->reason == problem->reason))
            return;
        home->problem = problem;
    }
    if (problem) {
        AppLog::persistence().error("Clipboard history cannot be written (%{public}s); copies are kept in memory until it can: %{public}s",
            {QString::fromLatin1(reasonName(problem->reason)), problem->detail});
    } else {
        AppLog::persistence().info("Clipboard history is written to its file again");
    }
    // The lock has been released by now, since an observer that calls storeProblem would otherwise
    // wait for it for ever.
    problemObservers.notify();
}

bool ModelContext::isStandIn() const
{
    std::lock_guard lock(home->mutex);
    // Set by standInFor and cleared by moveIntoStoreFile, for all connections at once.
    return home->storeFile.has_value();
}

// Merges the history in memory into the store file and then points every connection to it. Until
// the last block the Home is unchanged, so any failure leaves the history in memory and the move
// can be tried again. A history that stands in for no file succeeds without doing anything.
std::expected<void, StoreError> ModelContext::moveIntoStoreFile()
{
    assertOnOwnThread();
    // Saves of all connections to this history wait until the move is over. For the same reason
    // this method must not call its own save, which would take this lock again.
    std::lock_guard writing(home->writing);
    QString storeFile;
    QSet<QByteArray> readFromFile;
    {
        std::lock_guard lock(home->mutex);
        if (!home->storeFile)
            return {};
        storeFile = *home->storeFile;
        readFromFile = home->readFromFile;
    }
    if (auto followed = followHome(); !followed)
        return followed;
    // This context has a Home of its own, so its save below takes a different writing lock.
    auto opened = open(storeFile);
    if (!opened)
        return std::unexpected(opened.error());
    ModelContext& file = **opened;
    if (file.isReadOnly()) {
        const QString message = QStringLiteral("The clipboard store “%1” is read-only.").arg(storeFile);
        return std::unexpected(StoreError {message, message, SQLITE_READONLY});
    }
    // What this connection has pending is saved after the move, into the file.
    auto kept = readStored({}, false);
    if (!kept)
        return std::unexpected(kept.error());
    // Payloads can stay in the file, as only times and pins of stored entries are changed here.
    auto stored = file.fetch({.defersLargePayloads = true});
    if (!stored)
        return std::unexpected(stored.error());
    QHash<QByteArray, std::shared_ptr<ClipboardEntry>> storedByID;
    QHash<QString, std::shared_ptr<ClipboardEntry>> storedByHash;
    for (const auto& entry : *stored) {
        storedByID.insert(idKey(entry->id), entry);
        storedByHash.insert(entry->payloadHash, entry);
    }
    QSet<QByteArray> keptIDs;
    for (const auto& entry : *kept) {
        const QByteArray key = idKey(entry->id);
        keptIDs.insert(key);
        // Same id on both sides: the state in memory is the later one and replaces time and pin.
        if (const auto same = storedByID.value(key)) {
            same->capturedAt = entry->capturedAt;
            same->pinned = entry->pinned;
        } else if (const auto copied = storedByHash.value(entry->payloadHash)) {
            // Copied again meanwhile, or written by someone else: one entry per content.
            copied->capturedAt = std::max(copied->capturedAt, entry->capturedAt);
            copied->pinned = copied->pinned || entry->pinned;
        } else {
            // The entry belongs to this context, so the file's context gets an object of its own.
            file.insert(copyOf(*entry));
        }
    }
    // An entry that came from the file and is missing in memory was deleted there. If A and B were
    // read, C was added to the file since and only B is left in memory, A is removed and C stays.
    for (const QByteArray& key : readFromFile)
        if (const auto gone = storedByID.value(key); gone && !keptIDs.contains(key))
            file.remove(gone);
    if (auto saved = file.save(); !saved)
        return saved;
    std::lock_guard lock(home->mutex);
    home->location = storeFile;
    home->isInMemory = false;
    home->storeFile.reset();
    home->readFromFile.clear();
    // Every connection, this one included, now has an older generation and opens the file at its
    // next fetch or save.
    ++home->generation;
    return {};
}

// Applies a commit made through another connection to the entries held here, so the history need
// not be read again. Removals come first, then new times, then insertions.
void ModelContext::takeIn(const ClipboardCommit& commit)
{
    assertOnOwnThread();
    for (const QUuid& id : commit.removed) {
        const auto found = registered.constFind(idKey(id));
        // The entry is taken from the registry before its record goes, because the kept list is
        // searched by object.
        const auto gone = found == registered.constEnd() ? nullptr : found->entry.lock();
        registered.remove(idKey(id));
        if (gone && storedEntries)
            std::erase(*storedEntries, gone);
    }
    for (const auto& [id, capturedAt] : commit.moved) {
        auto found = registered.find(idKey(id));
        if (found == registered.end())
            continue;
        if (auto alive = found->entry.lock()) {
            alive->capturedAt = capturedAt;
            // The saved time moves too, or the next save here would take the other connection's
            // change for its own and write it again.
            found->savedCapturedAt = capturedAt;
        }
    }
    for (const auto& entry : commit.inserted) {
        const QByteArray key = idKey(entry->id);
        // A read since the commit has already brought it in.
        if (const auto found = registered.constFind(key); found != registered.constEnd() && !found->entry.expired())
            continue;
        // Marked as deferred, so loadPayloads fetches the payloads from the store when they are
        // needed.
        registered.insert(key, {entry, entry->capturedAt, entry->pinned, true});
        if (storedEntries)
            storedEntries->insert(std::ranges::upper_bound(*storedEntries, entry->capturedAt, std::greater {}, &ClipboardEntry::capturedAt), entry);
    }
    // The commit moved the store's version; the history kept here is that version now. After a
    // failed write it is not: the next fetch reads the store again.
    if (!commit.isComplete) {
        storedEntries.reset();
    } else if (storedEntries) {
        // The other connection's commit has changed data_version. Taking the new number keeps the
        // updated list in use; without one, the list is dropped and read again.
        if (const auto version = dataVersion())
            storedDataVersion = *version;
        else
            storedEntries.reset();
    }
    if (!commit.inserted.empty() || !commit.moved.empty() || !commit.removed.empty() || !commit.isComplete)
        takenInObservers.notify();
}

// Runs inside the transaction that save has begun and stops at the first failing stage, leaving
// the rollback to save.
std::expected<void, StoreError> ModelContext::writePending(const std::vector<std::shared_ptr<ClipboardEntry>>& changed)
{
    const QString insertion = QStringLiteral("INSERT INTO ClipboardEntry (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                                  .arg(columns.arg(QStringLiteral("imagePayload, filePathsJSON")));
    // Parameters count from 1, so each is one higher than the column number of the same field in
    // materialize.
    auto written = executeForEach(insertion, inserted, [](sqlite3_stmt* statement, const ClipboardEntry& entry) {
        bindText(statement, 1, ClipboardEntry::idText(entry.id));
        sqlite3_bind_double(statement, 2, storedTime(entry.capturedAt));
        bindOptionalText(statement, 3, entry.sourceBundleID);
        bindText(statement, 4, entry.kindRaw);
        bindOptionalText(statement, 5, entry.textPayload);
        bindOptionalBytes(statement, 6, entry.imagePayload);
        bindOptionalBytes(statement, 7, entry.filePathsJSON);
        sqlite3_bind_int(statement, 8, entry.pinned ? 1 : 0);
        bindText(statement, 9, entry.payloadHash);
    });
    if (written) {
        // A row that another connection has deleted meanwhile matches nothing, and SQLite still
        // reports success; the edit is dropped without failing the save.
        written = executeForEach(QStringLiteral("UPDATE ClipboardEntry SET capturedAt = ?, pinned = ? WHERE id = ?"), changed,
            [](sqlite3_stmt* statement, const ClipboardEntry& entry) {
                sqlite3_bind_double(statement, 1, storedTime(entry.capturedAt));
                sqlite3_bind_int(statement, 2, entry.pinned ? 1 : 0);
                bindText(statement, 3, ClipboardEntry::idText(entry.id));
            });
    }
    if (written) {
        // Last, so an entry that was edited and removed is first updated and then deleted.
        written = executeForEach(QStringLiteral("DELETE FROM ClipboardEntry WHERE id = ?"), removed,
            [](sqlite3_stmt* statement, const ClipboardEntry& entry) { bindText(statement, 1, ClipboardEntry::idText(entry.id)); });
    }
    return written;
}

std::expected<void, StoreError> ModelContext::executeForEach(const QString& sql, const std::vector<std::shared_ptr<ClipboardEntry>>& entries,
    const std::function<void(sqlite3_stmt*, const ClipboardEntry&)>& bind)
{
    auto prepared = statement(sql);
    if (!prepared)
        return std::unexpected(prepared.error());
    for (const auto& entry : entries) {
        // Made anew for each entry, because SQLite refuses to bind values to a statement that has
        // been stepped and not reset.
        StatementUse use(*prepared);
        bind(*prepared, *entry);
        if (sqlite3_step(*prepared) != SQLITE_DONE)
            return std::unexpected(lastError());
    }
    return {};
}

} // namespace lumenfly
