/*
 * Checks the store and its context against real SQLite files, with a few cases in memory. Entries
 * are inserted, changed or removed on the context and reach the file at save; a second context, or
 * a plain SQLite connection, then shows what was really written. The same second connection plays
 * another program that edits the rows or holds the write lock. A failed save must leave the
 * changes pending and visible, so that a later save can write them without their being made again.
 */
#include "ClipboardFixtures.h"

#include "clipboard/ClipboardStore.h"

#include <QFile>
#include <QFileInfo>

namespace lumenfly {
namespace {

using test::StoreFolder;
using test::textEntry;

TEST(ClipboardStoreTest, OpensOnDiskInWalModeCreatingItsFolder)
{
    StoreFolder folder;
    // Makes sure the folder is missing at first, so that its existence later is the work of the
    // opening.
    ASSERT_FALSE(QFileInfo::exists(folder.paths().applicationSupportFolder()));
    auto context = ClipboardStore::makeModelContainer(folder.paths());
    ASSERT_TRUE(context);
    EXPECT_EQ(ClipboardStore::databaseStoreURL(folder.paths()), folder.storePath());
    context->get()->insert(textEntry(QStringLiteral("kept")));
    ASSERT_TRUE(context->get()->save());
    // Both side files are looked for while the context is open, because SQLite may remove them
    // when the last connection closes.
    EXPECT_TRUE(QFileInfo::exists(folder.storePath("-wal")));
    EXPECT_TRUE(QFileInfo::exists(folder.storePath("-shm")));
    // Lets go of the context, and with it the connection, so the next one has to read from the
    // file.
    context->reset();

    auto reopened = ModelContext::open(folder.storePath());
    ASSERT_TRUE(reopened);
    auto all = reopened->get()->fetch();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ(all->front()->textPayload, "kept");
}

TEST(ClipboardStoreTest, FailsWhereTheFolderCannotBeMadeOrTheFileIsNoStore)
{
    StoreFolder folder;
    // A file where the folder belongs.
    QFile blocker(folder.paths().applicationSupportFolder());
    // Naming the QFile above creates nothing. Its parent folder has to exist before the blocking
    // file can be opened for writing.
    QDir().mkpath(folder.paths().dataFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(ClipboardStore::makeModelContainer(folder.paths()));

    StoreFolder other;
    QDir().mkpath(other.paths().applicationSupportFolder());
    // This is a valid database without the store's tables. Opening must fail and not add them to a
    // file that belongs to something else. The connection closes at the end of the statement, so a
    // lock cannot be the cause.
    test::OtherConnection(other.storePath()).execute("CREATE TABLE Notes (body TEXT)");
    EXPECT_FALSE(ModelContext::open(other.storePath()));

    // Memory needs no folder, which is why it can serve when the disk fails.
    EXPECT_TRUE(ClipboardStore::makeInMemoryModelContainer());
}

TEST(ClipboardStoreTest, StoresEveryFieldAndTheSchemaVersion)
{
    StoreFolder folder;
    // The half second shows that fractions of a second are stored, and it has an exact binary
    // form, so the times can be compared for equality further down.
    auto entry = std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::files, QStringLiteral("org.example.files"),
        QStringList {"/a", "/b"}, Date {800'000'123.5}.wallTime());
    entry->pinned = true;
    // Copied text reaches the store as a bound value, never as part of a statement.
    auto hostile = textEntry(QStringLiteral("'); DROP TABLE ClipboardEntry; --"));
    {
        auto context = ClipboardStore::makeModelContainer(folder.paths());
        ASSERT_TRUE(context);
        context->get()->insert(entry);
        context->get()->insert(hostile);
        ASSERT_TRUE(context->get()->save());
    }
    auto context = ModelContext::open(folder.storePath());
    ASSERT_TRUE(context);
    // Fields left out of the descriptor do not narrow the search, so this asks by id alone.
    auto found = context->get()->fetch({.id = entry->id});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    const auto& stored = *found->front();
    EXPECT_EQ(stored.id, entry->id);
    EXPECT_EQ(Date::fromWallTime(stored.capturedAt), Date {800'000'123.5});
    EXPECT_EQ(stored.sourceBundleID, entry->sourceBundleID);
    EXPECT_EQ(stored.kindRaw, "files");
    EXPECT_FALSE(stored.textPayload || stored.imagePayload);
    EXPECT_EQ(stored.filePathsJSON, entry->filePathsJSON);
    EXPECT_TRUE(stored.pinned);
    EXPECT_EQ(stored.payloadHash, entry->payloadHash);
    // Both entries are still counted, so the table outlived the text that looks like a statement.
    EXPECT_EQ(context->get()->fetchCount(), 2);
    EXPECT_EQ(context->get()->fetch({.payloadHash = hostile->payloadHash})->front()->textPayload, hostile->textPayload);

    test::OtherConnection raw(folder.storePath());
    EXPECT_TRUE(raw.execute("SELECT 1 FROM Metadata WHERE key = 'schemaVersion' AND value = '1.0.0'"));
    // The store enforces one record per id.
    EXPECT_FALSE(raw.execute("INSERT INTO ClipboardEntry SELECT * FROM ClipboardEntry"));
}

TEST(ClipboardStoreTest, AnswersTheHistorysQueriesWithOneObjectPerEntry)
{
    auto context = *ClipboardStore::makeInMemoryModelContainer();
    // The minutes 2, 0 and 1 differ from the order of insertion, so a fetch that ignored the time
    // would give the wrong order both ways.
    auto a = textEntry("a", 2);
    auto b = textEntry("b", 0, true);
    auto c = textEntry("c", 1);
    for (const auto& entry : {a, b, c})
        context->insert(entry);
    ASSERT_TRUE(context->save());

    const auto texts = [&](const ClipboardFetch& descriptor) {
        QStringList result;
        // The result is kept in a variable first, because looping over a part of a temporary would
        // leave the loop with destroyed entries.
        const auto entries = *context->fetch(descriptor);
        for (const auto& entry : entries)
            result.append(*entry->textPayload);
        return result;
    };
    EXPECT_EQ(texts({.order = ClipboardFetch::Order::newestFirst}), QStringList({"a", "c", "b"}));
    EXPECT_EQ(texts({.pinned = false, .order = ClipboardFetch::Order::oldestFirst}), QStringList({"c", "a"}));
    // The limit applies after the filter and the sorting. Entry b is the oldest of all but pinned,
    // so the one result is c.
    EXPECT_EQ(texts({.pinned = false, .order = ClipboardFetch::Order::oldestFirst, .limit = 1}), QStringList({"c"}));
    EXPECT_EQ(texts({.payloadHash = b->payloadHash}), QStringList({"b"}));
    EXPECT_EQ(texts({.id = c->id}), QStringList({"c"}));
    EXPECT_EQ(context->fetchCount({.pinned = false}), 2);
    // Compares pointers: the fetch gives back the very object that was inserted, not a second one
    // with the same content.
    EXPECT_EQ(context->fetch({.id = a->id})->front(), a);
}

// A long-lived context answers whole-history fetches from what it keeps; after every kind of
// change the answer must match what a newly opened context reads from the file.
TEST(ClipboardStoreTest, TheWholeHistoryKeptInMemoryFollowsTheFile)
{
    StoreFolder folder;
    auto context = *ClipboardStore::makeModelContainer(folder.paths());
    const auto texts = [](ModelContext& source, ClipboardFetch::Order order) {
        QStringList result;
        const auto entries = source.fetch({.order = order, .defersLargePayloads = true});
        for (const auto& entry : entries.value())
            result.append(*entry->textPayload);
        return result;
    };
    // Compares three answers with one expectation: a new context that can only know the file, and
    // the long-lived one in both orders. The new context is opened afresh at each call, so it
    // holds nothing from an earlier step.
    const auto expectMatchesTheFile = [&](const QStringList& expected) {
        auto reopened = *ModelContext::open(folder.storePath());
        EXPECT_EQ(texts(*reopened, ClipboardFetch::Order::newestFirst), expected);
        EXPECT_EQ(texts(*context, ClipboardFetch::Order::newestFirst), expected);
        QStringList reversed(expected.rbegin(), expected.rend());
        EXPECT_EQ(texts(*context, ClipboardFetch::Order::oldestFirst), reversed);
    };

    auto a = textEntry("a", 1);
    auto b = textEntry("b", 2);
    auto c = textEntry("c", 3);
    for (const auto& entry : {a, b, c})
        context->insert(entry);
    ASSERT_TRUE(context->save());
    expectMatchesTheFile({"c", "b", "a"});

    SCOPED_TRACE("insert and remove");
    // The insertion and the removal go through one save, so what is kept must take up both
    // together.
    context->insert(textEntry("d", 4));
    context->remove(b);
    ASSERT_TRUE(context->save());
    expectMatchesTheFile({"d", "c", "a"});

    SCOPED_TRACE("captured again");
    // Setting the field is enough; the context finds the change without being told. The entry
    // moves from minute 1 to minute 5, past d at minute 4.
    a->capturedAt = Date {800'000'000 + 60 * 5}.wallTime();
    // Pending: the kept history and the change together.
    EXPECT_EQ(texts(*context, ClipboardFetch::Order::newestFirst), QStringList({"a", "d", "c"}));
    ASSERT_TRUE(context->save());
    expectMatchesTheFile({"a", "d", "c"});

    SCOPED_TRACE("written by another connection");
    {
        test::OtherConnection other(folder.storePath());
        // The time 800000600 is 600 seconds, or 10 minutes, after the fixed moment, so e goes
        // ahead of a at minute 5. The context did not make this change itself and has to notice
        // that the file moved on.
        ASSERT_TRUE(other.execute("INSERT INTO ClipboardEntry VALUES ('00000000-0000-0000-0000-0000000000E1', 800000600, NULL, "
                                  "'text', 'e', NULL, NULL, 0, 'hash-e')"));
        ASSERT_TRUE(other.execute("DELETE FROM ClipboardEntry WHERE textPayload = 'd'"));
    }
    expectMatchesTheFile({"e", "a", "c"});

    SCOPED_TRACE("a failed save changes nothing kept");
    {
        test::OtherConnection other(folder.storePath());
        // Holds the write lock. In WAL mode others can still read meanwhile, so the save fails
        // while the fetch below gives an answer.
        ASSERT_TRUE(other.execute("BEGIN EXCLUSIVE"));
        context->remove(c);
        context->insert(textEntry("f", 20));
        EXPECT_FALSE(context->save());
        // The pending changes are laid over the kept history: f at minute 20 is shown and c is
        // not, although the file still says otherwise.
        EXPECT_EQ(texts(*context, ClipboardFetch::Order::newestFirst), QStringList({"f", "e", "a"}));
        ASSERT_TRUE(other.execute("ROLLBACK"));
    }
    // The changes are not made again: this save writes what the failed one left pending.
    ASSERT_TRUE(context->save());
    expectMatchesTheFile({"f", "e", "a"});
}

TEST(ClipboardStoreTest, DeferredPayloadsAreReadOnDemand)
{
    StoreFolder folder;
    const QByteArray png("\x89PNG payload", 12);
    {
        auto context = *ClipboardStore::makeModelContainer(folder.paths());
        context->insert(std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::image, std::nullopt, png, WallTime {}));
        ASSERT_TRUE(context->save());
    }
    // The context that saved the picture is gone, so the entry is built from the file and cannot
    // be the old object with the picture still in it.
    auto context = *ClipboardStore::makeModelContainer(folder.paths());
    auto entry = context->fetch({.defersLargePayloads = true})->front();
    EXPECT_FALSE(entry->imagePayload);
    // Fills the payload into the entry it is given, so those who hold that entry see it too.
    ASSERT_TRUE(context->loadPayloads(*entry));
    EXPECT_EQ(entry->imagePayload, png);
}

TEST(ClipboardStoreTest, FailedSaveLogsTheCallerAndKeepsTheChangesPending)
{
    StoreFolder folder;
    LogCaptureSink sink;
    ScopedLogSink scoped(sink);
    auto context = *ClipboardStore::makeModelContainer(folder.paths());
    auto kept = textEntry("kept", 1);
    auto gone = textEntry("gone", 0);
    context->insert(kept);
    context->insert(gone);
    // Once these two are stored, the later change of kept is an update and the removal of gone a
    // deletion, so the failing save covers all three kinds of change.
    ASSERT_TRUE(ClipboardStore::saveModelContext(*context));

    test::OtherConnection other(folder.storePath());
    ASSERT_TRUE(other.execute("BEGIN EXCLUSIVE"));
    kept->pinned = true;
    context->remove(gone);
    auto added = textEntry("added", 2);
    context->insert(added);
    // The log names the line of the caller, and this number stands for the save directly below.
    // The two lines must stay together: even a blank line or a comment between them makes the test
    // fail.
    const int line = __LINE__ + 1;
    EXPECT_FALSE(ClipboardStore::saveModelContext(*context));

    const auto failures = sink.withFormat(QStringLiteral("ModelContext.save failed at %s:%{public}ld — %{public}s"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].category, "persistence");
    EXPECT_EQ(failures[0].type, LogType::error);
    EXPECT_TRUE(failures[0].text.startsWith(QStringLiteral("ModelContext.save failed at ClipboardStoreTest.cpp:%1 — ").arg(line))) << failures[0].text.toStdString();
    // The failed save does not put the object back to what the file holds.
    EXPECT_TRUE(kept->pinned);
    // The context answers with its pending state meanwhile.
    auto pending = context->fetch({.order = ClipboardFetch::Order::newestFirst});
    ASSERT_TRUE(pending);
    // The entries are compared as pointers, so these must be the same objects, with added at
    // minute 2 before kept at minute 1 and gone already left out.
    EXPECT_EQ(*pending, (std::vector {added, kept}));
    // Just added counts as unpinned, as kept was pinned and gone removed, both still pending.
    EXPECT_EQ(context->fetchCount({.pinned = false}), 1);

    // The other connection wrote nothing, so its commit merely releases the lock and the next save
    // can go through.
    ASSERT_TRUE(other.execute("COMMIT"));
    kept.reset();
    EXPECT_TRUE(ClipboardStore::saveModelContext(*context));
    // Read through a new context, which shows what reached the file and not what the first one
    // remembers.
    auto reopened = *ModelContext::open(folder.storePath());
    auto saved = *reopened->fetch({.order = ClipboardFetch::Order::newestFirst});
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0]->textPayload, "added");
    EXPECT_EQ(saved[1]->textPayload, "kept");
    EXPECT_TRUE(saved[1]->pinned);
}

} // namespace
} // namespace lumenfly
