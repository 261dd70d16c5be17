/*
 * Follows a real web view between its host, which owns it, and the tile that shows it. A tile asks
 * for the view after it has painted and the queue has run, so the tests call paintAndRun() before
 * they look for one. The tile then holds the view as a child widget and gives it its geometry and
 * its menu callback. Both are taken back when the tile goes or another tile of the same host
 * claims the view.
 */
#include "WidgetRowWorld.h"

#include "support/BeforeApplication.h"
#include "support/EventLoop.h"
#include "support/WebPages.h"
#include "widgets/WidgetScheme.h"
#include "widgets/WidgetWebView.h"

#include <QApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QWheelEvent>

LUMENFLY_TESTS_SHOW_WEB_PAGES()

using namespace lumenfly;
using namespace lumenfly::test;

TEST(WidgetTilePage, AsksForOneWebViewAfterItsFirstFrameAndTakesTheHostsNextOne)
{
    WidgetRowWorld world;
    WidgetTile* tile = world.widgetTile(0);
    const std::shared_ptr<WidgetHost> host = tile->host();
    EXPECT_EQ(host->webView(), nullptr) << "making the row starts no page";

    world.paintAndRun();
    // The QPointer turns null when the view is deleted, so it can still be compared after the host
    // has let go of the view.
    QPointer<WidgetWebView> first = host->webView();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tile->webView(), first.data());
    EXPECT_EQ(first->parentWidget(), tile);
    EXPECT_EQ(first->geometry(), tile->pageRect());
    EXPECT_EQ(first->geometry(), tile->faceRect().toRect()) << "a page fills the face of a tile not selected";
    world.paintAndRun();
    EXPECT_EQ(host->webView(), first.data()) << "asked for once";

    // The host lets go of its page (a panel hide) while the tile is still shown: a new page.
    host->takeSnapshot(world.pictures.path());
    // Each turn paints again, because the request for a new page follows a paint. If the old view
    // is already deleted, first.data() is null, so the host's view must be checked for null as
    // well as for being different.
    ASSERT_TRUE(spinUntil(
        [&] {
            world.paintAndRun();
            return host->webView() && host->webView() != first.data();
        },
        std::chrono::seconds(10)));
    EXPECT_NE(host->webView(), first.data());
    EXPECT_EQ(tile->webView(), host->webView());
    EXPECT_EQ(tile->webView()->parentWidget(), tile);
    EXPECT_TRUE(first.isNull() || !first->isVisible()) << "the page let go of leaves the face; the host deletes it";

    // A hidden tile starts no page.
    world.view->hide();
    host->takeSnapshot(world.pictures.path());
    ASSERT_TRUE(spinUntil(
        [&] {
            world.paintAndRun();
            return host->webView() == nullptr;
        },
        std::chrono::seconds(10)));
    // One more round after the view is gone gives a late request the chance to show itself.
    world.paintAndRun();
    EXPECT_EQ(host->webView(), nullptr);
}

TEST(WidgetTilePage, ATileGoneFirstGivesThePageBackToItsHost)
{
    WidgetRowWorld world;
    world.paintAndRun();
    const std::shared_ptr<WidgetHost> host = world.widgetTile(0)->host();
    QPointer<WidgetWebView> page = host->webView();
    ASSERT_NE(page, nullptr);

    // The rows are rebuilt: the new row's tile takes the page from the old one, which then goes.
    WidgetRowWorld rebuilt(world.provider);
    WidgetTile* newTile = rebuilt.widgetTile(0);
    ASSERT_EQ(newTile->host(), host);
    EXPECT_EQ(newTile->webView(), page.data()) << "a page the host still has moves into the new tile";
    EXPECT_EQ(world.widgetTile(0)->webView(), nullptr);
    // Destroying the old row would delete the page too if it were still a child there, since Qt
    // deletes children with their parent.
    world.view.reset();
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page->parentWidget(), newTile);

    // No tile is left to take the page, so the dying one has to unparent and hide it first. It
    // also clears the menu callback, which would otherwise reach into a destroyed tile.
    rebuilt.view.reset();
    ASSERT_FALSE(page.isNull()) << "the host owns its page";
    EXPECT_EQ(page->parentWidget(), nullptr);
    EXPECT_FALSE(page->isVisible());
    EXPECT_FALSE(page->showTileMenu);
}


TEST(WidgetTilePage, ThePageShowsTheTilesMenuAndMovesWithItsFace)
{
    WidgetRowWorld world;
    world.paintAndRun();
    WidgetTile* tile = world.widgetTile(1);
    WidgetWebView* page = tile->webView();
    ASSERT_NE(page, nullptr);
    // The callback may be empty, as it is for a page without a tile, so it is checked before it is
    // called.
    ASSERT_TRUE(page->showTileMenu);
    EXPECT_TRUE(page->showTileMenu(QPoint(5, 5)));
    ASSERT_EQ(world.menus.size(), 1u);
    EXPECT_EQ(world.menus[0].items.size(), 4u);
    world.provider->actions.clear();
    EXPECT_FALSE(page->showTileMenu(QPoint(5, 5))) << "the page's own menu";

    // Selected, the face is lifted and grown and the page lies inside its border, where a page
    // composed over the window would otherwise hide the border.
    const QRect resting = page->geometry();
    world.selected = tile->view().item.id;
    world.view->selectionChanged();
    settleSelection(*tile);
    EXPECT_EQ(page->geometry(), tile->pageRect());
    // The inset of 2 is taken from the unrounded face and the result is rounded afterwards. Doing
    // it in the other order could shift an edge by a pixel.
    EXPECT_EQ(page->geometry(), tile->faceRect().adjusted(2, 2, -2, -2).toRect());
    // One pixel of tolerance covers the rounding to whole pixels and the whole-number centre of a
    // QRect.
    EXPECT_NEAR(page->geometry().center().y(), resting.center().y() - 2, 1);
    world.selected.reset();
    world.view->selectionChanged();
    settleSelection(*tile);
    EXPECT_EQ(page->geometry(), resting);
}

TEST(WidgetTilePage, AWheelOverThePageScrollsTheRowNotThePage)
{
    WidgetRowWorld world;
    world.paintAndRun();
    TileStrip* strip = world.view->strip();
    ASSERT_EQ(strip->horizontalScrollBar()->value(), 0);
    WidgetWebView* page = world.widgetTile(0)->webView();
    ASSERT_NE(page, nullptr);
    // Sent to the page's own input widget once it has one, else to the page.
    QWidget* input = page;
    while (input->focusProxy())
        input = input->focusProxy();
    const QPointF at(20, 20);
    // Qt counts 120 units for a usual wheel notch, so -240 sideways is two notches. The negative
    // sign moves the row towards its end, and the pixel delta is left empty as with a plain mouse
    // wheel.
    QWheelEvent wheel(at, input->mapToGlobal(at), QPoint(), QPoint(-240, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(input, &wheel);
    EXPECT_GT(strip->horizontalScrollBar()->value(), 0);
}
