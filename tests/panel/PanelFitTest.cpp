#include "panel/PanelWorld.h"

#include "panel/OverlayPanel.h"
#include "panel/OverlayPanelWindow.h"
#include "panel/OverlayView.h"
#include "panel/PanelChrome.h"
#include "panel/PanelFooterHint.h"
#include "panel/PanelTabBar.h"
#include "panel/RowsList.h"
#include "panel/RowsScroller.h"
#include "rowviews/TabRowView.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <set>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

constexpr unsigned reveals = static_cast<unsigned>(OverlayController::Change::revealSelection);

// A screen with a 28-point bar along its top, which the panel must keep clear of.
Screen screenOf(double width, double height)
{
    Screen screen;
    screen.identifier = QStringLiteral("DP-1");
    screen.localizedName = QStringLiteral("Display");
    screen.frame = RectF(0, 0, width, height);
    screen.visibleFrame = RectF(0, 0, width, height - 28);
    return screen;
}

// Rows of kinds a tab may hold many of, each with tiles.
std::vector<TabRowType> manyRows(int count)
{
    const TabRowType kinds[] = {TabRowType::folder, TabRowType::customItems, TabRowType::shelf, TabRowType::launcher, TabRowType::plugins};
    std::vector<TabRowType> rows;
    for (int index = 0; index < count; ++index)
        rows.push_back(kinds[index % std::size(kinds)]);
    return rows;
}

// The whole panel, window and all, over one tab of `rowCount` rows on a screen of that size.
struct ShortScreenWorld : PanelWorld {
    ShortScreenWorld(double width, double height, int rowCount) : PanelWorld({manyRows(rowCount), {TabRowType::shelf}})
    {
        screens.setScreens({screenOf(width, height)});
        for (int index = 0; index < rowCount; ++index)
            setItems(index, items(QStringLiteral("r%1-").arg(index), 5));
    }

    ~ShortScreenWorld()
    {
        panel.reset();
        settle();
    }

    OverlayView& show(OverlayView::Inputs inputs = {})
    {
        registry->reload();
        OverlayController::Callbacks callbacks;
        callbacks.onClose = [this] { log << QStringLiteral("close"); };
        callbacks.mouseLocation = [this] { return pointer; };
        panel = std::make_unique<OverlayPanel>(
            OverlayPanel::Services {*store, *registry, executor, notifications, quickLook, screens, Localization()}, std::move(callbacks),
            std::move(inputs));
        panel->window().show();
        settle();
        return panel->view();
    }

    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            executor.runUntilIdle();
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    RowsScroller& scroller() const { return *panel->view().rowsScroller(); }
    QScrollBar& scrollBar() const { return *scroller().verticalScrollBar(); }

    // The row's widget where the viewport shows it.
    QRect rowInViewport(int index) const
    {
        const TabRowView* row = panel->view().rows().at(static_cast<std::size_t>(index));
        return QRect(row->mapTo(scroller().viewport(), QPoint()), row->size());
    }
    bool showsWhole(int index) const { return scroller().viewport()->rect().contains(rowInViewport(index)); }

    // Notches of the wheel over the middle of the rows, as the pointer's would come: to the widget
    // under it, and on to its parents while none takes it. (Qt passes on only the events that come
    // from the window system, not those a test sends.)
    void turnWheel(int notches)
    {
        QWidget* viewport = scroller().viewport();
        const QPoint middle = viewport->rect().center();
        QWidget* under = viewport->childAt(middle);
        for (QWidget* target = under ? under : viewport; target; target = target->isWindow() ? nullptr : target->parentWidget()) {
            const QPointF at = target->mapFrom(viewport, middle);
            QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
            if (QApplication::sendEvent(target, &wheel) && wheel.isAccepted())
                break;
            if (target->testAttribute(Qt::WA_NoMousePropagation))
                break;
        }
        settle();
    }

    std::unique_ptr<OverlayPanel> panel;
};

struct ScreenCase {
    const char* name;
    double width;
    double height;
    int rows;
};

const ScreenCase shortScreens[] = {
    {"eight rows, 1080 high", 1920, 1080, 8},
    {"eight rows, 768 high", 1366, 768, 8},
    {"thirty rows, 600 high", 800, 600, 30},
};

} // namespace

TEST(PanelFit, TheHeightLimitKeepsOffTheScreensEdgesAndTheViewportTakesWhatIsLeft)
{
    struct LimitCase {
        std::optional<qreal> available;
        std::optional<qreal> limit;
    };
    const LimitCase limits[] = {{std::nullopt, std::nullopt}, {1052, 1012}, {740, 700}, {572, 532}, {340, 320}, {200, 200}, {-5, 0}};
    for (const auto& c : limits)
        EXPECT_EQ(PanelMetrics::panelHeightLimit(c.available), c.limit) << c.available.value_or(-1);

    struct ViewportCase {
        int rows;
        int chrome;
        std::optional<qreal> limit;
        int viewport;
    };
    const ViewportCase viewports[] = {
        {900, 150, std::nullopt, 900},
        {500, 150, 700, 500},
        {550, 150, 700, 550},
        {900, 150, 700, 550},
        {900, 150, 700.6, 550},
        {900, 800, 700, 0},
        {0, 150, 700, 0},
    };
    for (const auto& c : viewports)
        EXPECT_EQ(PanelMetrics::rowsViewportHeight(c.rows, c.chrome, c.limit), c.viewport) << c.rows << " under " << c.limit.value_or(-1);
}

TEST(PanelFit, RevealingScrollsAsLittleAsItCanWithAMarginWhereThereIsRoom)
{
    struct Case {
        const char* name;
        int top, bottom, viewport, offset, margin;
        int revealed;
    };
    const Case cases[] = {
        {"in view: stays", 100, 200, 400, 0, 12, 0},
        {"below: its bottom and the margin at the viewport's bottom", 500, 600, 400, 0, 12, 212},
        {"above: its top and the margin at the viewport's top", 100, 200, 400, 300, 12, 88},
        {"partly above", 280, 380, 400, 300, 12, 268},
        {"partly below", 600, 720, 400, 300, 12, 332},
        {"hardly room for the margin: shared alike", 500, 590, 100, 0, 12, 495},
        {"taller than the viewport: its top", 500, 700, 150, 0, 12, 500},
        {"first row: the margin above it lies before the content", 0, 100, 400, 300, 12, -12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PanelMetrics::revealOffset(c.top, c.bottom, c.viewport, c.offset, c.margin), c.revealed);
    }
}

// Which changes bring the selected row into view: the keyboard's, and those that put the
// selection where it may not show, never the pointer's.
TEST(PanelFit, TheKeyboardTabSwitchesNewRowsAndTheSearchsEndRevealTheSelection)
{
    PanelWorld world({manyRows(4), {TabRowType::shelf}});
    for (int index = 0; index < 4; ++index)
        world.setItems(index, items(QStringLiteral("r%1-").arg(index), 3));
    auto& panel = world.open();
    std::vector<unsigned> told;
    panel.onChange = [&](unsigned changes) { told.push_back(changes); };
    const auto revealed = [&](const std::function<void()>& step) {
        told.clear();
        step();
        return std::ranges::any_of(told, [](unsigned changes) { return (changes & reveals) != 0; });
    };

    struct Step {
        const char* name;
        std::function<void()> run;
        bool reveals;
    };
    const Step steps[] = {
        {"down arrow", [&] { panel.handleKeyPress(Key::downArrow, Qt::NoModifier); }, true},
        {"right arrow", [&] { panel.handleKeyPress(Key::rightArrow, Qt::NoModifier); }, true},
        {"tab", [&] { panel.handleKeyPress(Key::tab, Qt::NoModifier); }, true},
        {"the shortcut again", [&] { panel.selectNextItem(); }, true},
        {"up arrow", [&] { panel.handleKeyPress(Key::upArrow, Qt::NoModifier); }, true},
        {"space opens the preview", [&] { panel.handleKeyPress(Key::space, Qt::NoModifier); }, true},
        {"the pointer", [&] { panel.selectItem(QStringLiteral("r3-1"), 3); }, false},
        {"a refresh's clamp", [&] { panel.clampSelection(); }, false},
        {"typing", [&] { panel.handleTypedText(QStringLiteral("x")); }, false},
        {"escape ends the search", [&] { panel.handleKeyPress(Key::escape, Qt::NoModifier); }, true},
        {"a new row", [&] { panel.addRow(TabRowType::folder); }, true},
        {"another tab", [&] { panel.selectTab(panel.tabs().at(1)->id); }, true},
    };
    for (const Step& step : steps)
        EXPECT_EQ(revealed(step.run), step.reveals) << step.name;
    EXPECT_EQ(world.log, QStringList()) << "nothing closed the panel";
}

// Eight rows on a full-HD and on a laptop screen, thirty on a small one: the panel stays inside
// the screen's visible part with its tab bar, add-row button and footer, and the rows scroll
// between them.
TEST(PanelFit, ThePanelFitsItsScreenAndTheRowsScrollBetweenTheBarAndTheFooter)
{
    for (const ScreenCase& c : shortScreens) {
        SCOPED_TRACE(c.name);
        ShortScreenWorld world(c.width, c.height, c.rows);
        OverlayView& view = world.show();
        const QWidget& window = world.panel->window();
        const int limit = static_cast<int>(c.height - 28 - 40);
        EXPECT_LE(window.height(), limit);
        EXPECT_EQ(window.size(), window.sizeHint().expandedTo(window.minimumSize()));

        RowsScroller& scroller = world.scroller();
        const int rowsHeight = view.rowsList()->heightForWidth(scroller.viewport()->width());
        ASSERT_GT(rowsHeight, scroller.viewport()->height()) << "the rows would have fit: nothing here scrolls";
        EXPECT_EQ(world.scrollBar().maximum(), rowsHeight - scroller.viewport()->height());
        // The panel is as tall as it may be, not shorter.
        EXPECT_GE(window.height(), limit - 1);

        // Tab bar on top, then the rows' viewport, then the add-row button and the footer, all inside
        // the window and none over another.
        const auto inWindow = [&](const QWidget* widget) { return QRect(widget->mapTo(&window, QPoint()), widget->size()); };
        ASSERT_NE(view.topTabBar(), nullptr);
        const QRect bar = inWindow(view.topTabBar());
        const QRect rows = inWindow(&scroller);
        const QRect addRow = inWindow(view.addRowButton());
        const QRect footer = inWindow(view.footer());
        for (const QRect& piece : {bar, rows, addRow, footer})
            EXPECT_TRUE(window.rect().contains(piece));
        EXPECT_LE(bar.bottom(), rows.top());
        EXPECT_LE(rows.bottom(), addRow.top());
        EXPECT_LE(addRow.bottom(), footer.top());
        // The scroll bar shows, beside the rows, in the room the column leaves.
        const QScrollBar* indicator = scroller.indicator();
        EXPECT_TRUE(indicator->isVisible());
        const QRect indicatorRect = inWindow(indicator);
        EXPECT_GT(indicatorRect.left(), rows.right());
        EXPECT_TRUE(window.rect().contains(indicatorRect));
        EXPECT_EQ(indicatorRect.top(), rows.top());
        EXPECT_EQ(indicatorRect.height(), rows.height());
    }
}

TEST(PanelFit, EveryRowCanBeReachedByKeyboardAndTheSelectedOneIsBroughtIntoView)
{
    for (const ScreenCase& c : shortScreens) {
        SCOPED_TRACE(c.name);
        ShortScreenWorld world(c.width, c.height, c.rows);
        OverlayView& view = world.show();
        OverlayController& controller = view.controller();
        ASSERT_GT(world.scrollBar().maximum(), 0) << "nothing here scrolls";
        for (int index = 1; index < c.rows; ++index) {
            controller.handleKeyPress(Key::downArrow, Qt::NoModifier);
            world.settle();
            ASSERT_EQ(controller.selectedRowIndex(), index);
            EXPECT_TRUE(world.showsWhole(index)) << "row " << index << " at " << world.rowInViewport(index).y();
        }
        EXPECT_EQ(world.scrollBar().value(), world.scrollBar().maximum()) << "the last row is at the bottom";
        for (int index = c.rows - 2; index >= 0; --index) {
            controller.handleKeyPress(Key::upArrow, Qt::NoModifier);
            world.settle();
            EXPECT_TRUE(world.showsWhole(index)) << "row " << index << " on the way back";
        }
        EXPECT_EQ(world.scrollBar().value(), 0);

        // Scrolled away by the wheel, a tab through the selected row brings it back.
        world.turnWheel(-100);
        ASSERT_FALSE(world.showsWhole(0));
        controller.handleKeyPress(Key::tab, Qt::NoModifier);
        world.settle();
        EXPECT_TRUE(world.showsWhole(0));

        // The pointer choosing a tile in view never scrolls.
        const int shown = world.scrollBar().value();
        int visibleRow = 0;
        while (!world.showsWhole(visibleRow + 1))
            ++visibleRow;
        controller.selectItem(QStringLiteral("r%1-2").arg(visibleRow + 1), visibleRow + 1);
        world.settle();
        EXPECT_EQ(world.scrollBar().value(), shown);
    }
}

TEST(PanelFit, TheWheelOverTheRowsScrollsThroughEveryOneOfThem)
{
    for (const ScreenCase& c : shortScreens) {
        SCOPED_TRACE(c.name);
        ShortScreenWorld world(c.width, c.height, c.rows);
        world.show();
        QScrollBar& bar = world.scrollBar();
        ASSERT_GT(bar.maximum(), 0) << "nothing here scrolls";
        std::set<int> seen;
        const auto look = [&] {
            for (int index = 0; index < c.rows; ++index)
                if (world.showsWhole(index))
                    seen.insert(index);
        };
        look();
        int turns = 0;
        while (bar.value() < bar.maximum() && turns < 200) {
            const int before = bar.value();
            world.turnWheel(-1);
            ASSERT_GT(bar.value(), before) << "a notch down moved nothing";
            look();
            ++turns;
        }
        EXPECT_EQ(bar.value(), bar.maximum());
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.rows));
        // The rows tell the panel where they now stand, for drops aimed at them.
        const QRectF lastFrame = world.panel->controller().rowFrames().at(c.rows - 1);
        const QRect lastRow = world.rowInViewport(c.rows - 1);
        EXPECT_EQ(qRound(lastFrame.bottom() - lastFrame.top()), lastRow.height());
        EXPECT_EQ(qRound(lastFrame.top()), world.scroller().viewport()->mapTo(&world.panel->view(), lastRow.topLeft()).y());

        world.turnWheel(3);
        EXPECT_LT(bar.value(), bar.maximum()) << "and back up";
    }
}

// Rows that fit leave nothing to scroll: no scroll bar, and the panel as tall as its content.
TEST(PanelFit, RowsThatFitShowWholeWithoutAScrollBar)
{
    ShortScreenWorld world(1920, 1080, 3);
    OverlayView& view = world.show();
    RowsScroller& scroller = world.scroller();
    EXPECT_EQ(scroller.height(), view.rowsList()->heightForWidth(scroller.viewport()->width()));
    EXPECT_EQ(world.scrollBar().maximum(), 0);
    EXPECT_FALSE(scroller.indicator()->isVisible());
    EXPECT_LT(world.panel->window().height(), 1080 - 28 - 40 - 200);
}

// Moved to a shorter screen, or a narrower one, the open panel takes that screen's height and width.
TEST(PanelFit, OnAnotherScreenThePanelSizesItselfForThatOne)
{
    ShortScreenWorld world(1366, 768, 8);
    OverlayView& view = world.show();
    const QWidget& window = world.panel->window();
    ASSERT_GT(window.height(), 600 - 28 - 40);
    world.screens.setScreens({screenOf(1366, 600)});
    view.fitToScreen();
    world.settle();
    EXPECT_EQ(window.width(), 900);
    EXPECT_LE(window.height(), 600 - 28 - 40);
    world.screens.setScreens({screenOf(800, 600)});
    view.fitToScreen();
    world.settle();
    EXPECT_EQ(window.width(), 760);
    EXPECT_LE(window.height(), 600 - 28 - 40);
    EXPECT_GT(world.scrollBar().maximum(), 0);
}

// A search keeps the window's size: the native window would otherwise be made smaller at the first
// letter and larger again at the end, each time through the window manager and a new backing store.
// The hits take the top of the window; below them it neither shows nor takes the pointer.
TEST(PanelFit, ASearchKeepsTheWindowsSizeAndMasksOffWhatTheHitsLeave)
{
    struct Case {
        const char* name;
        Preferences::PanelStyle style;
        bool isTranslucent;
        // Without a compositor the solid surface's corners are cut by the mask.
        bool hasRoundedMask;
    };
    const Case cases[] = {
        {"solid, no compositor", Preferences::PanelStyle::solid, false, true},
        {"solid, composited", Preferences::PanelStyle::solid, true, false},
        {"floating, no compositor", Preferences::PanelStyle::floating, false, false},
    };
    IndexedApp terminal;
    terminal.name = QStringLiteral("Terminal");
    terminal.url = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/terminal.desktop"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortScreenWorld world(1920, 1080, 4);
        world.store->preferences().typeToSearch.set(true);
        world.store->preferences().panelStyle.set(c.style);
        world.apps = {terminal};
        OverlayView::Inputs inputs;
        inputs.isTranslucent = c.isTranslucent;
        OverlayView& view = world.show(inputs);
        const QWidget& window = world.panel->window();
        const QSize rowsSize = window.size();
        ASSERT_EQ(view.geometry(), window.rect());
        const QRegion rowsMask = window.mask();

        view.controller().handleTypedText(QStringLiteral("t"));
        world.settle();
        ASSERT_NE(view.searchResults(), nullptr);
        EXPECT_EQ(window.size(), rowsSize);
        EXPECT_EQ(view.pos(), QPoint(0, 0));
        EXPECT_LT(view.height(), rowsSize.height() - 100) << "the hits are shorter than the rows";
        EXPECT_EQ(view.width(), rowsSize.width());
        const QRegion mask = window.mask();
        EXPECT_EQ(mask.boundingRect(), view.geometry());
        EXPECT_EQ(mask.contains(QPoint(0, view.height() - 1)), !c.hasRoundedMask) << "the bottom left corner";
        EXPECT_TRUE(mask.contains(view.rect().center()));

        view.controller().handleKeyPress(Key::escape, Qt::NoModifier);
        world.settle();
        ASSERT_EQ(view.searchResults(), nullptr);
        EXPECT_EQ(window.size(), rowsSize);
        EXPECT_EQ(view.geometry(), window.rect());
        EXPECT_EQ(window.mask(), rowsMask);
    }

    // Hits taller than an empty tab's content: the window grows with them, and shrinks back after.
    ShortScreenWorld world(1920, 1080, 0);
    world.store->preferences().typeToSearch.set(true);
    world.apps = {terminal};
    OverlayView& view = world.show();
    const QWidget& window = world.panel->window();
    const QSize emptySize = window.size();
    view.controller().handleTypedText(QStringLiteral("t"));
    world.settle();
    ASSERT_GT(view.height(), emptySize.height());
    EXPECT_EQ(window.size(), view.size());
    view.controller().handleKeyPress(Key::escape, Qt::NoModifier);
    world.settle();
    EXPECT_EQ(window.size(), emptySize);
    EXPECT_EQ(view.geometry(), window.rect());
}
