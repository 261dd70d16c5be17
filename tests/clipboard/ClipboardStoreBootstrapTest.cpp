/*
 * Checks how opening the clipboard history ends when the store is healthy, out of reach or
 * damaged. ClipboardStoreBootstrap can be given two openers, one for the disk and one for memory,
 * which lets the tests count attempts or return chosen errors. A healthy store opens as it is; one
 * that cannot be used stays in place while a context in memory stands in and carries the problem;
 * a damaged one is moved aside and an empty store takes its place. The tests of trouble mostly
 * write three entries with makeStore, disturb the files, run the bootstrap and look at both the
 * context and the folder.
 */
#include "ClipboardFixtures.h"
#include "StoreLockHolder.h"

#include "clipboard/ClipboardStore.h"
#include "clipboard/ClipboardStoreBootstrap.h"
#include "support/FixtureFiles.h"
#include "support/NotRegularFiles.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>
#include <sys/stat.h>

#include <optional>

namespace lumenfly {
namespace {

using Reason = ClipboardStoreProblem::Reason;
using test::readFile;
using test::StoreFolder;
using test::StoreLockHolder;
using test::writeFile;

// The sink is searched by the format and not by the finished message, so the placeholders stay
// unfilled and the text must match the logged format to the letter.
const QString cannotBeWritten = QStringLiteral("Clipboard history cannot be written (%{public}s); copies are kept in memory until it can: %{public}s");
// Newest first: makeStore gives "one", "two" and "three" the minutes 0, 1 and 2.
const QStringList storedTexts {"three", "two", "one"};

// A store of three entries, closed as the application leaves it: its last writes still in the -wal.
void makeStore(const StoreFolder& folder)
{
    auto context = ClipboardStore::makeModelContainer(folder.paths());
    ASSERT_TRUE(context);
    for (int minute = 0; const char* text : {"one", "two", "three"})
        (*context)->insert(test::textEntry(QString::fromLatin1(text), minute++));
    ASSERT_TRUE((*context)->save());
}

// An entry without text adds an empty string, so the list keeps one item for each entry and a lost
// text shows in the comparison.
QStringList textsOf(const std::vector<std::shared_ptr<ClipboardEntry>>& entries)
{
    QStringList texts;
    for (const auto& entry : entries)
        texts.append(entry->textPayload.value_or(QString()));
    return texts;
}

// A failed fetch gives a list with a telling item in it, which cannot be mistaken for an empty
// history.
QStringList newestFirst(ModelContext& context)
{
    auto entries = context.fetch({.order = ClipboardFetch::Order::newestFirst});
    return entries ? textsOf(*entries) : QStringList {QStringLiteral("fetch failed")};
}

void execute(const QString& path, const char* sql)
{
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &handle), SQLITE_OK);
    // SQLite normally copies the -wal into the main file when the last connection closes, and then
    // deletes it. With this switch the change stays in the journal, so the files keep the shape
    // makeStore gave them.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    EXPECT_EQ(sqlite3_exec(handle, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(handle);
    sqlite3_close(handle);
}

// Every file the application moved aside, by name.
QStringList damagedCopies(const StoreFolder& folder)
{
    // QDir::System also lists what is neither a regular file nor a folder, such as a pipe, so a
    // special file moved aside would be noticed. Sorting by name puts the main file before its
    // "-wal" and "-shm", and the damage test takes the first item as the main copy.
    return QDir(QFileInfo(folder.storePath()).path()).entryList({QStringLiteral("Database.store.damaged*")}, QDir::Files | QDir::System, QDir::Name);
}

TEST(ClipboardStoreBootstrapTest, HealthyOrNewStoreOpensWithOneAttemptAndTouchesNothing)
{
    StoreFolder folder;
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);
    int opened = 0;
    // Wraps the real opener to count the attempts: a second try on a healthy store would raise the
    // count by two.
    const auto counting = [&] {
        ++opened;
        return ClipboardStore::makeModelContainer(folder.paths());
    };
    {
        auto context = ClipboardStoreBootstrap(folder.paths(), counting, ClipboardStore::makeInMemoryModelContainer).bootstrapModelContainer();
        ASSERT_TRUE(context);
        EXPECT_EQ(opened, 1);
        context->insert(test::textEntry("kept"));
        ASSERT_TRUE(context->save());
    }
    // Taken once the first context is gone, so neither its writes nor its closing can account for
    // a later difference.
    const QDateTime modified = QFileInfo(folder.storePath()).lastModified();
    auto context = ClipboardStoreBootstrap(folder.paths(), counting, ClipboardStore::makeInMemoryModelContainer).bootstrapModelContainer();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(context->fetchCount(), 1);
    EXPECT_FALSE(context->storeProblem());
    EXPECT_FALSE(context->isStandIn());
    EXPECT_EQ(QFileInfo(folder.storePath()).lastModified(), modified);
    EXPECT_TRUE(damagedCopies(folder).isEmpty());
    // Not one message may be logged, since the log would otherwise report trouble with a store
    // that has none.
    EXPECT_TRUE(sink.records().empty());
}

// Each case runs on a fresh store. The bytes of the main file and the journal are read before the
// bootstrap and compared afterwards, while the context must show the old entries where they can be
// read and accept new ones.
TEST(ClipboardStoreBootstrapTest, AStoreThatCannotBeWrittenIsLeftAsItIsAndTheHistoryLivesInMemory)
{
    using Opener = std::function<ClipboardStoreBootstrap::Opener(const StoreFolder&)>;
    const Opener readOnly = [](const StoreFolder& folder) -> ClipboardStoreBootstrap::Opener {
        // As SQLite opens a file its user may not write (root may write any, so chmod cannot show it).
        return [path = folder.storePath()] { return ModelContext::open(path, ModelContext::Access::readOnly); };
    };
    const Opener fullDisk = [](const StoreFolder&) -> ClipboardStoreBootstrap::Opener {
        // The error is returned without opening anything. The file on disk is therefore intact and
        // the bootstrap can still read the old entries from it.
        return []() -> std::expected<std::shared_ptr<ModelContext>, StoreError> {
            return std::unexpected(StoreError {QStringLiteral("database or disk is full"), QStringLiteral("SQLite error 13"), SQLITE_FULL});
        };
    };
    const Opener ioError = [](const StoreFolder&) -> ClipboardStoreBootstrap::Opener {
        return []() -> std::expected<std::shared_ptr<ModelContext>, StoreError> {
            return std::unexpected(StoreError {QStringLiteral("disk I/O error"), QStringLiteral("SQLite error 10"), SQLITE_IOERR_READ});
        };
    };
    struct KeptCase {
        const char* name;
        // Run on the closed store; nothing when null.
        const char* change;
        // Statements another process runs and holds; nothing when null.
        const char* otherProgram;
        // Built for the folder of the running case; when empty, the bootstrap uses its own
        // openers.
        Opener opener;
        Reason reason;
        // Whether the context in memory starts with the stored entries. It does not under the
        // whole-file lock, which keeps readers out as well as writers.
        bool isReadable;
    };
    // The reason follows from the failure: SQLITE_FULL gives diskFull, while a read error, which
    // has no reason of its own, gives unavailable. The schema version is kept in two places, and a
    // higher number in either one is enough to refuse the store.
    const KeptCase cases[] = {
        {"locked by another program", nullptr, StoreLockHolder::wholeFileLock, {}, Reason::locked, false},
        {"read-only", nullptr, nullptr, readOnly, Reason::readOnly, true},
        {"on a full disk", nullptr, nullptr, fullDisk, Reason::diskFull, true},
        {"of a newer schema by its user version", "PRAGMA user_version = 99", nullptr, {}, Reason::newerSchema, true},
        {"of a newer schema by its metadata", "UPDATE Metadata SET value = '99' WHERE key = 'schemaVersion'", nullptr, {}, Reason::newerSchema, true},
        {"failing to read its disk", nullptr, nullptr, ioError, Reason::unavailable, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFolder folder;
        makeStore(folder);
        if (c.change)
            execute(folder.storePath(), c.change);
        // Optional because most cases need no second program, and because the lock has to be
        // released before the store is read at the end.
        std::optional<StoreLockHolder> other;
        if (c.otherProgram) {
            other.emplace(folder.storePath(), c.otherProgram);
            ASSERT_TRUE(other->isHolding());
        }
        // Read after the case's own change and with the lock in place, so a later difference can
        // only come from the bootstrap or the context in memory.
        const QByteArray store = readFile(folder.storePath());
        const QByteArray journal = readFile(folder.storePath("-wal"));
        LogCaptureSink sink;
        ScopedLogSink scoped(sink);

        ClipboardStoreBootstrap bootstrap = c.opener ? ClipboardStoreBootstrap(folder.paths(), c.opener(folder), ClipboardStore::makeInMemoryModelContainer)
                                                     : ClipboardStoreBootstrap(folder.paths());
        auto context = bootstrap.bootstrapModelContainer();
        ASSERT_TRUE(context);
        ASSERT_TRUE(context->storeProblem());
        EXPECT_EQ(context->storeProblem()->reason, c.reason);
        EXPECT_TRUE(context->isStandIn());
        EXPECT_EQ(newestFirst(*context), c.isReadable ? storedTexts : QStringList {});
        // Captures are kept for the run.
        context->insert(test::textEntry("copied meanwhile", 10));
        EXPECT_TRUE(context->save());
        // Minute 10 is later than the stored minutes 0 to 2, so the new copy comes first whether
        // or not the old entries were read.
        EXPECT_EQ(newestFirst(*context).value(0), "copied meanwhile");
        // The user is told once; the log names no copied text.
        EXPECT_EQ(sink.withFormat(cannotBeWritten).size(), 1u);
        EXPECT_FALSE(test::logShows(sink, QStringLiteral("copied meanwhile")));

        EXPECT_EQ(readFile(folder.storePath()), store);
        EXPECT_EQ(readFile(folder.storePath("-wal")), journal);
        EXPECT_TRUE(damagedCopies(folder).isEmpty());
        // The lock must go first, or the next read would be kept out just as the bootstrap was.
        other.reset();
        // The three old entries are still there, and "copied meanwhile" is not among them: what
        // was saved in memory did not reach the file.
        EXPECT_EQ(textsOf(ModelContext::readWhatCanBeRead(folder.storePath())), storedTexts);
    }
}

TEST(ClipboardStoreBootstrapTest, ASpecialFileWhereTheStoreBelongsIsRefusedWithoutWaitingAndLeftInPlace)
{
    // The mode of the device is compared at the end, because a change of permissions made through
    // the store's path could land on the device itself.
    struct stat deviceBefore {};
    ASSERT_EQ(::stat("/dev/zero", &deviceBefore), 0);
    for (const auto& special : test::specialFileCases()) {
        // SQLite opens all three names, so a special file under any one of them must be enough to
        // refuse the store, even if the main file is sound.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            SCOPED_TRACE(std::string(special.name) + " as the store" + suffix);
            StoreFolder folder;
            makeStore(folder);
            const QString path = folder.storePath(QString::fromLatin1(suffix));
            test::makeSpecialFile(special.kind, path);
            const QFileInfo before(path);
            LogCaptureSink sink;
            ScopedLogSink scoped(sink);

            auto context = ClipboardStoreBootstrap(folder.paths()).bootstrapModelContainer();
            ASSERT_TRUE(context);
            ASSERT_TRUE(context->storeProblem());
            EXPECT_EQ(context->storeProblem()->reason, Reason::notARegularFile);
            context->insert(test::textEntry("copied meanwhile"));
            EXPECT_TRUE(context->save());
            // The three stored entries are missing here: after a refusal the old history is not
            // read at all, not even when the main file is a regular one.
            EXPECT_EQ(newestFirst(*context), QStringList {"copied meanwhile"});
            EXPECT_EQ(sink.withFormat(cannotBeWritten).size(), 1u);
            EXPECT_FALSE(sink.withFormat(QStringLiteral("Refusing to read %{public}s: %{public}s")).empty());

            const QFileInfo after(path);
            EXPECT_EQ(after.isSymLink(), before.isSymLink());
            EXPECT_FALSE(after.isFile());
            EXPECT_TRUE(damagedCopies(folder).isEmpty());
        }
    }
    struct stat deviceAfter {};
    ASSERT_EQ(::stat("/dev/zero", &deviceAfter), 0);
    EXPECT_EQ(deviceAfter.st_mode, deviceBefore.st_mode) << "a device reached through the store's name was changed";
}

// Each case damages a store, lets the bootstrap replace it, then damages the replacement and does
// it again. The moved files must hold exactly the damaged bytes, and the second round must leave
// the copies of the first alone.
TEST(ClipboardStoreBootstrapTest, OnlyProvenDamageMovesTheStoreAsideWithItsJournalUnderNamesSQLitePairs)
{
    // The 15 characters and the closing zero byte make up the 16 bytes with which an SQLite file
    // begins.
    const QByteArray header("SQLite format 3", 16);
    struct DamageCase {
        const char* name;
        std::function<void(const StoreFolder&)> damage;
        // Restores the moved copy enough to show which files SQLite opens with it.
        std::function<void(const QString&)> mend;
        // The files expected to be moved, by their ending; the main file is the empty one.
        QStringList suffixes;
    };
    const DamageCase cases[] = {
        {"not a database",
            [](const StoreFolder& folder) {
                QByteArray bytes = readFile(folder.storePath());
                // The replacement is also 16 bytes long, so the rest of the main file keeps its
                // place and the journal is not touched.
                bytes.replace(0, 16, "not a database!!");
                writeFile(folder.storePath(), bytes);
            },
            [&](const QString& copy) {
                QByteArray bytes = readFile(copy);
                bytes.replace(0, 16, header);
                writeFile(copy, bytes);
            },
            {"", "-wal", "-shm"}},
        {"failing its integrity check",
            [](const StoreFolder& folder) {
                // Everything in the main file, then its entries' pages overwritten.
                sqlite3* handle = nullptr;
                ASSERT_EQ(sqlite3_open(folder.storePath().toUtf8().constData(), &handle), SQLITE_OK);
                // The checkpoint brings the entries into the main file and the change of mode
                // removes the journal. The damage then hits the entries themselves, and the main
                // file is the only one left to move.
                ASSERT_EQ(sqlite3_exec(handle, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
                sqlite3_close(handle);
                QByteArray bytes = readFile(folder.storePath());
                ASSERT_GT(bytes.size(), 4 * 4096);
                // Overwrites bytes 8192 to 16383, the third and fourth blocks of 4096. The check
                // above makes sure they lie inside the file. The header stays whole, so it takes
                // the integrity check to find this damage.
                bytes.replace(2 * 4096, 2 * 4096, QByteArray(2 * 4096, '\x5a'));
                writeFile(folder.storePath(), bytes);
            },
            {}, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFolder folder;
        makeStore(folder);
        c.damage(folder);
        // Read after the damage and before the bootstrap: a copy must match the file as it was
        // found, not as it was when healthy.
        std::map<QString, QByteArray> original;
        for (const QString& suffix : c.suffixes)
            original[suffix] = readFile(folder.storePath(suffix));
        LogCaptureSink sink;
        ScopedLogSink scoped(sink);

        {
            auto context = ClipboardStoreBootstrap(folder.paths()).bootstrapModelContainer();
            ASSERT_TRUE(context);
            EXPECT_FALSE(context->storeProblem()) << context->storeProblem().value_or(ClipboardStoreProblem {}).detail.toStdString();
            // The replacement starts empty and on disk, with no problem recorded, so later copies
            // are kept beyond this run.
            EXPECT_EQ(context->fetchCount(), 0);
            context->insert(test::textEntry("after repair"));
            EXPECT_TRUE(context->save());
        }
        EXPECT_TRUE(sink.contains(QStringLiteral("coordinator"), LogType::error, QStringLiteral("Store failed health check; deleting and rebuilding")));
        const QStringList first = damagedCopies(folder);
        ASSERT_EQ(first.size(), c.suffixes.size()) << first.join(' ').toStdString();
        const QString base = first.front();
        // The time goes before the ending, not after it. SQLite looks for a journal by adding
        // "-wal" to the name of the main file, so "x-wal" is found beside "x", whereas a time
        // added last would part the two.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Database\\.store\\.damaged-\\d{8}T\\d{6}Z$")).match(base).hasMatch()) << base.toStdString();
        const QString basePath = QDir(QFileInfo(folder.storePath()).path()).filePath(base);
        for (const QString& suffix : c.suffixes)
            EXPECT_EQ(readFile(basePath + suffix), original[suffix]) << suffix.toStdString();
        std::map<QString, QByteArray> firstCopies;
        for (const QString& name : first)
            firstCopies[name] = readFile(QDir(QFileInfo(folder.storePath()).path()).filePath(name));

        // The new store is damaged too: the first copy stays as it was, beside the second.
        c.damage(folder);
        // This round can fall within the same second as the first and so arrive at the same time
        // in the name. The count must still double, which it would not if the new copies replaced
        // the old.
        auto context = ClipboardStoreBootstrap(folder.paths()).bootstrapModelContainer();
        ASSERT_TRUE(context);
        const QStringList both = damagedCopies(folder);
        EXPECT_EQ(both.size(), 2 * first.size()) << both.join(' ').toStdString();
        for (const auto& [name, bytes] : firstCopies)
            EXPECT_EQ(readFile(QDir(QFileInfo(folder.storePath()).path()).filePath(name)), bytes) << name.toStdString();

        if (c.mend) {
            // The history lived in the journal: SQLite finds it under the copy's name.
            c.mend(basePath);
            // With its header back the copy is a database again. The second case has no mend,
            // since the overwritten entries cannot be restored.
            EXPECT_EQ(textsOf(ModelContext::readWhatCanBeRead(basePath)), storedTexts);
        }
    }
}

TEST(ClipboardStoreBootstrapTest, AnOlderDamagedCopyStaysWhenThereIsNothingNewToMoveAside)
{
    StoreFolder folder;
    writeFile(folder.storePath(".damaged"), "older copy");
    // Called directly, with no store file written beforehand. The older copy has the plain ending
    // without a time, and it must not be cleared away to make room for a move that does not
    // happen.
    ClipboardStoreBootstrap(folder.paths()).moveStoreFilesAside();
    EXPECT_EQ(readFile(folder.storePath(".damaged")), "older copy");
}

TEST(ClipboardStoreBootstrapDeathTest, StopsWhenNotEvenMemoryWorks)
{
    // This style runs the test program anew for the dying part instead of going on in a forked
    // copy, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StoreFolder folder;
    const auto failing = []() -> std::expected<std::shared_ptr<ModelContext>, StoreError> {
        return std::unexpected(StoreError {QStringLiteral("no"), QStringLiteral("no")});
    };
    // The same failing opener serves for disk and memory, so no context is left to return and the
    // process has to end with this message.
    EXPECT_DEATH(ClipboardStoreBootstrap(folder.paths(), failing, failing).bootstrapModelContainer(), "SwiftData bootstrap fatally failed");
}

} // namespace
} // namespace lumenfly
