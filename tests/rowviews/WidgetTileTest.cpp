/*
 * Builds rows of widget tiles in a WidgetRowWorld and checks their geometry, painting, notice,
 * menu, selection and hover without a live web page. A test usually takes a tile from the world,
 * acts on it through its host, the provider or a sent event, and then reads what the world
 * recorded or the pixels that grab() paints. Selection runs two ways: a test writes world.selected
 * and calls selectionChanged() to update the tiles, while pointer events make the row write
 * world.selected itself. Tiles can be replaced when the provider's hosts change, so they are
 * looked up again after that.
 */
#include "WidgetRowWorld.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>

// No page is made here: the main queue, where a tile asks for its page, never runs.

using namespace lumenfly;
using namespace lumenfly::test;

TEST(WidgetTile, FaceSizeIsTheMediumFaceTimesTheScaleRoundedHalvesUp)
{
    struct SizeCase {
        TileSize tileSize;
        qreal panelTileScale;
        QSize face;
    };
    // The small face is 0.75 and the large one 1.5 times the medium 220 by 138. Small gives 138 *
    // 0.75 = 103.5, which becomes 104, and medium at 1.25 gives 172.5, which becomes 173. Rounding
    // down or to even would fail one of these rows.
    const SizeCase cases[] = {
        {TileSize::medium, 1.0, {220, 138}},
        {TileSize::small, 1.0, {165, 104}},
        {TileSize::large, 1.0, {330, 207}},
        {TileSize::medium, 1.25, {275, 173}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.tileSize) << " at " << c.panelTileScale);
        WidgetRowWorld world(nullptr, c.tileSize, c.panelTileScale);
        WidgetTile* tile = world.widgetTile(0);
        ASSERT_NE(tile, nullptr);
        // The face is measured in the tile's own coordinates, so it starts after both the overhang
        // and the inset of 8 on the left and at the top.
        EXPECT_EQ(tile->faceRect(), QRectF(QPointF(TileImage::overhang + 8, TileImage::overhang + 8), QSizeF(c.face)));
        // The name's line and the insets around the face, nothing the page decides.
        EXPECT_EQ(tile->width(), c.face.width() + 2 * 8 + 2 * TileImage::overhang);
        // The height has only a lower bound, because the name's line adds an amount that depends
        // on the font.
        EXPECT_GT(tile->height(), c.face.height() + 2 * 8 + 4 + 2 * TileImage::overhang);
        // The strip lays tiles out by their size without the overhang. The tile widget itself is
        // larger by one overhang on each side, so neighbouring widgets may overlap there.
        EXPECT_EQ(world.view->strip()->tileRect(0).size(), tile->size() - QSize(2 * TileImage::overhang, 2 * TileImage::overhang));
    }
}

TEST(WidgetTile, ShowsTheStoredPictureFillingTheFaceWhileThePageHasNotRendered)
{
    WidgetRowWorld world;
    WidgetTile* pictured = world.widgetTile(0);
    WidgetTile* bare = world.widgetTile(1);
    // Only the first tile's host gets a picture, and it gets it after the tile was made, so the
    // tile has to notice a picture that arrives late.
    world.storePicture(*pictured->host(), bandedPicture());
    ASSERT_TRUE(pictured->showsSnapshot());
    EXPECT_FALSE(bare->showsSnapshot());

    // Samples the centre of the face and points 2 pixels inside its top, left and right edges. The
    // palette is set first so that the colours are known. Widget coordinates are used directly as
    // image coordinates, which holds at a device pixel ratio of 1.
    const auto pixelsAt = [](WidgetTile* tile) {
        tile->setPalette(test::plainPalette());
        const QImage image = tile->grab().toImage();
        const QRect face = tile->faceRect().toRect();
        return std::vector<QColor> {
            image.pixelColor(face.center()),
            image.pixelColor(face.center().x(), face.top() + 2),
            image.pixelColor(face.left() + 2, face.center().y()),
            image.pixelColor(face.right() - 2, face.center().y()),
        };
    };
    for (const QColor& pixel : pixelsAt(pictured))
        EXPECT_TRUE(test::isNear(pixel, Qt::red)) << "filled, the band cut off, not fitted: " << pixel.name().toStdString();
    // Without a picture: only the faint face fill until the page paints.
    for (const QColor& pixel : pixelsAt(bare))
        EXPECT_FALSE(test::isNear(pixel, Qt::red) || test::isNear(pixel, Qt::blue));

    // A reload shows the picture again until the page has loaded anew.
    pictured->host()->reload();
    EXPECT_TRUE(pictured->showsSnapshot());
}

// Where the web engine cannot sandbox a page, starting it ends the whole process: the face says why
// instead, over no picture, and no page is asked for when the main queue runs.
TEST(WidgetTile, WhereThePageCannotBeSandboxedTheFaceSaysWhyAndNoPageIsMade)
{
    struct NoticeCase {
        WebEngineSandbox::State sandbox;
        const char* key;
    };
    const NoticeCase cases[] = {
        {WebEngineSandbox::State::runningAsRoot, "widgets.unavailable.runningAsRoot"},
        {WebEngineSandbox::State::refusedBySystem, "widgets.unavailable.refusedBySystem"},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.key);
        WidgetRowWorld world(nullptr, TileSize::medium, 1.0, c.sandbox);
        WidgetTile* tile = world.widgetTile(0);
        ASSERT_NE(tile, nullptr);
        // A picture is stored on purpose: without one, showsSnapshot() would be false anyway and
        // would not prove that the notice takes its place.
        world.storePicture(*tile->host(), bandedPicture());
        EXPECT_FALSE(tile->showsSnapshot());
        const QString notice = Localization().localizedString(QString::fromLatin1(c.key));
        // If the lookup only handed the key back, the comparisons below could pass with an
        // untranslated notice, so that is ruled out first.
        ASSERT_NE(notice, QString::fromLatin1(c.key));
        EXPECT_EQ(tile->noticeText(), notice);
        EXPECT_EQ(tile->accessibleDescription(), notice) << "told when the check answered, after the tile was made";

        // Painting and then running the queue is what makes a tile ask for its page, so the null
        // web views below mean the request was held back, not that it had no chance to run.
        world.paintAndRun();
        for (int index = 0; index < 3; ++index) {
            ASSERT_NE(world.widgetTile(index), nullptr);
            EXPECT_EQ(world.widgetTile(index)->host()->webView(), nullptr);
        }
        EXPECT_FALSE(world.web.isEngineStarted());
        tile->setPalette(test::plainPalette());
        const QImage face = tile->grab().toImage();
        // Red 16 pixels in from the face's corner would mean that the stored picture was painted
        // under the notice.
        EXPECT_FALSE(test::isNear(face.pixelColor(tile->faceRect().toRect().topLeft() + QPoint(16, 16)), Qt::red));
    }
}

// The check makes a child process and waits for it: never on the main queue. Until it answers no
// page is made and nothing is said.
TEST(WidgetTile, NoPageIsMadeBeforeTheSandboxCheckAnswersOnAWorker)
{
    // A host alone is enough here: the check belongs to the host and needs no tile or row.
    HostWorld world;
    const auto host = world.host(QStringLiteral("clock"));
    std::vector<WebEngineSandbox::State> told;
    const auto telling = host->observeSandbox([&](const WebEngineSandbox::State& state) { told.push_back(state); });
    EXPECT_EQ(host->sandbox(), WebEngineSandbox::State::checking);
    EXPECT_FALSE(host->canShowPage());
    // Asking for a page while the state is still checking gives null. It does not run the check on
    // the calling thread either, as sandboxCheckedOn stays null until the executor runs.
    EXPECT_EQ(host->makeWebView(), nullptr);
    EXPECT_EQ(world.sandboxCheckedOn, nullptr);

    // The answer is set before the executor runs, because the check reads it when it runs and not
    // when the host is made.
    world.sandbox = WebEngineSandbox::State::refusedBySystem;
    world.executor.runUntilIdle();
    EXPECT_EQ(world.sandboxCheckedOn, &world.executor.blockingPool());
    // The observer hears the answer once. The checking state that held when it was added is not
    // passed on to it.
    EXPECT_EQ(told, std::vector {WebEngineSandbox::State::refusedBySystem});
    EXPECT_EQ(host->sandbox(), WebEngineSandbox::State::refusedBySystem);
    EXPECT_FALSE(world.web.isEngineStarted());
}

TEST(WidgetTile, ARightClickShowsTheItemsMenuOfTheWidgetCommands)
{
    WidgetRowWorld world;
    WidgetTile* tile = world.widgetTile(1);
    EXPECT_TRUE(tile->showMenu(QPoint(5, 5)));
    ASSERT_EQ(world.menus.size(), 1u);
    // The performed text is what the provider records when the entry's handler runs: the command,
    // a space and the item's id.
    struct EntryCase {
        const char* titleKey;
        const char* symbol;
        bool isDestructive;
        const char* performed;
    };
    const EntryCase entries[] = {
        {"widgets.reload", "arrow.clockwise", false, "widgets.reload calendar"},
        {"widgets.edit", "square.and.pencil", false, "widgets.edit calendar"},
        {"rowAction.openInFinder", "folder", false, "rowAction.openInFinder calendar"},
        {"widgets.remove", "trash", true, "widgets.remove calendar"},
    };
    const Menu& menu = world.menus[0];
    // The loop below indexes the menu by the table's length, so a different count has to stop the
    // test here.
    ASSERT_EQ(menu.items.size(), std::size(entries));
    const Localization localization;
    for (std::size_t index = 0; index < std::size(entries); ++index) {
        const EntryCase& entry = entries[index];
        SCOPED_TRACE(entry.titleKey);
        EXPECT_EQ(menu.items[index].title, localization.localizedString(QString::fromLatin1(entry.titleKey)));
        EXPECT_EQ(menu.items[index].iconName, QString::fromLatin1(entry.symbol));
        EXPECT_EQ(menu.items[index].isDestructive, entry.isDestructive);
        // Cleared before each handler, so that the comparison sees that handler's call alone.
        world.provider->calls.clear();
        menu.items[index].handler();
        EXPECT_EQ(world.provider->calls, std::vector<std::string> {entry.performed});
    }

    // A right click beside the page, on the name, goes on to the row: the same menu.
    const QPoint name(tile->width() / 2, tile->height() - TileImage::overhang - 9);
    // The point lies 9 pixels above the tile's lower edge once the overhang is taken off, which
    // puts it on the name and below the face.
    QMouseEvent press(QEvent::MouseButtonPress, name, tile->mapToGlobal(name), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(tile, &press);
    ASSERT_EQ(world.menus.size(), 2u);
    EXPECT_EQ(world.menus[1].items.size(), std::size(entries));

    // Without commands the page keeps its own menu.
    world.provider->actions.clear();
    // The commands are read when the menu is asked for, so emptying them affects a tile that
    // already exists. False tells the caller that no menu was shown.
    EXPECT_FALSE(tile->showMenu(QPoint(5, 5)));
    EXPECT_EQ(world.menus.size(), 2u);
}

TEST(WidgetTile, SelectionLiftsAndGrowsTheFaceWithAnAccentBorderAndGlow)
{
    WidgetRowWorld world;
    WidgetTile* tile = world.widgetTile(0);
    tile->setPalette(test::plainPalette());
    const QRectF resting = tile->faceRect();
    const QColor accent = test::plainPalette().color(QPalette::Highlight);
    // Reads two pixels at the face's mid-height, one 1 pixel inside its left edge for the border
    // and one 3 pixels outside it for the glow. The face is asked for on each call, so the samples
    // follow it when it grows.
    const auto looks = [&] {
        const QImage image = tile->grab().toImage();
        const QRectF face = tile->faceRect();
        return std::pair {image.pixelColor(QPointF(face.left() + 1, face.center().y()).toPoint()),
            image.pixelColor(QPointF(face.left() - 3, face.center().y()).toPoint())};
    };
    const auto [restingBorder, restingGlow] = looks();
    EXPECT_FALSE(test::isNear(restingBorder, accent));

    // The row reads world.selected inside selectionChanged(), so the id has to be set first.
    // Settling comes before any measuring, as the face would otherwise be caught between its two
    // sizes.
    world.selected = tile->view().item.id;
    world.view->selectionChanged();
    settleSelection(*tile);
    EXPECT_TRUE(tile->view().isSelected);
    const QRectF selected = tile->faceRect();
    // A face of 220 by 138 grows to 224.4 by 140.76. It grows about its centre, which moves only
    // upwards, by 2, since y counts downwards.
    EXPECT_DOUBLE_EQ(selected.width(), resting.width() * 1.02);
    EXPECT_DOUBLE_EQ(selected.height(), resting.height() * 1.02);
    EXPECT_DOUBLE_EQ(selected.center().x(), resting.center().x());
    EXPECT_DOUBLE_EQ(selected.center().y(), resting.center().y() - 2);
    const auto [selectedBorder, selectedGlow] = looks();
    EXPECT_TRUE(test::isNear(selectedBorder, accent)) << selectedBorder.name().toStdString();
    // The glow tints what lies beside the face towards the accent.
    EXPECT_LT(selectedGlow.red(), restingGlow.red() - 10) << selectedGlow.name().toStdString();
    // This relies on the accent having more green than red. Darkening alone, as from a plain
    // shadow, would lower red but leave the two equal on a grey ground.
    EXPECT_GT(selectedGlow.green(), selectedGlow.red());

    world.selected.reset();
    world.view->selectionChanged();
    settleSelection(*tile);
    EXPECT_EQ(tile->faceRect(), resting);
    // The pixels must match exactly, so no trace of the border or glow may stay behind.
    EXPECT_EQ(looks(), std::pair(restingBorder, restingGlow));
}

TEST(WidgetTile, AWidgetsRowPlacesWidgetTilesForItemsWithHostsOnly)
{
    WidgetRowWorld world;
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        ASSERT_NE(world.widgetTile(index), nullptr);
        EXPECT_EQ(world.widgetTile(index)->host(), world.provider->hosts[world.provider->tiles[std::size_t(index)].id]);
        EXPECT_FALSE(world.widgetTile(index)->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the page takes the pointer";
    }

    // An item without a host is an ordinary tile, and becomes a widget tile once it has one.
    const QString calendar = world.provider->tiles[1].id;
    auto hosts = world.provider->hosts;
    // The host is kept here before its entry is erased, so that the very same one can be given
    // back later.
    const auto calendarHost = hosts[calendar];
    hosts.erase(calendar);
    world.provider->setHosts(hosts);
    ASSERT_NE(world.view->tile(calendar), nullptr);
    // The item keeps a tile, as the line above demands. Only the tile's type shows that it is not
    // a widget tile.
    EXPECT_EQ(dynamic_cast<WidgetTile*>(world.view->tile(calendar)), nullptr);
    hosts[calendar] = calendarHost;
    world.provider->setHosts(hosts);
    EXPECT_EQ(world.widgetTile(1)->host(), calendarHost);

    // A row whose provider has no hosts is drawn as before.
    auto plain = std::make_shared<PlainProvider>();
    // The items are the same as in the widgets row, so the provider's lack of hosts is the only
    // cause of the ordinary tiles.
    plain->tiles = world.provider->tiles;
    plain->refresh();
    WidgetRowWorld ordinary(plain);
    ASSERT_EQ(ordinary.view->tiles().size(), 3u);
    for (TileView* tile : ordinary.view->tiles())
        EXPECT_EQ(dynamic_cast<WidgetTile*>(tile), nullptr);
}

TEST(WidgetTile, ThePointerOverATileSelectsItAndTheKeyboardScrollsToIt)
{
    WidgetRowWorld world;
    WidgetTile* last = world.widgetTile(2);

    // Moving over a tile's name hovers it through the strip, as over any tile.
    WidgetTile* middle = world.widgetTile(1);
    const QPoint name(middle->width() / 2, middle->height() - TileImage::overhang - 9);
    QMouseEvent move(QEvent::MouseMove, name, middle->mapToGlobal(name), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(middle, &move);
    EXPECT_EQ(world.selected, middle->view().item.id);

    // The pointer may enter straight onto the page, which the strip underneath never sees.
    QEnterEvent enter(QPointF(40, 40), QPointF(40, 40), last->mapToGlobal(QPointF(40, 40)));
    // The event goes straight to the tile, with no move sent to the strip, so the tile has to
    // report the hover itself.
    QApplication::sendEvent(last, &enter);
    EXPECT_EQ(world.selected, last->view().item.id);
    EXPECT_TRUE(last->view().isSelected);
    EXPECT_NE(world.view->strip()->scrollAnimation()->state(), QAbstractAnimation::Running) << "a hover never scrolls";

    // The panel's keyboard moves back to the first tile: the strip scrolls to it.
    TileStrip* strip = world.view->strip();
    // The row starts from its far end so that the first tile needs a scroll. The assertion below
    // it makes sure the row is wider than its viewport; otherwise the value would already be 0.
    strip->horizontalScrollBar()->setValue(strip->horizontalScrollBar()->maximum());
    ASSERT_GT(strip->horizontalScrollBar()->value(), 0);
    world.selected = world.provider->tiles[0].id;
    world.view->selectionChanged();
    EXPECT_TRUE(world.widgetTile(0)->view().isSelected);
    EXPECT_FALSE(last->view().isSelected);
    ASSERT_EQ(strip->scrollAnimation()->state(), QAbstractAnimation::Running);
    // The target is read from the animation instead of waiting for it to finish: 0 is the row's
    // start, where the first tile lies.
    EXPECT_EQ(strip->scrollAnimation()->endValue().toInt(), 0);
    strip->scrollAnimation()->stop();
}
