/*
 * Checks how copies become entries of the clipboard history: the capture accepts a finished entry
 * or a raw copy, leaves the work to a serial queue, and the context then tells its observers. The
 * manual executor runs that queue only when a test lets it, so the state after the hand-over and
 * the state after the write can be checked apart. Most tests share a fixture with a context in
 * memory. The quitting test builds its own on disk, because it has to reopen the store and read
 * back what was written.
 */
#include "ClipboardFixtures.h"

#include "clipboard/ClipboardCapture.h"
#include "clipboard/ClipboardStore.h"
#include "runtime/ManualExecutor.h"

#include <set>

namespace lumenfly {
namespace {

using test::textEntry;

// Keeps one element per entry: an entry without text, such as an image, yields an empty string
// instead of being skipped, so sizes and positions still match the fetch.
std::vector<QString> textsOf(const std::vector<std::shared_ptr<ClipboardEntry>>& entries)
{
    std::vector<QString> texts;
    for (const auto& entry : entries)
        texts.push_back(entry->textPayload.value_or(QString()));
    return texts;
}

class ClipboardCaptureTest : public testing::Test {
protected:
    // Without an argument the fetch does not filter by pin; true or false narrows it to pinned or
    // unpinned entries. The order is oldest first, so expected lists read in the order of capture
    // times.
    std::vector<QString> storedTexts(std::optional<bool> pinned = std::nullopt)
    {
        return textsOf(*context->fetch({.pinned = pinned, .order = ClipboardFetch::Order::oldestFirst}));
    }

    // Entries captured at minutes 0, 1, 2, ... in the order given.
    void store(const std::vector<std::pair<QString, bool>>& texts)
    {
        double minute = 0;
        for (const auto& [text, pinned] : texts)
            context->insert(textEntry(text, minute++, pinned));
        ASSERT_TRUE(context->save());
    }

    // The order of these members matters. The capture is built from the executor, the preferences
    // and the context, so it comes last and is destroyed first. Tests change the preferences after
    // construction and expect the capture to follow them.
    ManualExecutor executor;
    Preferences preferences;
    std::shared_ptr<ModelContext> context = *ModelContext::openInMemory();
    // Stands for the clipboard row, which follows what the context takes in.
    int takenIn = 0;
    std::function<void()> onTakenIn;
    // Counts captures, not saves: entries put in through store() leave the counter at 0. The watch
    // stays with the context it was made on, so a test that replaces the context no longer gets
    // counts from it.
    Subscription takenInWatch = context->observeTakenIn([this] {
        ++takenIn;
        if (onTakenIn)
            onTakenIn();
    });
    ClipboardCapture capture {context, preferences, executor};
};

TEST_F(ClipboardCaptureTest, StoresANewCopyAndTheContextTakesItIn)
{
    capture.captureClipboard(textEntry("first"));
    executor.runUntilIdle();
    EXPECT_EQ(storedTexts(), std::vector<QString> {"first"});
    EXPECT_EQ(takenIn, 1);
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(ClipboardCaptureTest, ARepeatMovesTheExistingEntryAndKeepsItsIdentity)
{
    auto pinned = std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::text, QStringLiteral("org.example.first"), QStringLiteral("again"), WallTime {});
    pinned->pinned = true;
    capture.captureClipboard(pinned);
    capture.captureClipboard(textEntry("other"));
    // Moves the clock, so that the repeat below carries a later time than the entry it matches.
    executor.advance(Seconds(90));

    auto repeat = std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::text, QStringLiteral("org.example.second"), QStringLiteral("again"), executor.clock().now());
    capture.captureClipboard(repeat);
    executor.runUntilIdle();

    EXPECT_EQ(context->fetchCount(), 2);
    // Looks the entry up by the hash of the repeat. Both have the same kind and text but different
    // source applications, so finding exactly one shows that the source plays no part in
    // recognising a repeat.
    const auto kept = *context->fetch({.payloadHash = repeat->payloadHash});
    ASSERT_EQ(kept.size(), 1u);
    // Only the capture time comes from the repeat; the id, the pin and the source stay those of
    // the first copy. The move still counts as taken in, which makes three with the two captures
    // before it.
    EXPECT_EQ(kept[0]->id, pinned->id);
    EXPECT_EQ(kept[0]->capturedAt, executor.clock().now());
    EXPECT_TRUE(kept[0]->pinned);
    EXPECT_EQ(kept[0]->sourceBundleID, "org.example.first");
    EXPECT_EQ(takenIn, 3);
}

TEST_F(ClipboardCaptureTest, DisabledKindIsIgnoredEntirely)
{
    preferences.clipboardEnabledKinds = {ClipboardEntry::Kind::image, ClipboardEntry::Kind::files};
    capture.captureClipboard(textEntry("ignored"));
    executor.runUntilIdle();
    EXPECT_EQ(context->fetchCount(), 0);
    EXPECT_EQ(takenIn, 0);
}

TEST_F(ClipboardCaptureTest, PruningRemovesTheOldestUnpinnedBeyondTheLimit)
{
    struct PruneCase {
        const char* name;
        std::int64_t limit;
        int pinned;
        int unpinned;
        int removedOldest;
    };
    // The limit counts unpinned entries alone. In the first case 3 pinned and 52 unpinned entries
    // are stored, 2 are removed and 53 remain, more than the limit of 50. In the last, 6 entries
    // under a limit of 2 lose the oldest 4.
    const PruneCase cases[] = {
        {"52 unpinned at 50", 50, 3, 52, 2},
        {"at the limit", 50, 3, 50, 0},
        {"limit 0", 0, 3, 5, 5},
        {"negative limit prunes as 0", -5, 3, 5, 5},
        {"lowered limit", 2, 0, 6, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context = *ModelContext::openInMemory();
        // The fixture's capture still works on the context it was built with, so each case needs a
        // capture of its own for its fresh context.
        ClipboardCapture pruning {context, preferences, executor};
        preferences.clipboardLimit = c.limit;
        // Pinned entries are the oldest of all, so only the pin can keep them.
        std::vector<std::pair<QString, bool>> texts;
        for (int index = 0; index < c.pinned; ++index)
            texts.emplace_back(QStringLiteral("pinned %1").arg(index), true);
        for (int index = 0; index < c.unpinned; ++index)
            texts.emplace_back(QStringLiteral("unpinned %1").arg(index), false);
        store(texts);

        pruning.pruneClipboardHistory();
        executor.runUntilIdle();

        std::vector<QString> unpinned;
        // The survivors are the newest ones: with 52 stored and 2 removed, the list runs from
        // "unpinned 2" to "unpinned 51".
        for (int index = c.removedOldest; index < c.unpinned; ++index)
            unpinned.push_back(QStringLiteral("unpinned %1").arg(index));
        EXPECT_EQ(storedTexts(false), unpinned);
        EXPECT_EQ(storedTexts(true).size(), static_cast<std::size_t>(c.pinned));
        EXPECT_FALSE(context->hasChanges());
    }
}

TEST_F(ClipboardCaptureTest, CaptureAtLimitZeroStoresThenDropsEveryUnpinnedEntry)
{
    preferences.clipboardLimit = 0;
    store({{"kept", true}, {"old", false}});
    capture.captureClipboard(textEntry("fleeting", 10));
    executor.runUntilIdle();
    // The new entry goes the same way as the old one, since a limit of 0 spares only what is
    // pinned. The observer is told once, not separately for the insertion and the pruning.
    EXPECT_EQ(storedTexts(), std::vector<QString> {"kept"});
    EXPECT_EQ(takenIn, 1);
}

TEST_F(ClipboardCaptureTest, TheRowLearnsOfACaptureOnlyOnceItIsWritten)
{
    store({{"older", false}});
    // The whole history as the row reads it, kept in memory from here on.
    ASSERT_EQ(textsOf(*context->fetch({.order = ClipboardFetch::Order::newestFirst, .defersLargePayloads = true})), std::vector<QString> {"older"});
    std::vector<std::vector<QString>> seenAtRefresh;
    onTakenIn = [&] {
        seenAtRefresh.push_back(textsOf(*context->fetch({.order = ClipboardFetch::Order::newestFirst, .defersLargePayloads = true})));
    };

    // The hand-over only queues the write. Until the executor runs, neither the observer nor a
    // fetch may show the new text.
    capture.captureClipboard(textEntry("newer", 5));
    EXPECT_EQ(takenIn, 0) << "told before the write";
    EXPECT_EQ(storedTexts(), std::vector<QString> {"older"});

    executor.runUntilIdle();
    // Fetching from inside the callback must already give the new entry first. A notice sent too
    // early would record only "older", and a second notice would add another list.
    EXPECT_EQ(seenAtRefresh, (std::vector<std::vector<QString>> {{"newer", "older"}}));
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(ClipboardCaptureTest, WritesKeepTheirOrderBehindASlowOne)
{
    // The row's view: the whole history, kept in memory and told of each write in turn.
    ASSERT_TRUE(context->fetch({.order = ClipboardFetch::Order::newestFirst, .defersLargePayloads = true}));
    std::vector<QString> newestAtRefresh;
    onTakenIn = [&] {
        newestAtRefresh.push_back(context->fetch({.order = ClipboardFetch::Order::newestFirst, .defersLargePayloads = true})->front()->textPayload.value());
    };
    // The store's queue is held up for 3 s, as by a write of a large image.
    executor.serialQueue(ClipboardCapture::storeQueueName).post([this] { executor.manualClock().advance(Seconds(3)); });
    capture.captureClipboard(textEntry("first", 1));
    capture.captureClipboard(textEntry("second", 2));
    // Copied while the writes wait: a new text and the first one again.
    executor.main().after(Seconds(1), [this] {
        capture.captureClipboard(textEntry("third", 3));
        capture.captureClipboard(textEntry("first", 4));
    });

    executor.advance(Seconds(5));
    // Four writes give four notices, each seeing its own copy as the newest. The second "first"
    // moves the existing entry instead of adding one, so three entries remain and it ends up last,
    // at minute 4.
    EXPECT_EQ(newestAtRefresh, (std::vector<QString> {"first", "second", "third", "first"}));
    EXPECT_EQ(storedTexts(), (std::vector<QString> {"second", "third", "first"}));
}

TEST_F(ClipboardCaptureTest, TheLimitHoldsForCapturesWrittenTogether)
{
    preferences.clipboardLimit = 2;
    store({{"pinned", true}});
    const auto kept = *context->fetch({.defersLargePayloads = true});
    for (int index = 0; index < 5; ++index)
        capture.captureClipboard(textEntry(QStringLiteral("copy %1").arg(index), 10 + index));
    executor.runUntilIdle();

    // Five copies under a limit of 2 leave the newest two, and the pinned entry comes on top of
    // the limit. All five are still reported, including the three that did not stay.
    EXPECT_EQ(storedTexts(), (std::vector<QString> {"pinned", "copy 3", "copy 4"}));
    EXPECT_EQ(textsOf(*context->fetch({.order = ClipboardFetch::Order::oldestFirst, .defersLargePayloads = true})),
        (std::vector<QString> {"pinned", "copy 3", "copy 4"}))
        << "the history kept in memory dropped what the writes pruned";
    EXPECT_EQ(takenIn, 5);
}

// A copy as the watcher hands it over: read, not yet encoded nor hashed.
PasteboardCopy imageCopy(WallTime copiedAt, PNGEncoding encode)
{
    return {.sourceBundleID = QStringLiteral("org.gimp.GIMP"), .copiedAt = copiedAt, .imagePNG = std::move(encode)};
}

PasteboardCopy textCopy(WallTime copiedAt, const QString& text)
{
    return {.copiedAt = copiedAt, .text = text};
}

TEST_F(ClipboardCaptureTest, ASlowImageEncodingKeepsTheOrderOfTheCopiesAfterIt)
{
    std::vector<Queue*> encodedOn;
    std::vector<ClipboardEntryKind> newestAtTakeIn;
    onTakenIn = [&] { newestAtTakeIn.push_back(context->fetch({.order = ClipboardFetch::Order::newestFirst})->front()->kind()); };
    Queue* const storeQueue = &executor.serialQueue(ClipboardCapture::storeQueueName);
    // The encoder records the queue it runs on and moves the clock by 3 s, which puts the text due
    // at 1 s inside the encoding.
    capture.captureClipboard(imageCopy(executor.clock().now(), [&]() -> std::optional<QByteArray> {
        encodedOn.push_back(executor.currentQueue());
        // A large image takes its time.
        executor.manualClock().advance(Seconds(3));
        return QByteArray("png of a large image");
    }));
    EXPECT_TRUE(encodedOn.empty()) << "encoded at the hand-over, on the main thread";
    // A short text copied while the image is being encoded.
    executor.main().after(Seconds(1), [this] { capture.captureClipboard(textCopy(executor.clock().now(), QStringLiteral("small"))); });
    executor.advance(Seconds(5));

    // One element means the picture was encoded exactly once, and on the store's queue. Because
    // the text has to wait on that same queue, the image is taken in first although it took longer
    // to prepare.
    EXPECT_EQ(encodedOn, std::vector<Queue*> {storeQueue});
    EXPECT_EQ(newestAtTakeIn, (std::vector {ClipboardEntryKind::image, ClipboardEntryKind::text}));
    const auto stored = *context->fetch({.order = ClipboardFetch::Order::newestFirst});
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]->textPayload, "small");
    EXPECT_EQ(stored[1]->imagePayload, "png of a large image");
    // The hash is taken over the encoded bytes, so it matches one computed directly from the same
    // PNG.
    EXPECT_EQ(stored[1]->payloadHash,
        ClipboardEntry::computePayloadHash(ClipboardEntry::Kind::image, std::nullopt, QByteArray("png of a large image"), std::nullopt));
}

TEST_F(ClipboardCaptureTest, ARepeatedImageMovesItsEntry)
{
    // Yields the same bytes on each call, which is what lets the second copy be recognised as a
    // repeat.
    const auto png = [] { return std::optional(QByteArray("the same picture")); };
    capture.captureClipboard(imageCopy(executor.clock().now(), png));
    executor.advance(Seconds(60));
    capture.captureClipboard(textCopy(executor.clock().now(), QStringLiteral("between")));
    executor.advance(Seconds(60));
    const auto first = context->fetch({.order = ClipboardFetch::Order::oldestFirst})->front();
    ASSERT_EQ(first->kind(), ClipboardEntry::Kind::image);

    capture.captureClipboard(imageCopy(executor.clock().now(), png));
    // The repeat can be recognised only after encoding, which happens on the queue, so the text
    // copied at 60 s is still the newest here.
    EXPECT_EQ(context->fetch({.order = ClipboardFetch::Order::newestFirst})->front()->textPayload, "between") << "moved before the write";
    executor.runUntilIdle();

    const auto stored = *context->fetch({.order = ClipboardFetch::Order::newestFirst});
    ASSERT_EQ(stored.size(), 2u);
    // Compares the shared pointers: the context gives back the very object fetched before, now
    // with the time of the second copy, 120 s after the first.
    EXPECT_EQ(stored[0], first);
    EXPECT_EQ(stored[0]->capturedAt, executor.clock().now());
    EXPECT_EQ(stored[0]->sourceBundleID, "org.gimp.GIMP");
    EXPECT_EQ(takenIn, 3);
}

TEST_F(ClipboardCaptureTest, ACopyIsRecordedAsItsKindAllowsAndWithinTheLimits)
{
    const auto undecodable = [] { return std::optional<QByteArray>(); };
    // One byte past the maximum, the smallest payload that has to be refused.
    const auto oversized = [] { return std::optional(QByteArray(PasteboardWatcher::maximumPayloadLength + 1, 'p')); };
    struct CopyCase {
        const char* name;
        std::set<ClipboardEntryKind> enabled;
        PasteboardCopy copy;
        std::optional<ClipboardEntryKind> stored;
    };
    const auto now = executor.clock().now();
    // Adds a text beside the picture, so a case shows whether the text is used in its place. It is
    // used when decoding fails, but not when the picture is too large.
    auto withText = [](PasteboardCopy copy) {
        copy.text = QStringLiteral("alt text");
        return copy;
    };
    const std::set all {ClipboardEntryKind::text, ClipboardEntryKind::image, ClipboardEntryKind::files};
    const CopyCase cases[] = {
        {"an image that decodes wins over the text", all, withText(imageCopy(now, [] { return std::optional(QByteArray("png")); })),
            ClipboardEntryKind::image},
        {"an image that does not decode leaves the text", all, withText(imageCopy(now, undecodable)), ClipboardEntryKind::text},
        {"an image over the limit is no copy at all", all, withText(imageCopy(now, oversized)), std::nullopt},
        {"a disabled kind is not recorded", {ClipboardEntryKind::text, ClipboardEntryKind::files},
            imageCopy(now, [] { return std::optional(QByteArray("png")); }), std::nullopt},
        {"files win", all, PasteboardCopy {.copiedAt = now, .filePaths = {QStringLiteral("/a")}, .text = QStringLiteral("/a")}, ClipboardEntryKind::files},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context = *ModelContext::openInMemory();
        ClipboardCapture recording {context, preferences, executor};
        preferences.clipboardEnabledKinds = c.enabled;
        recording.captureClipboard(c.copy);
        // Changed after the hand-over: too late for this copy.
        preferences.clipboardEnabledKinds = all;
        executor.runUntilIdle();
        const auto stored = *context->fetch();
        ASSERT_EQ(stored.size(), c.stored ? 1u : 0u);
        if (c.stored) {
            EXPECT_EQ(stored[0]->kind(), *c.stored);
        }
    }
}

// Quitting ends the capture at once; what it was handed is still written, by the store's queue,
// or by the last one to let go of the writes when the executor dropped them.
TEST(ClipboardCaptureQuitTest, ACaptureHandedOverJustBeforeQuittingIsStored)
{
    // Both ways of quitting must leave the same two entries on disk: the queued work runs after
    // the capture is gone, or it is destroyed together with the executor.
    for (const bool executorRunsOn : {true, false}) {
        SCOPED_TRACE(executorRunsOn ? "the queue runs on" : "the executor drops the queue's work");
        test::StoreFolder folder;
        Preferences preferences;
        auto executor = std::make_unique<ManualExecutor>();
        {
            auto context = *ClipboardStore::makeModelContainer(folder.paths());
            int takenIn = 0;
            const Subscription watch = context->observeTakenIn([&takenIn] { ++takenIn; });
            auto capture = std::make_unique<ClipboardCapture>(context, preferences, *executor);
            capture->captureClipboard(textEntry("the last copy"));
            // Read from the pasteboard, not yet made an entry.
            capture->captureClipboard(textCopy(textEntry("", 1)->capturedAt, QStringLiteral("and one still raw")));
            // The capture was given the executor by reference, so it has to go before the executor
            // can be destroyed below.
            capture.reset();
            if (executorRunsOn)
                executor->runUntilIdle();
            else
                executor.reset();
            EXPECT_EQ(takenIn, 0) << "nothing is told once the capture is gone";
        }
        // In the first case this ends the executor that ran on; in the second it is already gone
        // and nothing happens. Either way the executor and the block's context are released before
        // the store is opened again.
        executor.reset();

        // A context opened anew from the file sees only what was written, not what the earlier one
        // held in memory.
        auto reopened = ModelContext::open(folder.storePath());
        ASSERT_TRUE(reopened);
        EXPECT_EQ(textsOf(*reopened->get()->fetch({.order = ClipboardFetch::Order::oldestFirst})),
            (std::vector<QString> {"the last copy", "and one still raw"}));
    }
}

} // namespace
} // namespace lumenfly
