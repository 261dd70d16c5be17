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
    void refresh() override { ++refreshes; }

    TabRowType type;
    int refreshes = 0;
};

class ClipboardCaptureTest : public testing::Test {
protected:
    std::vector<QString> storedTexts(std::optional<bool> pinned = std::nullopt)
    {
        std::vector<QString> texts;
        const auto entries = *context->fetch({.pinned = pinned, .order = ClipboardFetch::Order::oldestFirst});
        for (const auto& entry : entries)
            texts.push_back(entry->textPayload.value_or(QString()));
        return texts;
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
    ClipboardCapture capture {context, preferences, executor.clock(), [this] { return std::vector<std::shared_ptr<RowProvider>> {folderRow, clipboardRow}; }};
};

TEST_F(ClipboardCaptureTest, StoresANewCopyAndRefreshesOnlyClipboardRows)
{
    capture.captureClipboard(textEntry("first"));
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
        ClipboardCapture pruning {context, preferences, executor.clock(), {}};
        preferences.clipboardLimit = c.limit;
        // Pinned entries are the oldest of all, so only the pin can keep them.
        std::vector<std::pair<QString, bool>> texts;
        for (int index = 0; index < c.pinned; ++index)
            texts.emplace_back(QStringLiteral("pinned %1").arg(index), true);
        for (int index = 0; index < c.unpinned; ++index)
            texts.emplace_back(QStringLiteral("unpinned %1").arg(index), false);
        store(texts);

        pruning.pruneClipboardHistory();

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
    EXPECT_EQ(storedTexts(), std::vector<QString> {"kept"});
    EXPECT_EQ(clipboardRow->refreshes, 1);
}

} // namespace
} // namespace lumenfly
