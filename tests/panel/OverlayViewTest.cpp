/*
 * Builds the panel's widget tree over a world of fake rows and checks that it follows preferences,
 * typing, menus and drags. Input enters through key events to the keyboard catcher, button clicks,
 * menu handlers or direct controller calls, and the tests then look at which widgets exist.
 * Changes can reach the widgets through executor work, posted Qt events and deferred deletions, so
 * most tests settle the world before looking. Preferences that shape the first layout are set
 * before the view is shown, since showing opens the controller.
 */
#include "panel/PanelWorld.h"

#include "clipboard/ClipboardStore.h"
#include "clipboard/ModelContext.h"
#include "support/TemporaryHome.h"

#include "panel/OverlayView.h"
#include "panel/PanelChrome.h"
#include "panel/PanelFooterHint.h"
#include "panel/PanelSideTabBar.h"
#include "panel/PanelTabBar.h"
#include "panel/RowsList.h"
#include "panel/SymbolPickerPopup.h"
#include "panel/TabBarModel.h"
#include "rowviews/KeyboardCatcherView.h"
#include "rowviews/SearchResultsRow.h"
#include "rowviews/TabRowHeader.h"
#include "rowviews/TabRowView.h"
#include "support/TemporaryHome.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// The panel's view over a world of fake rows.
struct ViewWorld : PanelWorld {
    // By default the first tab has a clipboard row and a folder row and the second a single shelf
    // row. Many counts below rest on this: two rows shown, two tabs, the folder at index 1.
    explicit ViewWorld(std::vector<std::vector<TabRowType>> tabs = {{TabRowType::clipboard, TabRowType::folder}, {TabRowType::shelf}})
        : PanelWorld(std::move(tabs))
    {
    }

    // Opens the controller first because the view is built on it. Menus go to a recorder instead
    // of the screen, so a click leaves its menu and anchor in shownMenus.
    OverlayView& show()
    {
        auto& controller = open();
        view = std::make_unique<OverlayView>(controller, OverlayView::Inputs {});
        view->showMenu = [this](const Menu& menu, QWidget* anchor) { shownMenus.emplace_back(menu, anchor); };
        view->show();
        QApplication::processEvents();
        return *view;
    }

    // The order matters: executor work can post Qt events, and handling those can schedule
    // deletions. Flushing deletions last means that a replaced widget is really gone when a
    // QPointer is checked.
    void settle()
    {
        executor.runUntilIdle();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Members are destroyed in reverse order, so shownMenus would go before the view whose
    // callback writes to it. Resetting the view here lets it go first, and still ahead of the
    // world in the base class.
    ~ViewWorld() { view.reset(); }

    std::unique_ptr<OverlayView> view;
    // The anchors are plain pointers into the view, good for comparing while that view lives.
    std::vector<std::pair<Menu, QWidget*>> shownMenus;
};

} // namespace

TEST(OverlayView, EachPlacementShowsItsBarsAndHeader)
{
    using Placement = Preferences::TabsPlacement;
    // Side and right show the same widgets and differ just in where the bar stands. Hidden is the
    // one placement whose dropdown also shows the symbol.
    struct Case {
        Placement placement;
        bool top, side, dropdown, symbolInDropdown;
    };
    const Case cases[] = {
        {Placement::top, true, false, false, false},
        {Placement::side, false, true, true, false},
        {Placement::right, false, true, true, false},
        {Placement::hidden, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.placement).toStdString());
        ViewWorld world;
        world.store->preferences().tabsPlacement.set(c.placement);
        auto& view = world.show();
        EXPECT_EQ(view.topTabBar() != nullptr, c.top);
        EXPECT_EQ(view.sideTabBar() != nullptr, c.side);
        ASSERT_EQ(view.tabDropdown() != nullptr, c.dropdown);
        if (view.tabDropdown()) {
            EXPECT_EQ(view.tabDropdown()->showsSymbol(), c.symbolInDropdown);
        }
        ASSERT_NE(view.closeButton(), nullptr);
        ASSERT_NE(view.settingsButton(), nullptr);
        EXPECT_EQ(view.rows().size(), 2u);
        EXPECT_EQ(view.width(), 900) << "the medium panel on a wide screen";
        if (view.sideTabBar()) {
            // The bar and the list may have different parents, so both are mapped to the view
            // before their x positions are compared. The bar is left of the rows for side and
            // right of them for right.
            const int barX = view.sideTabBar()->mapTo(&view, QPoint()).x();
            const int rowsX = view.rowsList()->mapTo(&view, QPoint()).x();
            EXPECT_EQ(barX < rowsX, c.placement == Placement::side);
        }
        EXPECT_TRUE(view.footer()->hints().size() == 5u) << "two tabs: the tab hints, no search hint";
    }
}

TEST(OverlayView, TypingSwapsTheRowsForTheHitsAndEscapeBringsThemBack)
{
    ViewWorld world;
    world.store->preferences().typeToSearch.set(true);
    IndexedApp terminal;
    terminal.name = QStringLiteral("Terminal");
    terminal.url = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/terminal.desktop"));
    // Set before the view is shown. It is the single app and its name matches "t", which gives the
    // one result expected below.
    world.apps = {terminal};
    auto& view = world.show();
    ASSERT_NE(view.addRowButton(), nullptr);
    const auto hintsBefore = view.footer()->hints().size();

    // Sent straight to the catcher, so the test does not depend on which widget has the focus. The
    // typed text, not the key code alone, is what starts a search.
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_T, Qt::NoModifier, QStringLiteral("t"));
    QApplication::sendEvent(view.keyboardCatcher(), &letter);
    world.settle();
    EXPECT_EQ(view.rowsList(), nullptr);
    EXPECT_EQ(view.addRowButton(), nullptr);
    ASSERT_NE(view.searchResults(), nullptr);
    EXPECT_EQ(view.searchResults()->results().size(), 1u);
    EXPECT_EQ(view.footer()->hints().size(), hintsBefore - 1) << "the search hint goes";

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(view.keyboardCatcher(), &escape);
    world.settle();
    // One Escape has to end just the search; the results widget goes and the rows return.
    EXPECT_EQ(view.searchResults(), nullptr);
    EXPECT_EQ(view.rows().size(), 2u);
    EXPECT_TRUE(world.log.isEmpty()) << "the panel stays open";
}

// A repaint of part of the panel, as a keystroke makes, draws that part as the whole panel has it:
// inside, at the corners and along the hairline alike.
TEST(OverlayView, APartRepaintedLooksAsInTheWholePanel)
{
    for (const bool isTranslucent : {false, true}) {
        SCOPED_TRACE(isTranslucent);
        ViewWorld world;
        auto& controller = world.open();
        OverlayView::Inputs inputs;
        inputs.isTranslucent = isTranslucent;
        // Built here instead of through show() because it needs its own inputs. It is never shown,
        // as render() can draw a hidden widget, and being declared after the world it is destroyed
        // before it.
        OverlayView view(controller, inputs);
        view.resize(view.width(), 300);
        const auto drawn = [&](const QRegion& region) {
            QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
            frame.fill(Qt::transparent);
            // render() puts the top left of the region at the given offset, so passing that same
            // corner keeps pixels at their own coordinates and the images can be compared
            // directly. With DrawWindowBackground alone the children are left out, so what gets
            // compared is the view's own painting.
            view.render(&frame, region.boundingRect().topLeft(), region, QWidget::DrawWindowBackground);
            return frame;
        };
        const QImage whole = drawn(QRegion(view.rect()));
        // Guards the comparison: had nothing been drawn, blank images would match everywhere and
        // the test would pass for no reason. The corner check likewise shows that there is a
        // rounding to get wrong.
        ASSERT_GT(whole.pixelColor(view.rect().center()).alpha(), 0);
        ASSERT_NE(whole.pixel(0, 0), whole.pixel(view.rect().center())) << "a rounded corner";
        const QRect inside = view.rect().adjusted(40, 40, -40, -40);
        const QRegion parts[] = {QRegion(inside), QRegion(inside.adjusted(0, 0, 0, -100)) + QRegion(inside.adjusted(0, 120, 0, 0)),
            QRegion(16, 16, 100, 20), QRegion(6, 6, 10, 10), QRegion(0, 0, 30, 30), QRegion(view.rect().adjusted(10, 10, -10, -10))};
        for (std::size_t index = 0; index < std::size(parts); ++index) {
            SCOPED_TRACE(index);
            const QRegion& part = parts[index];
            const QImage repainted = drawn(part);
            int differing = 0;
            // Compares just the pixels inside the part, as the rest of the repainted frame stays
            // transparent. bottom() and right() of a QRect are the last pixels inside it, hence
            // <=. A mismatch is a bool that adds 1 to the count.
            for (const QRect& area : part)
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x)
                        differing += repainted.pixel(x, y) != whole.pixel(x, y);
            EXPECT_EQ(differing, 0);
        }
    }
}

// The rows wait hidden through a search and come back as they were, unless the panel they were
// made for changed meanwhile.
TEST(OverlayView, TheRowsWaitThroughASearchForThePanelTheyWereMadeFor)
{
    ViewWorld world;
    world.store->preferences().typeToSearch.set(true);
    auto& view = world.show();
    const auto type = [&](Qt::Key key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(view.keyboardCatcher(), &press);
        world.settle();
    };
    // A copy of the row pointers. Comparing it after the search checks that they are the very same
    // widgets, not equal-looking new ones.
    const std::vector<TabRowView*> before = view.rows();
    ASSERT_EQ(before.size(), 2u);
    // Turns null if the row is deleted, so the test can tell a row that waits hidden from one that
    // was thrown away.
    const QPointer<TabRowView> first = before.front();

    type(Qt::Key_T, QStringLiteral("t"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isVisible());
    type(Qt::Key_Escape, QString());
    EXPECT_EQ(view.rows(), before) << "the same rows, not made again";
    EXPECT_TRUE(first->isVisible());
    EXPECT_NE(view.addRowButton(), nullptr);

    type(Qt::Key_T, QStringLiteral("t"));
    // Changing the placement during the search makes the waiting rows outdated. Escape must then
    // bring newly made rows, and the old ones must be deleted, not merely hidden.
    world.store->preferences().tabsPlacement.set(Preferences::TabsPlacement::side);
    world.settle();
    type(Qt::Key_Escape, QString());
    EXPECT_FALSE(first) << "rows made for the top tab bar are gone";
    EXPECT_NE(view.sideTabBar(), nullptr);
    EXPECT_EQ(view.topTabBar(), nullptr);
    EXPECT_EQ(view.rows().size(), 2u);
}

TEST(OverlayView, DeletingFromATabBarAsksFirst)
{
    for (const auto placement : {Preferences::TabsPlacement::top, Preferences::TabsPlacement::side}) {
        ViewWorld world;
        world.store->preferences().tabsPlacement.set(placement);
        auto& view = world.show();
        // A placement has one of the two bars, and the other accessor returns null. Both bars
        // offer the same kind of model, so the rest of the test is shared.
        TabBarModel& bar = view.topTabBar() ? view.topTabBar()->model() : view.sideTabBar()->model();
        const auto menu = bar.contextMenu(1);
        // Found by its destructive flag, so neither its place in the menu nor its wording matters.
        // The iterator points into the local menu, which has to stay alive for both handler calls.
        const auto remove = std::ranges::find_if(menu.items, [](const MenuItem& entry) { return entry.isDestructive; });
        ASSERT_NE(remove, menu.items.end());

        // The answer is queued before the handler asks for it. Button 1 cancels and keeps both
        // tabs; button 0, queued further down, deletes and leaves one.
        world.alerts.answers.push_back({1, {}});
        remove->handler();
        world.settle();
        EXPECT_EQ(world.store->tabs().size(), 2u) << "cancelled: the tab and its rows stay";
        ASSERT_EQ(world.alerts.shown.size(), 1u);
        EXPECT_EQ(world.alerts.shown[0].identifier, QStringLiteral("panelTab.delete"));

        world.alerts.answers.push_back({0, {}});
        remove->handler();
        world.settle();
        EXPECT_EQ(world.store->tabs().size(), 1u);
    }
}

TEST(OverlayView, ARowsOwnMenuCanRemoveItAndTheRowsFollow)
{
    ViewWorld world;
    auto& view = world.show();
    ASSERT_EQ(view.rows().size(), 2u);
    // The row's own callback rebuilds the rows while it runs.
    view.rows().front()->header()->fields().onDelete();
    // Lets the rebuild finish and flushes deferred deletions. The clipboard row was first, so the
    // folder row is the one that remains.
    world.settle();
    EXPECT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(view.rows().front()->controller().provider().id(), TabRowType::folder);
}

TEST(OverlayView, TheDropdownAndAddRowButtonPopUpTheirMenusFromThemselves)
{
    ViewWorld world;
    world.store->preferences().tabsPlacement.set(Preferences::TabsPlacement::hidden);
    auto& view = world.show();
    // click() runs its handlers before it returns, so both menus are recorded, in click order,
    // without settling.
    view.tabDropdown()->click();
    view.addRowButton()->click();
    ASSERT_EQ(world.shownMenus.size(), 2u);
    EXPECT_EQ(world.shownMenus[0].second, view.tabDropdown());
    EXPECT_EQ(world.shownMenus[0].first.items.front().identifier, QStringLiteral("panelTab.select.0"));
    EXPECT_EQ(world.shownMenus[1].second, view.addRowButton());
    EXPECT_EQ(world.shownMenus[1].first.items.size(), 12u);
}

TEST(OverlayView, TheSymbolPickerOpensUnderTheDropdownAndClosesWithEscape)
{
    ViewWorld world;
    world.store->preferences().tabsPlacement.set(Preferences::TabsPlacement::hidden);
    auto& view = world.show();
    view.controller().openSymbolPickerForActiveTab();
    // The picker does not have to be there as soon as the controller is asked; a tenth of a second
    // of the executor's time brings it.
    world.executor.advance(Seconds(0.1));
    ASSERT_NE(view.symbolPicker(), nullptr);
    EXPECT_TRUE(view.symbolPicker()->isVisible());
    // Goes to the controller directly, not through a widget. An open picker takes the Escape, so
    // the panel itself stays open.
    view.controller().handleKeyPress(OverlayController::Key::escape, Qt::NoModifier);
    world.settle();
    EXPECT_EQ(view.symbolPicker(), nullptr);
    EXPECT_TRUE(world.log.isEmpty());
}

TEST(OverlayView, RowsReportWhereTheyStandForDragging)
{
    ViewWorld world({{TabRowType::clipboard, TabRowType::folder, TabRowType::shelf}});
    auto& view = world.show();
    world.settle();
    // A reference to the controller's own frames, so later reads through it show their current
    // state. That is why the frame checked after the drag is first copied by value.
    const auto& frames = view.controller().rowFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_LT(frames.at(0).bottom(), frames.at(1).top());
    EXPECT_LT(frames.at(1).bottom(), frames.at(2).top());
    // Dragging row 0 down lifts it, but the frames the targets are found in stay where they were.
    const QRectF before = frames.at(1);
    // The pointer is put at the centre of row 2 and the shift is the distance between the two
    // centres. With centres at 50 and 250, for example, row 0 would be lifted by 200.
    view.controller().updateRowDrag(0, frames.at(2).center(), frames.at(2).center().y() - frames.at(0).center().y());
    EXPECT_EQ(view.controller().dropTargetRow(), 2);
    EXPECT_EQ(view.controller().rowFrames().at(1), before);
    // Carries out the move to the target found during the drag: clipboard leaves index 0 and ends
    // up last.
    view.controller().moveRow();
    world.settle();
    EXPECT_EQ(view.rows().back()->controller().provider().id(), TabRowType::clipboard);
}

TEST(OverlayView, AClipboardTileFindsItsEntryInTheHistory)
{
    TemporaryHome home;
    // The store is opened in this folder, so the folder is made first; mkpath() also succeeds when
    // it already exists.
    QDir().mkpath(home.paths.dataFolder());
    const auto context = *ClipboardStore::makeModelContainer(home.paths);
    auto entry = std::make_shared<ClipboardEntry>(ClipboardEntry::Kind::text, std::nullopt, QStringLiteral("copied"), WallTime());
    // Noted before the entry is handed over, to look it up again by id alone.
    const QUuid id = entry->id;
    context->insert(entry);
    ASSERT_TRUE(context->save());

    // The lookup is a callable made for one context. A known id gives its entry and an unknown one
    // gives null. A null context still yields a callable, one that finds nothing, so a caller can
    // use it without a check.
    const auto lookup = OverlayView::clipboardLookup(context);
    ASSERT_NE(lookup(id), nullptr);
    EXPECT_EQ(lookup(id)->textPayload, QStringLiteral("copied"));
    EXPECT_EQ(lookup(QUuid::createUuid()), nullptr);
    EXPECT_EQ(OverlayView::clipboardLookup(nullptr)(id), nullptr);
}

// A row renamed by its own provider, as a folder row is when another folder is chosen, shows its
// new name while the panel stays open.
TEST(OverlayView, ARowRenamedByItsProviderShowsItsNewNameAtOnce)
{
    ViewWorld world;
    world.rowAt(1)->name.set(QStringLiteral("Downloads"));
    auto& view = world.show();
    // Searches by object name on every call, because a rename may replace the title widget and a
    // kept pointer could dangle. A missing widget gives an empty string, which fails the
    // comparison instead of crashing.
    const auto title = [&] {
        const auto* chip = view.findChild<QWidget*>(QStringLiteral("row.1.title"));
        return chip ? chip->accessibleName() : QString();
    };
    ASSERT_EQ(title(), QStringLiteral("Downloads"));

    // Sets the name on the row's model behind the controller's back, so the new title can appear
    // just if the open panel listens to that model.
    world.rowAt(1)->name.set(QStringLiteral("Scans"));
    world.settle();
    EXPECT_EQ(title(), QStringLiteral("Scans"));
}
