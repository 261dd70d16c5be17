/*
 * Drives TileView's background picture loading on a virtual clock, with fakes behind its loaders.
 * A window tile takes a slot from the CaptureLimiter, asks for a frame, gives the slot back and
 * starts over two seconds later, while a document tile asks the thumbnailer once per item id. The
 * TileTasks fixture wires one executor through the limiter, the captures and the tiles, so that
 * advance() decides exactly what has happened when a test looks. The remaining tests cover the
 * size asked for and how often a tile renders its content.
 */
#include "rowviews/TileView.h"

#include "platform/FileThumbnailer.h"
#include "rowviews/ViewMetrics.h"
#include "runtime/Awaitables.h"
#include "runtime/ManualExecutor.h"
#include "services/CaptureLimiter.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>

#include <deque>
#include <expected>
#include <memory>
#include <vector>

using namespace lumenfly;

namespace {

// Window captures that take half a second of virtual time and answer in the order given; an
// exhausted list answers nothing.
struct FakeCaptures {
    Executor* executor = nullptr;
    std::deque<std::optional<QImage>> answers;
    // The size of each capture in the order they began; calls() counts these entries, so a capture
    // still under way is included.
    std::vector<SizeF> sizes;
    int calls() const { return int(sizes.size()); }
};

QCoro::Task<std::optional<QImage>> fakeFrame(FakeCaptures* captures, WindowInfo, SizeF size)
{
    // Recorded before the first suspension. A QCoro task runs at once up to there, so calls() goes
    // up as soon as a tile asks.
    captures->sizes.push_back(size);
    auto capturing = sleepFor(*captures->executor, Seconds(0.5));
    co_await capturing;
    // The answer is taken after the sleep, so overlapping captures receive answers in the order
    // they end. A capture whose tile has gone still uses one up.
    if (captures->answers.empty())
        co_return std::nullopt;
    std::optional<QImage> answer = captures->answers.front();
    captures->answers.pop_front();
    co_return answer;
}

// Completes inside the call with whatever answer is set at that moment, so a test sets the answer
// before the tile asks. Each request is recorded first, failed ones included.
class FakeThumbnailer final : public FileThumbnailer {
public:
    struct Request {
        QUrl file;
        SizeF size;
        double scale = 0;
    };
    std::vector<Request> requests;
    std::expected<QImage, QString> answer;

    void thumbnail(const QUrl& file, SizeF size, double scale, Completion completion) override
    {
        requests.push_back({file, size, scale});
        completion(answer);
    }
};

// Takes a slot and ends without giving it back; the test that calls this owes the limiter one
// release() per slot.
QCoro::Task<> holdSlot(CaptureLimiter& limiter)
{
    co_await limiter.acquire();
}

QImage picture(QColor color)
{
    // One solid colour, so a single pixel tells which answer a tile is showing.
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Tiles made here share the window id and pid and differ by item id alone, so a change of id is
// enough to make a tile treat the view as another item.
RowItemView windowTile(const QString& id = QStringLiteral("win-10-7"))
{
    RowItemView view;
    view.item.id = id;
    view.item.title = QStringLiteral("Notes");
    view.item.iconImage = picture(Qt::gray);
    view.style = RowItemView::Style::window;
    WindowInfo window;
    window.id = 7;
    window.pid = 10;
    view.window = window;
    return view;
}

RowItemView documentTile(const QString& path, bool loadsFileThumbnail, qreal scale = 1.0)
{
    RowItemView view;
    // The id follows the path: the same path gives an equal item, another path another item.
    view.item.id = QStringLiteral("doc-") + path;
    view.item.title = QStringLiteral("Report");
    view.item.preview = PreviewSource::file(QUrl::fromLocalFile(path));
    view.loadsFileThumbnail = loadsFileThumbnail;
    view.scale = scale;
    return view;
}

// Holds the clock and the fakes that the tiles' coroutines go on using after a tile is destroyed.
// Tiles are local to the tests, so they go before these members do.
class TileTasks : public testing::Test {
protected:
    TileTasks() { captures.executor = &executor; }
    // What is still in flight ends before the fakes go.
    ~TileTasks() override { executor.advance(Seconds(60)); }

    std::unique_ptr<TileView> makeTile(RowItemView view) { return makeTile(std::move(view), limiter); }
    // Takes the limiter separately so that a test can end one while captures still run.
    std::unique_ptr<TileView> makeTile(RowItemView view, CaptureLimiter& tileLimiter)
    {
        TileLoaders loaders;
        loaders.executor = &executor;
        loaders.limiter = &tileLimiter;
        loaders.fullSizeFrame = [this](WindowInfo window, SizeF size) { return fakeFrame(&captures, std::move(window), size); };
        loaders.fileThumbnailer = &thumbnailer;
        return std::make_unique<TileView>(std::move(view), std::move(loaders));
    }

    // Declared before the limiter, which is built from it; members are destroyed in reverse order,
    // so the clock also outlives the limiter.
    ManualExecutor executor;
    CaptureLimiter limiter {executor};
    FakeCaptures captures;
    FakeThumbnailer thumbnailer;
};

} // namespace

TEST(TileViewPictures, WindowPictureIsTheTilesImageBoxInPixels)
{
    struct BoundCase {
        TileSize tile;
        Preferences::PanelSize panel;
        qreal ratio;
        QSize pixels;
    };
    // The expected sizes fit a box rounded to whole points first and multiplied by the ratio
    // afterwards. For the large tile in the large panel, a box 145 points high at ratio 1.5 gives
    // 217.5, which rounds up to 218 pixels.
    const BoundCase cases[] = {
        {TileSize::medium, Preferences::PanelSize::medium, 1.0, {148, 84}},
        {TileSize::medium, Preferences::PanelSize::medium, 2.0, {296, 168}},
        {TileSize::small, Preferences::PanelSize::compact, 2.0, {166, 94}},
        {TileSize::large, Preferences::PanelSize::fullWidth, 1.0, {255, 145}},
        {TileSize::large, Preferences::PanelSize::large, 1.5, {383, 218}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.tile).toStdString() << " tile, " << rawValue(c.panel).toStdString()
                                        << " panel, ratio " << c.ratio);
        EXPECT_EQ(TileView::windowPicture(c.tile, c.panel, c.ratio), c.pixels);
    }
}

// The picture kept for a tile is the one it asks for: never drawn scaled up, nor scaled down.
TEST_F(TileTasks, EveryWindowTileAsksForItsWindowPicture)
{
    for (const auto& [tileSize, tileName] : rawValueTable<TileSize>) {
        for (const auto& [panelSize, panelName] : rawValueTable<Preferences::PanelSize>) {
            SCOPED_TRACE(QStringLiteral("%1 tile, %2 panel").arg(tileName, panelName).toStdString());
            RowItemView view = windowTile();
            view.scale = ViewMetrics::tileScale(tileSize, ViewMetrics::panelTileScale(panelSize));
            // Emptied for each pair of sizes, so the count of one below belongs to this tile.
            captures.sizes.clear();
            auto tile = makeTile(std::move(view));
            ASSERT_EQ(captures.calls(), 1);
            // Uses the tile's own pixel ratio, so the comparison does not depend on the screen the
            // test runs on.
            const QSize kept = TileView::windowPicture(tileSize, panelSize, tile->devicePixelRatioF());
            EXPECT_EQ(captures.sizes[0], (SizeF {double(kept.width()), double(kept.height())}));
            tile.reset();
            // Outlasts the half-second capture, so its slot is free again before the next tile is
            // made.
            executor.advance(Seconds(1));
        }
    }
}

// On the clock, captures begin at 0, 2.5, 5.0 and 7.5 seconds: half a second of capturing, then
// two seconds of waiting. The checks fall at 0.5, 2.4, 2.6, 5.6 and 8.1 seconds, just beside those
// moments.
TEST_F(TileTasks, WindowTileRecapturesTwoSecondsAfterEachCaptureAndKeepsItsLastPicture)
{
    captures.answers = {std::nullopt, std::nullopt, picture(Qt::red), std::nullopt};
    auto tile = makeTile(windowTile());
    ASSERT_EQ(captures.calls(), 1);
    EXPECT_EQ(captures.sizes[0], (SizeF {148, 84}));
    EXPECT_EQ(limiter.running(), 1);

    executor.advance(Seconds(0.5));
    EXPECT_EQ(limiter.running(), 0);
    EXPECT_FALSE(tile->thumbnail()) << "an empty answer keeps the icon";
    // Now at 2.4 seconds, a tenth before the second capture is due, which shows that the wait
    // counts from the end of a capture and not from its start.
    executor.advance(Seconds(1.9));
    EXPECT_EQ(captures.calls(), 1);
    executor.advance(Seconds(0.2));
    EXPECT_EQ(captures.calls(), 2);

    // Now at 5.6 seconds: the second capture ended empty at 3.0, and the third began at 5.0 and
    // brought the red picture at 5.5.
    executor.advance(Seconds(3.0));
    EXPECT_EQ(captures.calls(), 3);
    ASSERT_TRUE(tile->thumbnail());
    EXPECT_EQ(tile->thumbnail()->pixelColor(0, 0), QColor(Qt::red));

    executor.advance(Seconds(2.5));
    EXPECT_EQ(captures.calls(), 4);
    ASSERT_TRUE(tile->thumbnail()) << "an empty answer keeps the last picture";
    EXPECT_EQ(tile->thumbnail()->pixelColor(0, 0), QColor(Qt::red));
}

// A row of a thousand windows captures again only the tiles in view; one scrolled away keeps its
// picture and is captured again once it is back in view.
TEST_F(TileTasks, OnlyATileInViewIsCapturedAgain)
{
    QScrollArea strip;
    strip.resize(300, 150);
    auto* content = new QWidget;
    content->resize(2000, 120);
    strip.setWidget(content);
    auto near = makeTile(windowTile(QStringLiteral("win-10-7")));
    auto far = makeTile(windowTile(QStringLiteral("win-10-8")));
    // Parented before the strip is shown, because a child added to an already visible widget stays
    // hidden until it is shown itself. The first captures have begun by then, so they do not wait
    // for a tile to be visible.
    for (TileView* tile : {near.get(), far.get()})
        tile->setParent(content);
    near->move(0, 0);
    far->move(1700, 0);
    strip.show();
    ASSERT_EQ(captures.calls(), 2) << "each tile's first picture";
    executor.advance(Seconds(0.5));

    executor.advance(Seconds(2.0));
    EXPECT_EQ(captures.calls(), 3) << "the tile in view only";
    executor.advance(Seconds(2.5));
    EXPECT_EQ(captures.calls(), 4);

    // The content is 2000 wide and the viewport at most 300, so the far end brings the tile at
    // 1700 into view and leaves the one at 0 outside.
    strip.horizontalScrollBar()->setValue(strip.horizontalScrollBar()->maximum());
    executor.advance(Seconds(2.5));
    EXPECT_EQ(captures.calls(), 5) << "the tile come into view, not the one gone out";
    executor.advance(Seconds(2.5));
    EXPECT_EQ(captures.calls(), 6);
    // Takes the tiles out of the content widget, which as Qt parent would delete its children, and
    // leaves the unique_ptrs as sole owners.
    near->setParent(nullptr);
    far->setParent(nullptr);
}

// At one pixel per point, as the offscreen screen has it.
TEST_F(TileTasks, CaptureAskedAtTheScaledBoxInPixels)
{
    RowItemView view = windowTile();
    // The 148 x 84 box times 0.75 is 111 x 63, with nothing to round.
    view.scale = 0.75;
    auto tile = makeTile(view);
    ASSERT_EQ(captures.calls(), 1);
    EXPECT_EQ(captures.sizes[0], (SizeF {111, 63}));
}

// The slot belongs to the capture, not to the tile: it stays taken from the removal at 0.2 seconds
// until the capture ends at 0.5. The long advance afterwards shows that the loop does not go on
// without its tile.
TEST_F(TileTasks, TileRemovedDuringACaptureGivesItsSlotBackWhenTheCaptureEnds)
{
    auto tile = makeTile(windowTile());
    executor.advance(Seconds(0.2));
    tile.reset();
    EXPECT_EQ(limiter.running(), 1);
    executor.advance(Seconds(0.3));
    EXPECT_EQ(limiter.running(), 0);
    executor.advance(Seconds(10));
    EXPECT_EQ(captures.calls(), 1);
}

TEST_F(TileTasks, TileRemovedWhileWaitingTakesItsTurnAndGivesTheSlotBackWithoutCapturing)
{
    // Fills the limiter, so the tile made next has to wait in line.
    for (int slot = 0; slot < CaptureLimiter::limit; ++slot)
        holdSlot(limiter);
    auto tile = makeTile(windowTile());
    executor.runUntilIdle();
    EXPECT_EQ(limiter.waitingCount(), 1);
    tile.reset();
    EXPECT_EQ(limiter.waitingCount(), 1) << "it stays in line";

    // The freed slot passes to the removed tile's turn, which hands it straight back; the count
    // therefore drops by one and no capture is asked for.
    limiter.release();
    executor.runUntilIdle();
    EXPECT_EQ(limiter.waitingCount(), 0);
    EXPECT_EQ(limiter.running(), CaptureLimiter::limit - 1);
    EXPECT_EQ(captures.calls(), 0);
    // Starts at 1 because one of the held slots was already released above.
    for (int slot = 1; slot < CaptureLimiter::limit; ++slot)
        limiter.release();
}

// At teardown the tiles and the limiter go while captures are still under way and a tile is still
// in line; the captures end later and must not reach the limiter (AddressSanitizer sees it).
TEST_F(TileTasks, LimiterEndedDuringCapturesIsNotReachedWhenTheyEnd)
{
    auto ending = std::make_unique<CaptureLimiter>(executor);
    std::vector<std::unique_ptr<TileView>> tiles;
    // The bound is inclusive, which makes one tile more than there are slots; that tile is the one
    // left in line.
    for (int index = 0; index <= CaptureLimiter::limit; ++index)
        tiles.push_back(makeTile(windowTile(QStringLiteral("win-10-%1").arg(index)), *ending));
    executor.runUntilIdle();
    ASSERT_EQ(captures.calls(), CaptureLimiter::limit);
    ASSERT_EQ(ending->waitingCount(), 1);

    executor.advance(Seconds(0.2));
    // The tiles go first and the limiter second, at 0.2 seconds. The captures end at 0.5, within
    // the next advance, when neither is left.
    tiles.clear();
    ending.reset();
    executor.advance(Seconds(0.5));
    executor.advance(Seconds(10));
    EXPECT_EQ(captures.calls(), CaptureLimiter::limit) << "the tile in line leaves without capturing";
}

// The old capture runs from 0 to 0.5 seconds and the new one from 0.2 to 0.7. Both hold a slot
// meanwhile, as changing the item does not cut the old capture short.
TEST_F(TileTasks, AnotherItemDropsTheCaptureUnderWayAndStartsAfresh)
{
    // Red goes to the old item's capture, which ends first, and blue to the new one's, so a red
    // tile would mean that the dropped answer got through.
    captures.answers = {picture(Qt::red), picture(Qt::blue)};
    auto tile = makeTile(windowTile());
    executor.advance(Seconds(0.2));
    tile->setView(windowTile(QStringLiteral("win-10-8")));
    EXPECT_EQ(captures.calls(), 2);
    EXPECT_EQ(limiter.running(), 2);

    executor.advance(Seconds(0.3));
    EXPECT_FALSE(tile->thumbnail()) << "the old item's capture is dropped";
    executor.advance(Seconds(0.2));
    ASSERT_TRUE(tile->thumbnail());
    EXPECT_EQ(tile->thumbnail()->pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(limiter.running(), 0);

    // One loop left: the next capture two seconds after the new item's.
    executor.advance(Seconds(2.1));
    // Now at 2.8 seconds, with the new item's next capture due at 2.7. A surviving loop for the
    // old item would have captured at 2.5 and made this 4.
    EXPECT_EQ(captures.calls(), 3);

    // The same item again changes nothing under way.
    tile->setView(windowTile(QStringLiteral("win-10-8")));
    EXPECT_EQ(captures.calls(), 3);
}

TEST_F(TileTasks, TilesWithoutAWindowCaptureNothing)
{
    RowItemView view = windowTile();
    view.window.reset();
    auto tile = makeTile(view);
    // Long enough for several rounds of capturing, so this rules out a late start as well as an
    // immediate one.
    executor.advance(Seconds(10));
    EXPECT_EQ(captures.calls(), 0);
}

TEST_F(TileTasks, FileThumbnailOnlyForTilesThatAskAndHaveAFile)
{
    struct Case {
        const char* name;
        RowItemView view;
        std::optional<SizeF> requested;
    };
    // Both special views keep loadsFileThumbnail on, so it is the kind of preview, or its absence,
    // that prevents the request.
    RowItemView windowPreview = documentTile(QStringLiteral("/tmp/a.pdf"), true);
    windowPreview.item.preview = PreviewSource::window(3);
    RowItemView noPreview = documentTile(QStringLiteral("/tmp/a.pdf"), true);
    noPreview.item.preview.reset();
    // The size asked for is the 44-point icon box times the view's scale: at 1.5 it is 66 x 66.
    const Case cases[] = {
        {"recent document", documentTile(QStringLiteral("/tmp/a.pdf"), true), SizeF {44, 44}},
        {"recent document, large", documentTile(QStringLiteral("/tmp/a.pdf"), true, 1.5), SizeF {66, 66}},
        {"not asked", documentTile(QStringLiteral("/tmp/a.pdf"), false), std::nullopt},
        {"window preview", windowPreview, std::nullopt},
        {"no preview", noPreview, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        thumbnailer.requests.clear();
        thumbnailer.answer = picture(Qt::green);
        auto tile = makeTile(c.view);
        executor.runUntilIdle();
        ASSERT_EQ(thumbnailer.requests.size(), c.requested ? 1u : 0u);
        EXPECT_EQ(tile->thumbnail().has_value(), c.requested.has_value());
        if (!c.requested)
            continue;
        EXPECT_EQ(thumbnailer.requests[0].file, QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf")));
        EXPECT_EQ(thumbnailer.requests[0].size, *c.requested);
        // The pixel scale asked for is 2 for the larger tile too; the view's scale shows in the
        // size alone.
        EXPECT_EQ(thumbnailer.requests[0].scale, 2.0);
    }
}

TEST_F(TileTasks, FailedFileThumbnailKeepsTheIconAndAnotherItemAsksAgain)
{
    thumbnailer.answer = std::unexpected(QStringLiteral("no thumbnail"));
    auto tile = makeTile(documentTile(QStringLiteral("/tmp/a.pdf"), true));
    executor.runUntilIdle();
    EXPECT_FALSE(tile->thumbnail());

    // The thumbnailer would now succeed, so a tile that stays without a picture shows that a
    // failure is not tried again for the same id.
    thumbnailer.answer = picture(Qt::green);
    tile->setView(documentTile(QStringLiteral("/tmp/a.pdf"), true));
    executor.runUntilIdle();
    EXPECT_EQ(thumbnailer.requests.size(), 1u) << "once per item id";

    tile->setView(documentTile(QStringLiteral("/tmp/b.pdf"), true));
    executor.runUntilIdle();
    ASSERT_EQ(thumbnailer.requests.size(), 2u);
    EXPECT_TRUE(tile->thumbnail());
}

TEST_F(TileTasks, ThumbnailResetsForAnotherItem)
{
    thumbnailer.answer = picture(Qt::green);
    auto tile = makeTile(documentTile(QStringLiteral("/tmp/a.pdf"), true));
    executor.runUntilIdle();
    ASSERT_TRUE(tile->thumbnail());
    // The new view does not ask for a thumbnail, so no later answer can hide whether the old
    // picture was dropped.
    tile->setView(documentTile(QStringLiteral("/tmp/b.pdf"), false));
    EXPECT_FALSE(tile->thumbnail());
}

// Counts content renders across grabs: two grabs share one render, an equal view and a selection
// change add none, and a new title adds one.
TEST_F(TileTasks, PictureIsDrawnOncePerContentChangeNotPerPaint)
{
    RowItemView view = documentTile(QStringLiteral("/tmp/a.pdf"), false);
    auto tile = makeTile(view);
    EXPECT_EQ(tile->focusPolicy(), Qt::NoFocus);
    const QImage first = tile->grab().toImage();
    tile->grab();
    EXPECT_EQ(tile->tileImage().contentRenderCount(), 1);

    // Equal content in a fresh value.
    tile->setView(documentTile(QStringLiteral("/tmp/a.pdf"), false));
    tile->grab();
    EXPECT_EQ(tile->tileImage().contentRenderCount(), 1);

    // Selection composes the kept content anew; a hidden tile takes the look at once.
    view.isSelected = true;
    tile->setView(view);
    EXPECT_EQ(tile->selectionAmount(), 1.0);
    const QImage selected = tile->grab().toImage();
    // The pictures must differ although the render count stays at 1, so the selection is put on
    // top of the kept content.
    EXPECT_NE(selected, first);
    EXPECT_EQ(tile->tileImage().contentRenderCount(), 1);

    view.item.title = QStringLiteral("Report, final");
    tile->setView(view);
    tile->grab();
    EXPECT_EQ(tile->tileImage().contentRenderCount(), 2);
}
