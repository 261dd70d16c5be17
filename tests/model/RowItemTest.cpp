/*
 * Pins down when row items, preview sources and menu actions are equal, and what a RowProvider
 * does if it overrides just its required methods. PlainProvider stores the same single tile at
 * every refresh(). That store feeds two channels: item observers hear of it when the ids change,
 * content observers each time. The drop test runs a small coroutine that records whether, and on
 * which thread, the default acceptDrop() finished.
 */
#include "model/RowProvider.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

using namespace lumenfly;

namespace {

RowItem item(const char* id, const char* title)
{
    RowItem made;
    made.id = QString::fromUtf8(id);
    made.title = QString::fromUtf8(title);
    return made;
}

// Implements only what every provider must.
class PlainProvider final : public RowProvider {
public:
    TabRowType id() const override { return TabRowType::recentItems; }
    // The id stays the same, so a second refresh stores the tiles again without changing the list
    // of ids.
    void refresh() override { setItems({item("doc-1", "Report")}); }
};

// The coroutine owns data, but target, done and thread are references that the caller must keep
// alive until it ends. The lines after co_await run only once acceptDrop() has completed, so
// thread names the thread it resumed on.
QCoro::Task<> dropOnto(RowProvider& target, std::shared_ptr<const QMimeData> data, bool& done, QThread*& thread)
{
    std::vector<std::shared_ptr<const QMimeData>> dropped;
    dropped.push_back(std::move(data));
    co_await target.acceptDrop(std::move(dropped));
    done = true;
    thread = QThread::currentThread();
}

} // namespace

TEST(RowItemTest, ItemsAreTheSameExactlyWhenTheirIdsAre)
{
    const auto first = item("app-42", "Mail");
    const auto retitled = item("app-42", "Mail (2)");
    auto other = first;
    other.id = QStringLiteral("app-43");
    EXPECT_EQ(first, retitled);
    // Equal items must hash alike, or an unordered container could hold the same item twice.
    EXPECT_EQ(std::hash<RowItem> {}(first), std::hash<RowItem> {}(retitled));
    EXPECT_NE(first, other);
}

TEST(RowItemTest, PreviewSourcesCompareCaseAndPayload)
{
    EXPECT_EQ(PreviewSource::window(5), PreviewSource::window(5));
    EXPECT_NE(PreviewSource::window(5), PreviewSource::window(6));
    EXPECT_NE(PreviewSource::file(QUrl::fromLocalFile(QStringLiteral("/5"))), PreviewSource::window(5));
    // Both payloads are zero here, which leaves only the case to tell them apart.
    EXPECT_NE(PreviewSource::clipboard(QUuid()), PreviewSource::window(0));
    // Three entries, two distinct: the second window(5) has to meet the first through its hash and
    // then compare equal.
    const std::unordered_set<PreviewSource> sources {PreviewSource::window(5), PreviewSource::window(5), PreviewSource::clipboard(QUuid())};
    EXPECT_EQ(sources.size(), 2u);
}

TEST(RowItemTest, SortFolderActionsCompareKeyAndSelection)
{
    using Kind = RowMenuAction::Kind;
    const auto byName = RowMenuAction::sortFolder(FolderSort::name, true);
    EXPECT_EQ(byName, RowMenuAction::sortFolder(FolderSort::name, true));
    EXPECT_NE(byName, RowMenuAction::sortFolder(FolderSort::name, false));
    EXPECT_NE(byName, RowMenuAction::sortFolder(FolderSort::kind, true));
    EXPECT_NE(RowMenuAction(Kind::chooseFolder), RowMenuAction(Kind::clearShelf));
    // A bare Kind converts to an action without payload. Four entries leave two: the sort by name
    // and addApp.
    const std::unordered_set<RowMenuAction> actions {byName, RowMenuAction::sortFolder(FolderSort::name, true), Kind::addApp, Kind::addApp};
    EXPECT_EQ(actions.size(), 2u);
}

TEST(RowItemTest, AProviderWithNothingToDoHasTheDefaults)
{
    PlainProvider provider;
    int notifications = 0;
    const auto subscription = provider.observeItems([&](const auto&) { ++notifications; });
    provider.refresh();
    provider.refresh();
    // The first refresh goes from no tiles to doc-1 and notifies; the second brings the same id.
    EXPECT_EQ(notifications, 1) << "the same ids again tell nobody";

    const RowItem tile = provider.items().front();
    EXPECT_EQ(provider.displayNameKey(), QStringLiteral("tabRow.recentItems"));
    EXPECT_TRUE(provider.itemActions(tile).empty());
    EXPECT_TRUE(provider.acceptedDropTypes().isEmpty());
    EXPECT_TRUE(provider.rowMenuActions().empty());
    EXPECT_EQ(provider.contextMenu(tile), std::nullopt);
    // The default handlers must accept these calls and leave the tiles alone. The comparison after
    // them goes by id, as RowItem equality does.
    provider.activate(tile);
    provider.perform(RowAction::removeFromList, tile);
    provider.handleRowMenuAction(RowMenuAction::Kind::chooseFolder);
    EXPECT_EQ(provider.items(), std::vector {tile});
}

TEST(RowItemTest, EveryStoreOfTheTilesCountsAsNewContent)
{
    PlainProvider provider;
    std::vector<std::string> heard;
    const auto items = provider.observeItems([&](const auto&) { heard.push_back("items"); });
    const auto content = provider.observeContent([&] { heard.push_back("content " + std::to_string(provider.contentRevision())); });
    provider.refresh();
    provider.refresh();
    // Item observers run before content observers, and the revision has already gone up when the
    // latter read it. The second refresh adds a content entry only.
    EXPECT_EQ(heard, (std::vector<std::string> {"items", "content 1", "content 2"})) << "a new title under the same id still shows";
}

TEST(RowItemTest, TheDefaultDropCompletesOnTheMainThreadChangingNothing)
{
    PlainProvider provider;
    provider.refresh();
    auto mime = std::make_shared<QMimeData>();
    mime->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/dropped.txt"))});

    bool completed = false;
    QThread* finishedOn = nullptr;
    // The returned task is dropped and no event loop runs before the checks, so they hold only if
    // the drop finishes within this call.
    dropOnto(provider, mime, completed, finishedOn);

    EXPECT_TRUE(completed);
    EXPECT_EQ(finishedOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(provider.items().size(), 1u);
}
