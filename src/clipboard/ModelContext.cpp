#include "clipboard/ModelContext.h"

#include "runtime/Date.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <ranges>

namespace lumenfly {

namespace {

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

const QByteArray sqliteHeader("SQLite format 3", 16);

const QString columns = QStringLiteral("id, capturedAt, sourceBundleID, kindRaw, textPayload, %1, pinned, payloadHash");

// The stored form of an id, which is also the key of the registry.
QByteArray idKey(const QUuid& id)
{
    return id.toByteArray(QUuid::WithoutBraces).toUpper();
}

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
    if (bytes)
        sqlite3_bind_blob64(statement, index, bytes->constData(), static_cast<sqlite3_uint64>(bytes->size()), SQLITE_TRANSIENT);
    else
        sqlite3_bind_null(statement, index);
}

std::optional<QString> columnText(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

std::optional<QByteArray> columnBytes(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return QByteArray(bytes, sqlite3_column_bytes(statement, column));
}

bool matches(const ClipboardEntry& entry, const ClipboardFetch& descriptor)
{
    return (!descriptor.payloadHash || entry.payloadHash == *descriptor.payloadHash)
        && (!descriptor.pinned || entry.pinned == *descriptor.pinned) && (!descriptor.id || entry.id == *descriptor.id);
}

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
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* statement;
};

} // namespace

bool ModelContext::Registered::isChanged(const ClipboardEntry& current) const
{
    return current.capturedAt != savedCapturedAt || current.pinned != savedPinned;
}

ModelContext::ModelContext(sqlite3* database, QString location, bool isInMemory)
    : database(database)
    , location(std::move(location))
    , isInMemory(isInMemory)
    , ownThread(QThread::currentThread())
{
}

void ModelContext::assertOnOwnThread() const
{
    // A context whose thread has ended may be finished by whoever outlives it.
    Q_ASSERT(QThread::currentThread() == ownThread || !ownThread->isRunning());
}

ModelContext::~ModelContext()
{
    for (auto* statement : std::as_const(statements))
        sqlite3_finalize(statement);
    sqlite3_close_v2(database);
}

std::expected<std::shared_ptr<ModelContext>, StoreError> ModelContext::open(const QString& path)
{
    // SQLite would discard the "-wal" and "-shm" files of a file that is no database on its way
    // out; refused here, they stay for whoever moves the damaged store aside.
    QFile file(path);
    if (file.exists() && file.size() > 0) {
        if (!file.open(QIODevice::ReadOnly) || file.read(sqliteHeader.size()) != sqliteHeader) {
            const QString message = QStringLiteral("The file “%1” is not a clipboard store.").arg(path);
            return std::unexpected(StoreError {message, message});
        }
    }
    return openAt(path, false);
}

std::expected<std::shared_ptr<ModelContext>, StoreError> ModelContext::openInMemory()
{
    // Named and in a shared cache, so another connection of this process reaches the same store;
    // it lasts as long as one connection to it is open.
    static std::atomic<int> stores = 0;
    return openAt(QStringLiteral("file:clipboard-%1-%2?mode=memory&cache=shared").arg(QCoreApplication::applicationPid()).arg(++stores), true);
}

ModelContext::ConnectionOpener ModelContext::connectionOpener() const
{
    return [location = location, isInMemory = isInMemory] { return isInMemory ? openAt(location, true) : open(location); };
}

std::expected<std::shared_ptr<ModelContext>, StoreError> ModelContext::openAt(const QString& location, bool isInMemory)
{
    sqlite3* handle = nullptr;
    const int opened = sqlite3_open_v2(location.toUtf8().constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
    // The context owns the handle from here, so every failure below closes it.
    std::shared_ptr<ModelContext> context(new ModelContext(handle, location, isInMemory));
    if (opened != SQLITE_OK)
        return std::unexpected(context->lastError());
    sqlite3_extended_result_codes(handle, 1);
    if (isInMemory) {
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
        for (const auto* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA cache_size = -16384"})
            if (auto done = context->execute(QString::fromLatin1(pragma)); !done)
                return std::unexpected(done.error());
    }
    if (auto prepared = context->prepareSchema(); !prepared)
        return std::unexpected(prepared.error());
    return context;
}

std::expected<void, StoreError> ModelContext::prepareSchema()
{
    auto tables = statement(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!tables)
        return std::unexpected(tables.error());
    std::int64_t tableCount = 0;
    {
        StatementUse use(*tables);
        if (sqlite3_step(*tables) != SQLITE_ROW)
            return std::unexpected(lastError());
        tableCount = sqlite3_column_int64(*tables, 0);
    }
    if (tableCount == 0) {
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
                const auto error = lastError();
                (void)execute(QStringLiteral("ROLLBACK"));
                return std::unexpected(error);
            }
        }
        return execute(QStringLiteral("COMMIT"));
    }

    const StoreError incompatible {QStringLiteral("The clipboard store was written with another schema."),
        QStringLiteral("The clipboard store was written with another schema (expected %1).").arg(QString::fromLatin1(schemaVersion))};
    auto version = statement(QStringLiteral("SELECT value FROM Metadata WHERE key = 'schemaVersion'"));
    if (!version)
        return std::unexpected(incompatible);
    {
        StatementUse use(*version);
        if (sqlite3_step(*version) != SQLITE_ROW || columnText(*version, 0) != QString::fromLatin1(schemaVersion))
            return std::unexpected(incompatible);
    }
    if (!statement(QStringLiteral("SELECT %1 FROM ClipboardEntry LIMIT 0").arg(columns.arg(QStringLiteral("imagePayload, filePathsJSON")))))
        return std::unexpected(incompatible);
    return {};
}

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

StoreError ModelContext::lastError() const
{
    const int code = sqlite3_extended_errcode(database);
    const QString message = database ? QString::fromUtf8(sqlite3_errmsg(database)) : QString::fromUtf8(sqlite3_errstr(code));
    return {message, QStringLiteral("SQLite error %1 (%2): %3").arg(code).arg(QString::fromUtf8(sqlite3_errstr(code)), message)};
}

std::shared_ptr<ClipboardEntry> ModelContext::materialize(sqlite3_stmt* row, bool defersPayloads)
{
    // Looked up in place: a row whose entry is alive costs no allocation here.
    const auto* idBytes = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
    const QByteArray key = QByteArray::fromRawData(idBytes, sqlite3_column_bytes(row, 0));
    auto found = registered.find(key);
    if (found != registered.end()) {
        if (auto alive = found->entry.lock()) {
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
    registered.insert(QByteArray(key.constData(), key.size()), {entry, entry->capturedAt, entry->pinned, defersPayloads});
    return entry;
}

std::expected<std::vector<std::shared_ptr<ClipboardEntry>>, StoreError> ModelContext::fetch(const ClipboardFetch& descriptor)
{
    // With changes pending, the conditions, the order and the limit are applied again below to
    // what the context holds, so the answer is the same as after a save.
    const bool isPending = hasChanges();
    std::vector<std::shared_ptr<ClipboardEntry>> result;
    if (asksForWholeHistory(descriptor) && descriptor.defersLargePayloads && holdsEveryStoredEntry()) {
        result = storedEntriesNewestFirst();
        if (descriptor.order == ClipboardFetch::Order::oldestFirst)
            std::ranges::reverse(result);
    } else {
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
    for (const auto& changed : changedEntries())
        if (std::ranges::find(result, changed) == result.end() && !isRemoved(changed))
            result.push_back(changed);
    std::erase_if(result, [&](const std::shared_ptr<ClipboardEntry>& entry) { return !matches(*entry, descriptor); });
    if (descriptor.order == ClipboardFetch::Order::newestFirst)
        std::ranges::stable_sort(result, std::greater {}, &ClipboardEntry::capturedAt);
    else if (descriptor.order == ClipboardFetch::Order::oldestFirst)
        std::ranges::stable_sort(result, std::less {}, &ClipboardEntry::capturedAt);
    if (descriptor.limit)
        result.resize(std::min(result.size(), static_cast<std::size_t>(std::max<std::int64_t>(*descriptor.limit, 0))));
    return result;
}

std::expected<std::vector<std::shared_ptr<ClipboardEntry>>, StoreError> ModelContext::readStored(const ClipboardFetch& descriptor, bool isPending)
{
    QStringList conditions;
    if (descriptor.payloadHash)
        conditions.append(QStringLiteral("payloadHash = :hash"));
    if (descriptor.pinned)
        conditions.append(QStringLiteral("pinned = :pinned"));
    if (descriptor.id)
        conditions.append(QStringLiteral("id = :id"));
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
    if (descriptor.limit && !isPending)
        sqlite3_bind_int64(*prepared, sqlite3_bind_parameter_index(*prepared, ":limit"), std::max<std::int64_t>(*descriptor.limit, 0));

    std::vector<std::shared_ptr<ClipboardEntry>> result;
    int step = sqlite3_step(*prepared);
    for (; step == SQLITE_ROW; step = sqlite3_step(*prepared))
        result.push_back(materialize(*prepared, descriptor.defersLargePayloads));
    if (step != SQLITE_DONE)
        return std::unexpected(lastError());
    if (asksForWholeHistory(descriptor) && version) {
        storedEntries = result;
        storedDataVersion = *version;
    }
    return result;
}

bool ModelContext::holdsEveryStoredEntry()
{
    if (storedEntries && dataVersion() != storedDataVersion)
        storedEntries.reset();
    return storedEntries.has_value();
}

const std::vector<std::shared_ptr<ClipboardEntry>>& ModelContext::storedEntriesNewestFirst()
{
    // Captures keep the list in order; only an entry captured again moves.
    if (!std::ranges::is_sorted(*storedEntries, std::greater {}, &ClipboardEntry::capturedAt))
        std::ranges::stable_sort(*storedEntries, std::greater {}, &ClipboardEntry::capturedAt);
    return *storedEntries;
}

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

std::expected<std::int64_t, StoreError> ModelContext::fetchCount(const ClipboardFetch& descriptor)
{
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
    if (const auto pending = std::ranges::find(inserted, entry); pending != inserted.end()) {
        inserted.erase(pending);
        return;
    }
    if (std::ranges::find(removed, entry) == removed.end())
        removed.push_back(entry);
}

std::expected<void, StoreError> ModelContext::loadPayloads(ClipboardEntry& entry)
{
    auto found = registered.find(idKey(entry.id));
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
    found->defersPayloads = false;
    return {};
}

QSet<const ClipboardEntry*> ModelContext::pendingRemovals() const
{
    QSet<const ClipboardEntry*> result;
    for (const auto& entry : removed)
        result.insert(entry.get());
    return result;
}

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

std::expected<void, StoreError> ModelContext::save()
{
    assertOnOwnThread();
    const auto changed = changedEntries();
    if (inserted.empty() && removed.empty() && changed.empty())
        return {};
    if (auto begun = execute(QStringLiteral("BEGIN IMMEDIATE")); !begun)
        return begun;
    auto written = writePending(changed);
    if (written)
        written = execute(QStringLiteral("COMMIT"));
    if (!written) {
        (void)execute(QStringLiteral("ROLLBACK"));
        // Kept alive so the changes are still there for the next save, whoever drops the entries.
        unsavedChanges = changed;
        return written;
    }

    for (const auto& entry : inserted)
        registered.insert(idKey(entry->id), {entry, entry->capturedAt, entry->pinned, false});
    for (const auto& entry : changed) {
        auto& record = registered[idKey(entry->id)];
        record.savedCapturedAt = entry->capturedAt;
        record.savedPinned = entry->pinned;
    }
    for (const auto& entry : removed)
        registered.remove(idKey(entry->id));
    if (storedEntries) {
        const auto removedSet = pendingRemovals();
        std::erase_if(*storedEntries, [&](const auto& entry) { return removedSet.contains(entry.get()); });
        for (const auto& entry : inserted)
            storedEntries->insert(std::ranges::upper_bound(*storedEntries, entry->capturedAt, std::greater {}, &ClipboardEntry::capturedAt), entry);
    }
    inserted.clear();
    removed.clear();
    unsavedChanges.clear();
    registered.removeIf([](const auto& record) { return record.value().entry.expired(); });
    return {};
}

void ModelContext::takeIn(const ClipboardCommit& commit)
{
    assertOnOwnThread();
    for (const QUuid& id : commit.removed) {
        const auto found = registered.constFind(idKey(id));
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
            found->savedCapturedAt = capturedAt;
        }
    }
    for (const auto& entry : commit.inserted) {
        const QByteArray key = idKey(entry->id);
        // A read since the commit has already brought it in.
        if (const auto found = registered.constFind(key); found != registered.constEnd() && !found->entry.expired())
            continue;
        registered.insert(key, {entry, entry->capturedAt, entry->pinned, true});
        if (storedEntries)
            storedEntries->insert(std::ranges::upper_bound(*storedEntries, entry->capturedAt, std::greater {}, &ClipboardEntry::capturedAt), entry);
    }
    // The commit moved the store's version; the history kept here is that version now. After a
    // failed write it is not: the next fetch reads the store again.
    if (!commit.isComplete) {
        storedEntries.reset();
    } else if (storedEntries) {
        if (const auto version = dataVersion())
            storedDataVersion = *version;
        else
            storedEntries.reset();
    }
    if (!commit.inserted.empty() || !commit.moved.empty() || !commit.removed.empty() || !commit.isComplete)
        takenInObservers.notify();
}

std::expected<void, StoreError> ModelContext::writePending(const std::vector<std::shared_ptr<ClipboardEntry>>& changed)
{
    const QString insertion = QStringLiteral("INSERT INTO ClipboardEntry (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                                  .arg(columns.arg(QStringLiteral("imagePayload, filePathsJSON")));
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
        written = executeForEach(QStringLiteral("UPDATE ClipboardEntry SET capturedAt = ?, pinned = ? WHERE id = ?"), changed,
            [](sqlite3_stmt* statement, const ClipboardEntry& entry) {
                sqlite3_bind_double(statement, 1, storedTime(entry.capturedAt));
                sqlite3_bind_int(statement, 2, entry.pinned ? 1 : 0);
                bindText(statement, 3, ClipboardEntry::idText(entry.id));
            });
    }
    if (written) {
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
        StatementUse use(*prepared);
        bind(*prepared, *entry);
        if (sqlite3_step(*prepared) != SQLITE_DONE)
            return std::unexpected(lastError());
    }
    return {};
}

} // namespace lumenfly
