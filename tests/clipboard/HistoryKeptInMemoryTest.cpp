/*
 * Runs clipboard capture against a real SQLite file that cannot be written, and checks that copies
 * stay readable in memory and reach the file once it accepts them. Each test fills a store with
 * makeStore, puts one hindrance in the way (a foreign lock, a read-only open, a newer schema
 * number), opens the store through ClipboardStoreBootstrap and feeds ClipboardCapture. Retries
 * come due when a test advances the ManualExecutor. The capture's own context and the file are
 * examined separately, since the two may differ until a retry succeeds.
 */
#include "ClipboardFixtures.h"
#include "StoreLockHolder.h"

#include "clipboard/ClipboardCapture.h"
#include "clipboard/ClipboardStore.h"
#include "clipboard/ClipboardStoreBootstrap.h"
#include "runtime/ManualExecutor.h"
#include "support/FixtureFiles.h"

#include <sqlite3.h>

namespace lumenfly {
namespace {

using Reason = ClipboardStoreProblem::Reason;
using test::StoreFolder;
using test::StoreLockHolder;

const QString cannotBeWritten = QStringLiteral("Clipboard history cannot be written (%{public}s); copies are kept in memory until it can: %{public}s");

// Sorted, so expected lists are written in alphabetical order whatever order the fetch returns:
// one, three, two. An entry without text still adds an empty string, which keeps the count right.
QStringList textsOf(const std::vector<std::shared_ptr<ClipboardEntry>>& entries)
{
    QStringList texts;
    for (const auto& entry : entries)
        texts.append(entry->textPayload.value_or(QString()));
    texts.sort();
    return texts;
}

QStringList storedTexts(ModelContext& context)
{
    // A failed fetch becomes a one-element list holding the error text, so the comparison in the
    // test fails and prints the cause.
    auto entries = context.fetch();
    return entries ? textsOf(*entries) : QStringList {entries.error().description};
}

// What a later launch finds in the file.
QStringList textsInFile(const QString& path)
{
    auto opened = ModelContext::open(path);
    return opened ? storedTexts(**opened) : QStringList {opened.error().description};
}

void makeStore(const StoreFolder& folder, const QStringList& texts)
{
    auto context = ClipboardStore::makeModelContainer(folder.paths());
    ASSERT_TRUE(context);
    for (int minute = 0; const QString& text : texts)
        (*context)->insert(test::textEntry(text, minute++));
    ASSERT_TRUE((*context)->save());
}

TEST(HistoryKeptInMemoryTest, CapturesMadeWhileAnotherProgramHoldsTheStoreAreWrittenOnceItLetsGo)
{
    struct LockCase {
        const char* name;
        const char* otherProgram;
        // Whether the history could still be read at launch.
        bool isReadable;
    };
    const LockCase cases[] = {
        {"the whole file locked from before the launch", StoreLockHolder::wholeFileLock, false},
        {"writing locked from before the launch", StoreLockHolder::writeLock, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFolder folder;
        makeStore(folder, {"one", "two", "three"});
        // Taken after makeStore, whose save needs the file unlocked, and before the bootstrap,
        // which has to meet the lock.
        StoreLockHolder other(folder.storePath(), c.otherProgram);
        ASSERT_TRUE(other.isHolding());
        LogCaptureSink sink;
        ScopedLogSink scoped(sink);
        ManualExecutor executor;
        Preferences preferences;
        auto context = ClipboardStoreBootstrap(folder.paths()).bootstrapModelContainer();
        // A file that cannot be read gives an empty history at launch; a lock on writing alone
        // still lets the three stored entries through.
        EXPECT_EQ(storedTexts(*context), (c.isReadable ? QStringList {"one", "three", "two"} : QStringList {}));
        int told = 0;
        const Subscription telling = context->observeStoreProblem([&] { ++told; });
        ClipboardCapture capture(context, preferences, executor);

        capture.captureClipboard(test::textEntry("copied while locked", 10));
        capture.captureClipboard(test::textEntry("copied again while locked", 11));
        executor.runUntilIdle();
        ASSERT_TRUE(context->storeProblem());
        EXPECT_EQ(context->storeProblem()->reason, Reason::locked);
        // Two copies failed to reach the file, yet one record is expected: the warning belongs to
        // the problem, not to each copy.
        EXPECT_EQ(sink.withFormat(cannotBeWritten).size(), 1u);
        // The retry while the lock is held writes nothing and tells nothing new.
        executor.advance(ClipboardCapture::retryInterval);
        EXPECT_TRUE(context->storeProblem());
        EXPECT_EQ(sink.withFormat(cannotBeWritten).size(), 1u);

        other.release();
        ASSERT_FALSE(other.isHolding());
        // No copy is made after the release, so the retry alone has to carry both held entries
        // into the file.
        executor.advance(ClipboardCapture::retryInterval);
        const QStringList everything {"copied again while locked", "copied while locked", "one", "three", "two"};
        EXPECT_EQ(textsInFile(folder.storePath()), everything) << textsInFile(folder.storePath()).join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(context->storeProblem());
        EXPECT_GE(told, 1);
        EXPECT_EQ(storedTexts(*context), everything);

        // From now on every capture goes to the file.
        capture.captureClipboard(test::textEntry("copied afterwards", 12));
        executor.runUntilIdle();
        EXPECT_TRUE(textsInFile(folder.storePath()).contains("copied afterwards"));
        // Three stored, two held during the lock and one copied afterwards make six; a merge that
        // duplicated entries would give more.
        EXPECT_EQ(storedTexts(*context).size(), 6);
        // A lock must not be taken for corruption, so no file with .damaged in its name may lie
        // next to the store.
        EXPECT_TRUE(QDir(QFileInfo(folder.storePath()).path()).entryList({QStringLiteral("*.damaged*")}).isEmpty());
    }
}

TEST(HistoryKeptInMemoryTest, ChangesMadeInMemoryReachTheFileAndEntriesItNeverHadStay)
{
    StoreFolder folder;
    makeStore(folder, {"one", "two", "three"});
    ManualExecutor executor;
    Preferences preferences;
    // Read-only at launch, as SQLite opens a file its user may not write; writable later.
    auto context = ClipboardStoreBootstrap(folder.paths(), [&] { return ModelContext::open(folder.storePath(), ModelContext::Access::readOnly); },
        ClipboardStore::makeInMemoryModelContainer)
                       .bootstrapModelContainer();
    ASSERT_TRUE(context->isStandIn());
    ClipboardCapture capture(context, preferences, executor);
    // The user removes one entry and pins another during the run; someone else adds one to the file.
    const auto held = *context->fetch();
    for (const auto& entry : held) {
        if (entry->textPayload == "one")
            context->remove(entry);
        if (entry->textPayload == "two")
            entry->pinned = true;
    }
    ASSERT_TRUE(context->save());
    {
        auto file = *ModelContext::open(folder.storePath());
        file->insert(test::textEntry("written by someone else", 5));
        ASSERT_TRUE(file->save());
    }
    // Copies a text that is already stored: the file is expected to hold a single "two", still
    // pinned, with the capture time of this copy (20) instead of the 1 that makeStore gave it.
    capture.captureClipboard(test::textEntry("two", 20));
    executor.advance(ClipboardCapture::retryInterval);

    EXPECT_FALSE(context->storeProblem());
    auto file = *ModelContext::open(folder.storePath());
    // "one" is gone because its removal in memory was carried over, "three" is untouched, and the
    // entry added to the file at 5 survives although the context in memory did not hold it.
    EXPECT_EQ(storedTexts(*file), (QStringList {"three", "two", "written by someone else"}));
    const auto pinned = *file->fetch({.pinned = true});
    ASSERT_EQ(pinned.size(), 1u);
    EXPECT_EQ(pinned[0]->textPayload, "two");
    EXPECT_EQ(pinned[0]->capturedAt, test::textEntry("two", 20)->capturedAt);
}

TEST(HistoryKeptInMemoryTest, AStoreOfANewerSchemaIsReadAndNeverWritten)
{
    StoreFolder folder;
    makeStore(folder, {"one", "two"});
    {
        sqlite3* handle = nullptr;
        // Plain SQLite calls set the schema number without going through ModelContext. The handle
        // is closed before the bytes are read, which keeps this connection out of the comparison.
        ASSERT_EQ(sqlite3_open(folder.storePath().toUtf8().constData(), &handle), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(handle, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(handle);
    }
    const QByteArray before = test::readFile(folder.storePath());
    ManualExecutor executor;
    Preferences preferences;
    auto context = ClipboardStoreBootstrap(folder.paths()).bootstrapModelContainer();
    ClipboardCapture capture(context, preferences, executor);
    capture.captureClipboard(test::textEntry("copied on the older version", 10));
    // Ten simulated minutes give a delayed write time to happen; the byte comparison at the end
    // would show it.
    executor.advance(Seconds(600));

    EXPECT_EQ(storedTexts(*context), (QStringList {"copied on the older version", "one", "two"}));
    ASSERT_TRUE(context->storeProblem());
    EXPECT_EQ(context->storeProblem()->reason, Reason::newerSchema);
    EXPECT_EQ(test::readFile(folder.storePath()), before);
}

} // namespace
} // namespace lumenfly
