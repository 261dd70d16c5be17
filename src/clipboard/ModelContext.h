#pragma once

#include "clipboard/ClipboardEntry.h"
#include "runtime/Subscription.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class QThread;

namespace lumenfly {

// Why the clipboard store could not do what it was asked.
struct StoreError {
    QString localizedDescription;
    // The localized description with the engine's error code.
    QString description;
};

// Which entries a fetch answers; every condition that is set must hold.
struct ClipboardFetch {
    enum class Order { unsorted, newestFirst, oldestFirst };

    std::optional<QString> payloadHash {};
    std::optional<bool> pinned {};
    std::optional<QUuid> id {};
    Order order = Order::unsorted;
    std::optional<std::int64_t> limit {};
    // Image and file payloads stay unread until loadPayloads: tiles and pruning never need them.
    bool defersLargePayloads = false;
};

// What another connection to the same store committed, told to a context that holds entries of
// its own so it can take the commit in without reading the store again.
struct ClipboardCommit {
    // Objects for the receiving context alone, their image and file payloads left to loadPayloads.
    std::vector<std::shared_ptr<ClipboardEntry>> inserted;
    std::vector<std::pair<QUuid, WallTime>> moved;
    std::vector<QUuid> removed;
    // False when a write failed: what was written is then only known by reading the store.
    bool isComplete = true;
};

// The clipboard history's store and one context on it: an SQLite database (in WAL mode on disk)
// holding one table of entries. Inserts, deletions and changes to an entry's `capturedAt` and
// `pinned` stay pending until save(); fetches see them. One object per stored entry is alive at a
// time, so entries fetched twice are the same object. After the first fetch of the whole history
// the context keeps every stored entry and answers later such fetches from memory, until another
// connection writes to the file. A context is used on the thread that opened it; another thread
// opens a connection of its own.
class ModelContext {
public:
    static constexpr const char* schemaVersion = "1.0.0";

    // Creates the file with the schema when it is new; fails for a file that is not a store of
    // this schema.
    static std::expected<std::shared_ptr<ModelContext>, StoreError> open(const QString& path);
    static std::expected<std::shared_ptr<ModelContext>, StoreError> openInMemory();
    ~ModelContext();
    ModelContext(const ModelContext&) = delete;
    ModelContext& operator=(const ModelContext&) = delete;

    using ConnectionOpener = std::function<std::expected<std::shared_ptr<ModelContext>, StoreError>()>;
    // Opens another connection to the same store, for the thread that calls it; it needs no
    // context alive, though a store in memory lasts only while one connection to it is open.
    ConnectionOpener connectionOpener() const;

    std::expected<std::vector<std::shared_ptr<ClipboardEntry>>, StoreError> fetch(const ClipboardFetch& descriptor = {});
    std::expected<std::int64_t, StoreError> fetchCount(const ClipboardFetch& descriptor = {});
    void insert(std::shared_ptr<ClipboardEntry> entry);
    void remove(const std::shared_ptr<ClipboardEntry>& entry);
    // Reads the payloads a fetch deferred; does nothing for an entry that has them.
    std::expected<void, StoreError> loadPayloads(ClipboardEntry& entry);

    bool hasChanges() const;
    // Writes every pending change in one transaction. On failure nothing is written and the
    // changes stay pending.
    std::expected<void, StoreError> save();
    // Takes in what another connection committed: entries alive here move, go or join, and the
    // whole history kept in memory stays in use.
    void takeIn(const ClipboardCommit& commit);
    // Told after every commit taken in that changed something, on the context's thread.
    [[nodiscard]] Subscription observeTakenIn(std::function<void()> onTakenIn) { return takenInObservers.add(std::move(onTakenIn)); }

private:
    struct Registered {
        std::weak_ptr<ClipboardEntry> entry;
        WallTime savedCapturedAt;
        bool savedPinned = false;
        bool defersPayloads = false;

        bool isChanged(const ClipboardEntry& current) const;
    };

    ModelContext(sqlite3* database, QString location, bool isInMemory);
    static std::expected<std::shared_ptr<ModelContext>, StoreError> openAt(const QString& location, bool isInMemory);
    void assertOnOwnThread() const;
    std::expected<void, StoreError> prepareSchema();
    std::expected<std::vector<std::shared_ptr<ClipboardEntry>>, StoreError> readStored(const ClipboardFetch& descriptor, bool isPending);
    bool holdsEveryStoredEntry();
    const std::vector<std::shared_ptr<ClipboardEntry>>& storedEntriesNewestFirst();
    // Changes only when another connection commits.
    std::optional<std::int64_t> dataVersion();
    std::expected<sqlite3_stmt*, StoreError> statement(const QString& sql);
    std::expected<void, StoreError> execute(const QString& sql);
    StoreError lastError() const;
    std::shared_ptr<ClipboardEntry> materialize(sqlite3_stmt* row, bool defersPayloads);
    std::vector<std::shared_ptr<ClipboardEntry>> changedEntries() const;
    // Looked up once per entry of a whole history, so a set rather than the list.
    QSet<const ClipboardEntry*> pendingRemovals() const;
    std::expected<void, StoreError> writePending(const std::vector<std::shared_ptr<ClipboardEntry>>& changed);
    // Runs the statement once per entry, with the entry's values bound.
    std::expected<void, StoreError> executeForEach(const QString& sql, const std::vector<std::shared_ptr<ClipboardEntry>>& entries,
        const std::function<void(sqlite3_stmt*, const ClipboardEntry&)>& bind);

    sqlite3* database;
    const QString location;
    const bool isInMemory;
    QThread* const ownThread;
    QHash<QString, sqlite3_stmt*> statements;
    QHash<QByteArray, Registered> registered;
    std::vector<std::shared_ptr<ClipboardEntry>> inserted;
    std::vector<std::shared_ptr<ClipboardEntry>> removed;
    std::vector<std::shared_ptr<ClipboardEntry>> unsavedChanges;
    // Every stored entry, as of storedDataVersion; none until a fetch read the whole history.
    std::optional<std::vector<std::shared_ptr<ClipboardEntry>>> storedEntries;
    std::int64_t storedDataVersion = 0;
    SubscriberList<> takenInObservers;
};

} // namespace lumenfly
