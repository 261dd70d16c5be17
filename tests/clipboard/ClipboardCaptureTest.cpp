#include "ClipboardFixtures.h"

#include "clipboard/ClipboardCapture.h"
#include "clipboard/ClipboardStore.h"
#include "runtime/ManualExecutor.h"

namespace lumenfly {
namespace {

using test::textEntry;

// Counts refreshes, standing for any row.
class CountingProvider final : public RowProvider {
public:
    explicit CountingProvider(TabRowType type) : type(type) {}
    TabRowType id() const override { return type; }
    void refresh() override
    {
        ++refreshes;
        if (onRefresh)
            onRefresh();
    }

    TabRowType type;
    int refreshes = 0;
    std::function<void()> onRefresh;
};

std::vector<QString> textsOf(const std::vector<std::shared_ptr<ClipboardEntry>>& entries)
{
    std::vector<QString> texts;
    for (const auto& entry : entries)
        texts.push_back(entry->textPayload.value_or(QString()));
    return texts;
}

class ClipboardCaptureTest : public testing::Test {
protected:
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

    ManualExecutor executor;
    Preferences preferences;
    std::shared_ptr<ModelContext> context = *ModelContext::openInMemory();
    std::shared_ptr<CountingProvider> clipboardRow = std::make_shared<CountingProvider>(TabRowType::clipboard);
    std::shared_ptr<CountingProvider> folderRow = std::make_shared<CountingProvider>(TabRowType::folder);
    ClipboardCapture capture {context, preferences, executor, [this] { return std::vector<std::shared_ptr<RowProvider>> {folderRow, clipboardRow}; }};
};

TEST_F(ClipboardCaptureTest, StoresANewCopyAndRefreshesOnlyClipboardRows)
{
    capture.captureClipboard(textEntry("first"));
    executor.runUntilIdle();
    EXPECT_EQ(storedTexts(), std::vector<QString> {"first"});
    EXPECT_EQ(clipboardRow->refreshes, 1);
    EXPECT_EQ(folderRow->refreshes, 0);
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(ClipboardCaptureTest, ARepeatMovesTheExistingEntryAndKeepsItsIdentity)
{
    auto pinned = std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::text, QStringLiteral("org.example.first"), QStringLiteral("again"), WallTime {});
    pinned->pinned = true;
    capture.captureClipboard(pinned);
    capture.captureClipboard(textEntry("other"));
    executor.advance(Seconds(90));

    auto repeat = std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::text, QStringLiteral("org.example.second"), QStringLiteral("again"), executor.clock().now());
    capture.captureClipboard(repeat);
    executor.runUntilIdle();

    EXPECT_EQ(context->fetchCount(), 2);
    const auto kept = *context->fetch({.payloadHash = repeat->payloadHash});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->id, pinned->id);
    EXPECT_EQ(kept[0]->capturedAt, executor.clock().now());
    EXPECT_TRUE(kept[0]->pinned);
    EXPECT_EQ(kept[0]->sourceBundleID, "org.example.first");
    EXPECT_EQ(clipboardRow->refreshes, 3);
}

TEST_F(ClipboardCaptureTest, DisabledKindIsIgnoredEntirely)
{
    preferences.clipboardEnabledKinds = {ClipboardEntry::Kind::image, ClipboardEntry::Kind::files};
    capture.captureClipboard(textEntry("ignored"));
    executor.runUntilIdle();
    EXPECT_EQ(context->fetchCount(), 0);
    EXPECT_EQ(clipboardRow->refreshes, 0);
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
        ClipboardCapture pruning {context, preferences, executor, {}};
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
    EXPECT_EQ(storedTexts(), std::vector<QString> {"kept"});
    EXPECT_EQ(clipboardRow->refreshes, 1);
}

TEST_F(ClipboardCaptureTest, TheRowLearnsOfACaptureOnlyOnceItIsWritten)
{
    store({{"older", false}});
    // The whole history as the row reads it, kept in memory from here on.
    ASSERT_EQ(textsOf(*context->fetch({.order = ClipboardFetch::Order::newestFirst, .defersLargePayloads = true})), std::vector<QString> {"older"});
    std::vector<std::vector<QString>> seenAtRefresh;
    clipboardRow->onRefresh = [&] {
        seenAtRefresh.push_back(textsOf(*context->fetch({.order = ClipboardFetch::Order::newestFirst, .defersLargePayloads = true})));
    };

    capture.captureClipboard(textEntry("newer", 5));
    EXPECT_EQ(clipboardRow->refreshes, 0) << "told before the write";
    EXPECT_EQ(storedTexts(), std::vector<QString> {"older"});

    executor.runUntilIdle();
    EXPECT_EQ(seenAtRefresh, (std::vector<std::vector<QString>> {{"newer", "older"}}));
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(ClipboardCaptureTest, WritesKeepTheirOrderBehindASlowOne)
{
    // The row's view: the whole history, kept in memory and told of each write in turn.
    ASSERT_TRUE(context->fetch({.order = ClipboardFetch::Order::newestFirst, .defersLargePayloads = true}));
    std::vector<QString> newestAtRefresh;
    clipboardRow->onRefresh = [&] {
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

    EXPECT_EQ(storedTexts(), (std::vector<QString> {"pinned", "copy 3", "copy 4"}));
    EXPECT_EQ(textsOf(*context->fetch({.order = ClipboardFetch::Order::oldestFirst, .defersLargePayloads = true})),
        (std::vector<QString> {"pinned", "copy 3", "copy 4"}))
        << "the history kept in memory dropped what the writes pruned";
    EXPECT_EQ(clipboardRow->refreshes, 5);
}

// Quitting ends the capture at once; what it was handed is still written, by the store's queue,
// or by the last one to let go of the writes when the executor dropped them.
TEST(ClipboardCaptureQuitTest, ACaptureHandedOverJustBeforeQuittingIsStored)
{
    for (const bool executorRunsOn : {true, false}) {
        SCOPED_TRACE(executorRunsOn ? "the queue runs on" : "the executor drops the queue's work");
        test::StoreFolder folder;
        Preferences preferences;
        auto executor = std::make_unique<ManualExecutor>();
        {
            auto context = *ClipboardStore::makeModelContainer(folder.paths());
            auto row = std::make_shared<CountingProvider>(TabRowType::clipboard);
            auto capture = std::make_unique<ClipboardCapture>(context, preferences, *executor, [row] { return std::vector<std::shared_ptr<RowProvider>> {row}; });
            capture->captureClipboard(textEntry("the last copy"));
            capture.reset();
            if (executorRunsOn)
                executor->runUntilIdle();
            else
                executor.reset();
            EXPECT_EQ(row->refreshes, 0) << "nothing is told once the capture is gone";
        }
        executor.reset();

        auto reopened = ModelContext::open(folder.storePath());
        ASSERT_TRUE(reopened);
        EXPECT_EQ(textsOf(*reopened->get()->fetch()), std::vector<QString> {"the last copy"});
    }
}

} // namespace
} // namespace lumenfly
