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
    enum class Kind {
        // The engine's own failure, told by `code`.
        engine,
        // A FIFO, socket, device or a link to one where the store's files belong: never opened.
        notARegularFile,
        // A store this version does not know: written by a newer one.
        otherSchema,
    };

    QString localizedDescription;
    // The localized description with the engine's error code.
    QString description;
    // SQLite's extended result code for an engine failure; SQLITE_NOTADB for a file that is no store.
    int code = 0;
    Kind kind = Kind::engine;

    // Only a file that is no database, or whose pages the engine found broken, is damaged;
    // a lock, a read-only file or a full disk are not.
    bool isDamage() const;
};

// Why the history cannot be written to its file. It is kept in memory meanwhile, so nothing
// copied is lost, and the file is left exactly as it is.
struct ClipboardStoreProblem {
    enum class Reason {
        // Another program holds the store's lock.
        locked,
        readOnly,
        diskFull,
        // Written by a newer version: read what can be read, write nothing.
        newerSchema,
        notARegularFile,
        // Anything else that is not damage, such as an I/O error or a folder that cannot be made.
        unavailable,
    };

    Reason reason = Reason::unavailable;
    // The engine's message, for the log.
    QString detail;

    static ClipboardStoreProblem from(const StoreError& error);
    // Whether the file may become writable while the application runs.
    bool isRetriable() const { return reason != Reason::newerSchema && reason != Reason::notARegularFile; }
    bool operator==(const ClipboardStoreProblem&) const = default;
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

    enum class Access { readWrite, readOnly };

    // Creates the file with the schema when it is new; fails for a file that is not a store of
    // this schema, and for anything but a regular file, without waiting on it. A read-only
    // connection neither creates nor changes anything.
    static std::expected<std::shared_ptr<ModelContext>, StoreError> open(const QString& path, Access access = Access::readWrite);
    static std::expected<std::shared_ptr<ModelContext>, StoreError> openInMemory();
    // Every entry of the store at `path` that can be read, payloads included; nothing is written.
    static std::vector<std::shared_ptr<ClipboardEntry>> readWhatCanBeRead(const QString& path);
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
    // Whether the connection may only read, as SQLite opens a file the user may not write.
    bool isReadOnly() const;

    // Why the history is not written to its file, if it is not; shared by every connection.
    std::optional<ClipboardStoreProblem> storeProblem() const;
    // Records a problem, or its end; a new problem is logged once. Observers are told on the
    // calling thread, so only the context the views use is told.
    void reportStoreProblem(const std::optional<ClipboardStoreProblem>& problem);
    [[nodiscard]] Subscription observeStoreProblem(std::function<void()> onChange) { return problemObservers.add(std::move(onChange)); }
    // Makes this history in memory stand in for the store file at `path`, which cannot be
    // written now: it takes in `readable`, what could be read from the file, and
    // moveIntoStoreFile() later takes the whole history to the file.
    std::expected<void, StoreError> standInFor(const QString& path, const std::vector<std::shared_ptr<ClipboardEntry>>& readable);
    // Whether the history lives in memory for a store file that could not be written.
    bool isStandIn() const;
    // Writes what the history in memory holds into the store file, in one transaction, and
    // moves every connection to the file, each at its next use. Entries the file holds that the
    // history never had are kept; those removed during the run go. Fails, changing nothing, while
    // the file still cannot be written.
    std::expected<void, StoreError> moveIntoStoreFile();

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

    // Where the connections of one store are: shared by them, so a history kept in memory can
    // move to its file while each connection follows at its next use.
    struct Home;

    ModelContext(sqlite3* database, QString location, bool isInMemory);
    static std::expected<std::shared_ptr<ModelContext>, StoreError> openAt(const QString& location, bool isInMemory, Access access = Access::readWrite);
    static std::expected<std::shared_ptr<ModelContext>, StoreError> openAtHome(const std::shared_ptr<Home>& home);
    // Reopens the connection where its home is now, when the home moved since it was opened.
    std::expected<void, StoreError> followHome();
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
    QString location;
    bool isInMemory;
    std::shared_ptr<Home> home;
    int homeGeneration = 0;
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
    SubscriberList<> problemObservers;
};

} // namespace lumenfly
