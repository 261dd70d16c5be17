/*
 * Puts the real tab bar widgets through mouse and menu events and checks what they report, show
 * and measure. BarWorld builds either the top or the side bar from the same inputs, and the typed
 * tests run once for each, so both have to behave alike. Callbacks are recorded as text, menus are
 * collected instead of opened, and alerts wait until the test answers them. The bar never changes
 * the tab list by itself: a test that needs another list or active tab calls setTabs. The plain
 * tests at the end check the sizes and shapes that belong to one bar alone.
 */
#include "panel/PanelSideTabBar.h"
#include "panel/PanelTabBar.h"

#include "model/PanelTab.h"
#include "panel/PanelAlert.h"
#include "panel/TabBarCells.h"
#include "rowviews/TabSymbolPicker.h"
#include "runtime/ManualExecutor.h"
#include "ui/WindowDragBlocker.h"

#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace lumenfly;

namespace {

QString text(const char* key)
{
    return Localization().localizedString(QString::fromLatin1(key));
}

// Holds each alert until the test answers it, so a test can act on the bar while the question is
// still up.
class ScriptedAlerts final : public PanelAlertPresenter {
public:
    void present(const PanelAlert& alert, Completion completion) override
    {
        shown.push_back(alert);
        pending.push_back(std::move(completion));
    }

    // Answers the oldest waiting alert. Its completion is copied and taken off the list before it
    // runs, so one that presents another alert finds the list already up to date.
    void answer(std::optional<int> button, const QString& fieldText)
    {
        ASSERT_FALSE(pending.empty());
        const Completion completion = pending.front();
        pending.erase(pending.begin());
        completion(PanelAlertAnswer {button, fieldText});
    }

    std::vector<PanelAlert> shown;
    std::vector<Completion> pending;
};

std::vector<std::shared_ptr<PanelTab>> makeTabs(int count)
{
    std::vector<std::shared_ptr<PanelTab>> tabs;
    // The third name is empty to give an untitled tab; past ten tabs the names start over.
    const char* const names[] = {"Work", "Home", "", "Play", "Read", "Make", "Grow", "Star", "Bolt", "Ten"};
    for (int index = 0; index < count; ++index)
        tabs.push_back(std::make_shared<PanelTab>(QUuid::createUuid(), QString::fromUtf8(names[index % 10])));
    return tabs;
}

// Both bars take the same callbacks and answer the same questions; only the making differs.
struct TopBar {
    using Bar = PanelTabBar;
    static std::unique_ptr<Bar> make(PanelTabBar::Inputs inputs, Executor& executor, PanelAlertPresenter& alerts)
    {
        return std::make_unique<Bar>(std::move(inputs), Localization(), executor, alerts);
    }
};

// Moves the common inputs into the side bar's own type. Fields not listed here, such as the edge
// or the floating style, keep their defaults, and an input newly filled in by BarWorld has to be
// passed on here as well or the side bar never gets it.
struct SideBar {
    using Bar = PanelSideTabBar;
    static std::unique_ptr<Bar> make(PanelTabBar::Inputs top, Executor& executor, PanelAlertPresenter& alerts)
    {
        PanelSideTabBar::Inputs inputs;
        inputs.tabs = std::move(top.tabs);
        inputs.activeID = top.activeID;
        inputs.onSelect = std::move(top.onSelect);
        inputs.onAdd = std::move(top.onAdd);
        inputs.onRename = std::move(top.onRename);
        inputs.onDelete = std::move(top.onDelete);
        inputs.onSetSymbol = std::move(top.onSetSymbol);
        return std::make_unique<Bar>(std::move(inputs), Localization(), executor, alerts);
    }
};

// A shown bar over named tabs, with everything it asks for recorded by tab position. It needs at
// least one tab, as the first is made active.
template <typename Kind>
struct BarWorld {
    explicit BarWorld(int count) : tabs(makeTabs(count))
    {
        PanelTabBar::Inputs inputs;
        inputs.tabs = tabs;
        inputs.activeID = tabs.front()->id;
        inputs.onSelect = [this](QUuid id) { calls.push_back("select " + position(id)); };
        inputs.onAdd = [this] { calls.push_back("add"); };
        inputs.onRename = [this](QUuid id, const QString& name) {
            calls.push_back("rename " + position(id) + " '" + name.toStdString() + "'");
        };
        inputs.onDelete = [this](QUuid id) { calls.push_back("delete " + position(id)); };
        inputs.onSetSymbol = [this](QUuid id, const std::optional<QString>& symbol) {
            calls.push_back("symbol " + position(id) + " " + symbol.value_or(QStringLiteral("auto")).toStdString());
        };
        bar = Kind::make(std::move(inputs), executor, alerts);
        // Replaces the opening of a menu with a record of it, so the test goes on at once and
        // choose() can run an entry later.
        bar->popUpMenu = [this](const Menu& menu) { menus.push_back(menu); };
        // Sized and shown here because the tests read the geometry of cells and buttons.
        bar->resize(bar->sizeHint());
        bar->show();
    }

    std::string position(QUuid id) const
    {
        for (std::size_t index = 0; index < tabs.size(); ++index) {
            if (tabs[index]->id == id)
                return std::to_string(index);
        }
        return "?";
    }

    // Sends the event straight to the widget and returns once it has been handled, so results can
    // be checked on the next line.
    static void mouse(QWidget* target, QEvent::Type type)
    {
        const QPoint at = target->rect().center();
        // Qt reports the buttons held after the event: none on a release, the left one on a press
        // or double click.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    static void click(QWidget* target)
    {
        mouse(target, QEvent::MouseButtonPress);
        mouse(target, QEvent::MouseButtonRelease);
    }
    // Follows the order in which Qt delivers a double click: press, release, double click,
    // release. The bar thus sees a full single click first.
    static void doubleClick(QWidget* target)
    {
        click(target);
        mouse(target, QEvent::MouseButtonDblClick);
        mouse(target, QEvent::MouseButtonRelease);
    }
    void openContextMenu(int index)
    {
        QWidget* cell = bar->cells().at(std::size_t(index));
        QContextMenuEvent event(QContextMenuEvent::Mouse, cell->rect().center(), cell->mapToGlobal(cell->rect().center()));
        QApplication::sendEvent(cell, &event);
    }
    // Runs an entry of the menu opened last and fails the test if that menu has no such entry.
    void choose(const char* identifier)
    {
        ASSERT_FALSE(menus.empty());
        for (const MenuItem& item : menus.back().items) {
            if (item.identifier == QLatin1String(identifier)) {
                item.handler();
                return;
            }
        }
        FAIL() << "no entry " << identifier;
    }

    // The bar is made with this executor and the alerts, so they are declared before it and
    // outlive it.
    ManualExecutor executor;
    ScriptedAlerts alerts;
    std::vector<std::shared_ptr<PanelTab>> tabs;
    std::vector<std::string> calls;
    std::vector<Menu> menus;
    std::unique_ptr<typename Kind::Bar> bar;
};

template <typename Kind>
class TabBarWidgetTest : public testing::Test {};

using BarKinds = testing::Types<TopBar, SideBar>;
// Instantiates each typed test for both kinds of bar; TypeParam is TopBar or SideBar.
TYPED_TEST_SUITE(TabBarWidgetTest, BarKinds);

} // namespace

TYPED_TEST(TabBarWidgetTest, CellsCarryTheirIdentifiersHintsAndSelectOnAClick)
{
    BarWorld<TypeParam> world(3);
    const auto& cells = world.bar->cells();
    ASSERT_EQ(cells.size(), 3u);
    for (std::size_t index = 0; index < cells.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(cells[index]->objectName(), QStringLiteral("tab.%1").arg(index));
        EXPECT_EQ(cells[index]->toolTip(), world.bar->model().helpText(int(index)));
        // Without a focus policy a click on a tab leaves the keyboard focus where it was.
        EXPECT_EQ(cells[index]->focusPolicy(), Qt::NoFocus);
    }
    // The third tab has no name, so its accessible name is the numbered title and not an empty
    // string.
    EXPECT_EQ(cells[2]->accessibleName(), Localization().localizedString(QStringLiteral("panelTab.untitled %lld"), 3));
    EXPECT_EQ(world.bar->addButton()->toolTip(), text("panelTab.add"));
    // Pressing a tab or the add button never moves the panel window.
    EXPECT_NE(cells[0]->template findChild<WindowDragBlocker*>(), nullptr);
    // The template keyword is required because the type of the button depends on TypeParam.
    EXPECT_NE(world.bar->addButton()->template findChild<WindowDragBlocker*>(), nullptr);

    world.click(cells[1]);
    // No setTabs came after the first click, so tab 0 is still the active one for the bar;
    // clicking it is reported all the same.
    world.click(cells[0]);
    EXPECT_EQ(world.calls, (std::vector<std::string> {"select 1", "select 0"}));
}

TYPED_TEST(TabBarWidgetTest, DoubleClickSelectsAndAsksForTheNewNameOnce)
{
    BarWorld<TypeParam> world(3);
    world.doubleClick(world.bar->cells()[1]);
    // The first click of the pair selects; the double click itself asks for the name and does not
    // select again.
    EXPECT_EQ(world.calls, (std::vector<std::string> {"select 1"}));
    ASSERT_EQ(world.alerts.shown.size(), 1u);
    ASSERT_TRUE(world.alerts.shown[0].field);
    EXPECT_EQ(world.alerts.shown[0].field->text, QStringLiteral("Home"));

    // The rename entry of the menu while the alert is up asks nothing more.
    world.openContextMenu(1);
    world.choose("tab.menu.rename");
    EXPECT_EQ(world.alerts.shown.size(), 1u);

    world.alerts.answer(TabBarModel::okButton, QStringLiteral("  "));
    EXPECT_EQ(world.calls, (std::vector<std::string> {"select 1", "rename 1 '  '"}));

    // Cancelled, nothing is renamed; the next rename asks again.
    world.openContextMenu(2);
    world.choose("tab.menu.rename");
    ASSERT_EQ(world.alerts.shown.size(), 2u);
    // The field holds the stored name, which is empty here, and not the numbered title shown on
    // the cell.
    EXPECT_EQ(world.alerts.shown[1].field->text, QString());
    world.alerts.answer(TabBarModel::cancelButton, QStringLiteral("Ignored"));
    EXPECT_EQ(world.calls.size(), 2u);
}

TYPED_TEST(TabBarWidgetTest, ContextMenuDeletesAtOnceAndOffersNoDeleteForTheOnlyTab)
{
    BarWorld<TypeParam> world(2);
    world.openContextMenu(1);
    ASSERT_EQ(world.menus.size(), 1u);
    // Reported through onDelete without an alert; asking for confirmation is left to whoever
    // receives the call.
    world.choose("tab.menu.delete");
    EXPECT_EQ(world.calls, (std::vector<std::string> {"delete 1"}));
    EXPECT_TRUE(world.alerts.shown.empty());

    // The recorded deletion changed nothing in the bar, so the shorter list is handed over here as
    // the panel would do.
    world.bar->setTabs({world.tabs[0]}, world.tabs[0]->id);
    ASSERT_EQ(world.bar->cells().size(), 1u);
    world.openContextMenu(0);
    ASSERT_EQ(world.menus.size(), 2u);
    // Just the rename and icon entries: the separator goes together with the delete entry.
    EXPECT_EQ(world.menus[1].items.size(), 2u);
}

TYPED_TEST(TabBarWidgetTest, AddButtonCallsOnAddBelowNineTabsOnly)
{
    for (const int count : {8, 9}) {
        SCOPED_TRACE(count);
        BarWorld<TypeParam> world(count);
        QAbstractButton* add = world.bar->addButton();
        EXPECT_EQ(add->isEnabled(), count < 9);
        // Sent to the button at nine tabs too, where it is disabled and Qt drops the mouse event.
        world.click(add);
        EXPECT_EQ(world.calls, count < 9 ? std::vector<std::string> {"add"} : std::vector<std::string> {});
    }
}

TYPED_TEST(TabBarWidgetTest, SymbolPickerOpensBesideTheCellOnTheNextTurnAndClosesAfterThePick)
{
    BarWorld<TypeParam> world(3);
    // Starts from a stored symbol, so the automatic choice made below is a real change.
    world.tabs[2]->symbol = QStringLiteral("star");
    world.openContextMenu(2);
    world.choose("tab.menu.icon");
    // The entry only queues the picker; it appears once the executor has run.
    EXPECT_EQ(world.bar->pickerPopup(), nullptr);
    world.executor.runUntilIdle();
    QWidget* popup = world.bar->pickerPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_GT(TabSymbolPicker::openCount(), 0);
    // Beside its cell, never over it.
    const QWidget* cell = world.bar->cells()[2];
    // The popup is a window of its own with its geometry in screen coordinates, so the cell has to
    // be mapped there before the two can be compared.
    const QRect cellOnScreen(cell->mapToGlobal(QPoint(0, 0)), cell->size());
    EXPECT_FALSE(popup->geometry().intersects(cellOnScreen));
    // Growing the popup by 10 pixels on each side must make it reach the cell, so the gap between
    // them stays below about that much.
    EXPECT_TRUE(popup->geometry().adjusted(-10, -10, 10, 10).intersects(cellOnScreen));

    // The automatic choice: nothing stored, the picker gone.
    const QString automatic = text("panelTab.icon.auto");
    QAbstractButton* choice = nullptr;
    // Finds the button by its localized label, and the check below stops the test if no button
    // carries it.
    for (QAbstractButton* button : popup->findChildren<QAbstractButton*>()) {
        if (button->text() == automatic)
            choice = button;
    }
    ASSERT_NE(choice, nullptr);
    choice->click();
    EXPECT_EQ(world.calls, (std::vector<std::string> {"symbol 2 auto"}));
    EXPECT_EQ(world.bar->pickerPopup(), nullptr);
    EXPECT_EQ(TabSymbolPicker::openCount(), 0);

    // Closed by a click outside: nothing is set, and it may open again.
    world.openContextMenu(0);
    world.choose("tab.menu.icon");
    world.executor.runUntilIdle();
    ASSERT_NE(world.bar->pickerPopup(), nullptr);
    // Hiding the popup directly stands in for the click outside. The bar has to notice it and
    // clear the model's picking state, or the model would go on naming this tab.
    world.bar->pickerPopup()->hide();
    EXPECT_FALSE(world.bar->model().pickingSymbolFor());
    EXPECT_EQ(TabSymbolPicker::openCount(), 0);
    EXPECT_EQ(world.calls.size(), 1u);

    // The panel closing with a picker open leaves the keyboard to the next panel.
    world.openContextMenu(1);
    world.choose("tab.menu.icon");
    world.executor.runUntilIdle();
    ASSERT_GT(TabSymbolPicker::openCount(), 0);
    world.bar.reset();
    // The count is static and outlives the bar, so a picker that was not counted down here would
    // also upset later tests.
    EXPECT_EQ(TabSymbolPicker::openCount(), 0);
    EXPECT_EQ(world.calls.size(), 1u);
}

TYPED_TEST(TabBarWidgetTest, ANewActiveTabSendsThePillGlidingToItsCell)
{
    BarWorld<TypeParam> world(3);
    // Copied before the tabs are set again, to compare with where the pill starts.
    const QRectF first(world.bar->cells()[0]->geometry());
    ASSERT_EQ(world.bar->pillRect(), first);

    world.bar->setTabs(world.tabs, world.tabs[2]->id);
    EXPECT_EQ(world.bar->pillDestination(), QRectF(world.bar->cells()[2]->geometry()));
    // No time has passed since the change: the destination is already the third cell while the
    // pill itself still stands on the first.
    EXPECT_EQ(world.bar->pillRect(), first);

    // A tab list without the active id shows no pill.
    world.bar->setTabs(world.tabs, QUuid::createUuid());
    EXPECT_FALSE(world.bar->pillRect());
}

TEST(PanelTabBar, ScalesItsPaddingCellsAndTitleWithTheChromeButNotTheAddButton)
{
    struct Case {
        qreal chrome;
        int padding;
        int cellHeight;
        int titleSize;
        int sidePadding;
    };
    // Sizes are scaled and rounded to the nearest pixel. At 0.8 the padding 3 gives 2.4 and so 2,
    // the cell height 26 gives 20.8 and so 21, the title 13 gives 10.4 and so 10, and the side
    // padding 12 gives 9.6 and so 10.
    const Case cases[] = {
        {1.0, 3, 26, 13, 12},
        {0.8, 2, 21, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chrome);
        const PanelTabBar::Metrics sizes = PanelTabBar::metrics(c.chrome);
        EXPECT_EQ(sizes.padding, c.padding);
        EXPECT_EQ(sizes.cellMinimumHeight, c.cellHeight);
        EXPECT_EQ(sizes.titleSize, c.titleSize);
        EXPECT_EQ(sizes.cellSidePadding, c.sidePadding);

        ManualExecutor executor;
        ScriptedAlerts alerts;
        PanelTabBar::Inputs inputs;
        inputs.tabs = makeTabs(2);
        inputs.activeID = inputs.tabs[0]->id;
        inputs.chrome = c.chrome;
        PanelTabBar bar(std::move(inputs), Localization(), executor, alerts);
        bar.resize(bar.sizeHint());
        bar.show();
        const QRect cell = bar.cells()[0]->geometry();
        const QRect add = bar.addButton()->geometry();
        EXPECT_EQ(cell.left(), c.padding);
        EXPECT_EQ(cell.height(), c.cellHeight);
        EXPECT_EQ(add.size(), QSize(26, 26));
        // QRect::right() is the last column inside the rectangle, one less than left plus width,
        // hence the added 1.
        EXPECT_EQ(add.right() + 1 + c.padding, bar.width());
        // The unscaled add button decides the height: 32 at full size and 30 at 0.8, where the
        // cells are just 21 high.
        EXPECT_EQ(bar.height(), 2 * c.padding + 26);
        // Cells share the room up to 120 each.
        EXPECT_EQ(cell.width(), PanelTabBar::maximumCellWidth);
        // The missing 40 pixels come out of the two cells in equal parts, 20 each, while the add
        // button keeps its size.
        bar.resize(bar.width() - 40, bar.height());
        EXPECT_EQ(bar.cells()[0]->width(), PanelTabBar::maximumCellWidth - 20);
    }
}

TEST(PanelSideTabBar, FloatingHugsItsTabsWhileTheSolidStripPushesAddToTheBottom)
{
    for (const bool floating : {false, true}) {
        SCOPED_TRACE(floating);
        ManualExecutor executor;
        ScriptedAlerts alerts;
        PanelSideTabBar::Inputs inputs;
        inputs.tabs = makeTabs(2);
        inputs.activeID = inputs.tabs[0]->id;
        inputs.isFloating = floating;
        PanelSideTabBar bar(std::move(inputs), Localization(), executor, alerts);
        // The floating card's shadow falls outside the strip, inside the widget.
        const QMargins shadow = bar.shadowMargins();
        EXPECT_EQ(shadow.isNull(), !floating);
        // Grows the widget by the shadow, so the strip inside it measures the same 500 pixels in
        // height in both styles.
        bar.resize(QSize(PanelSideTabBar::stripWidth, 500).grownBy(shadow));
        bar.show();
        const QPoint strip = bar.stripRect().topLeft();
        EXPECT_EQ(bar.stripRect().size(), QSize(PanelSideTabBar::stripWidth, 500));
        // Positions are taken relative to the strip, which lets one set of numbers serve with and
        // without a shadow.
        const QRect last = bar.cells()[1]->geometry().translated(-strip);
        const QRect add = bar.addButton()->geometry().translated(-strip);
        EXPECT_EQ(bar.cells()[0]->geometry().topLeft() - strip, QPoint(8, 12));
        EXPECT_EQ(last.width(), PanelSideTabBar::cellWidth);
        EXPECT_EQ(add.size(), QSize(32, 32));
        EXPECT_EQ(add.left(), 20);
        // A floating strip puts the button 6 pixels below the last cell. A solid one puts it 10
        // pixels above the bottom, at 500 - 10 - 32 = 458, however few tabs there are.
        EXPECT_EQ(add.top(), floating ? last.bottom() + 1 + 6 : 500 - 10 - 32);
        // The wanted height runs from the top of the strip to 10 pixels below the button. The
        // solid strip asks for 14 more between the last cell and the button, and the shadow is
        // taken off since it lies outside the strip.
        EXPECT_EQ(bar.sizeHint().height() - shadow.top() - shadow.bottom(),
            last.bottom() + 1 + 6 + (floating ? 0 : 8 + 6) + 32 + 10);
        // A floating card keeps the height of its contents, while a solid strip takes the room it
        // is given.
        EXPECT_EQ(bar.sizePolicy().verticalPolicy(), floating ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    }
}

TEST(PanelSideTabBar, ADockedStripFollowsThePanelsRoundedCornersOnItsOuterSideOnly)
{
    for (const Qt::Edge edge : {Qt::LeftEdge, Qt::RightEdge}) {
        SCOPED_TRACE(edge == Qt::LeftEdge ? "left" : "right");
        ManualExecutor executor;
        ScriptedAlerts alerts;
        PanelSideTabBar::Inputs inputs;
        inputs.tabs = makeTabs(1);
        inputs.activeID = inputs.tabs[0]->id;
        inputs.edge = edge;
        inputs.outerCornerRadius = 22;
        PanelSideTabBar bar(std::move(inputs), Localization(), executor, alerts);
        bar.resize(PanelSideTabBar::stripWidth, 300);
        QImage frame(bar.size(), QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, which render() paints by default
        // and which would fill the corners that have to stay clear.
        bar.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
        // The outer column is the very edge on the docked side; the inner one lies one pixel in
        // from the opposite edge.
        const int outer = edge == Qt::LeftEdge ? 0 : bar.width() - 1;
        const int inner = edge == Qt::LeftEdge ? bar.width() - 2 : 1;
        EXPECT_EQ(qAlpha(frame.pixel(outer, 0)), 0) << "the panel's corner stays clear";
        EXPECT_EQ(qAlpha(frame.pixel(outer, bar.height() - 1)), 0);
        EXPECT_GT(qAlpha(frame.pixel(inner, 0)), 0) << "square where it meets the content";
        // Halfway down, the same outer column is painted, so the clear corners come from the
        // rounding and not from a column left empty.
        EXPECT_GT(qAlpha(frame.pixel(outer, bar.height() / 2)), 0);
    }
}
