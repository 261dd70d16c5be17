#include "panel/PanelWorld.h"

#include "search/AppIndex.h"

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

using Key = OverlayController::Key;

namespace {

constexpr auto none = Qt::NoModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto alt = Qt::AltModifier;

// Three rows of 3, 0 and 4 items: the shapes every move has to get right.
struct ThreeRows : PanelWorld {
    ThreeRows() : PanelWorld({{TabRowType::clipboard, TabRowType::folder, TabRowType::recentItems}})
    {
        setItems(0, items(QStringLiteral("a"), 3));
        setItems(2, items(QStringLiteral("c"), 4));
    }
};

std::pair<int, int> selectionOf(const OverlayController& panel)
{
    return {panel.selectedRowIndex(), panel.selectedItemIndex()};
}

IndexedApp app(const QString& name)
{
    IndexedApp made;
    made.name = name;
    made.url = QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/%1.desktop").arg(name.toLower()));
    return made;
}

} // namespace

TEST(PanelLayout, WidthFollowsTheScreenWithinTheSizesBase)
{
    struct Case {
        Preferences::PanelSize size;
        std::optional<double> screenWidth;
        qreal width;
    };
    const Case cases[] = {
        {Preferences::PanelSize::fullWidth, 1440, 1400},
        {Preferences::PanelSize::compact, 340, 320},
        {Preferences::PanelSize::compact, 300, 320},
        {Preferences::PanelSize::medium, 2560, 900},
        {Preferences::PanelSize::large, 1000, 960},
        {Preferences::PanelSize::medium, std::nullopt, 860},
        {Preferences::PanelSize::fullWidth, std::nullopt, 1040},
    };
    for (const auto& c : cases) {
        PanelWorld world;
        world.store->preferences().panelSize.set(c.size);
        world.screens.setScreens(c.screenWidth ? std::vector {screenOfWidth(*c.screenWidth)} : std::vector<Screen> {});
        EXPECT_EQ(world.open().panelWidth(), c.width) << rawValue(c.size).toStdString() << " on " << c.screenWidth.value_or(-1);
    }
}

TEST(PanelLayout, TheChosenScreenWinsOverTheMainOne)
{
    PanelWorld world;
    world.store->preferences().panelSize.set(Preferences::PanelSize::fullWidth);
    auto& panel = world.open();
    EXPECT_EQ(panel.panelWidth(), 1400);
    world.panel.reset();
    world.registry->reload();
    OverlayController::Callbacks callbacks;
    callbacks.screenProvider = [] { return std::optional(screenOfWidth(1000)); };
    OverlayController onSmallScreen(
        OverlayController::Services {*world.store, *world.registry, world.executor, world.notifications, world.quickLook, world.alerts, world.screens, Localization()},
        callbacks);
    EXPECT_EQ(onSmallScreen.panelWidth(), 960);
}

TEST(PanelLayout, SizesScaleWithThePanelSizeAndStyle)
{
    using Size = Preferences::PanelSize;
    using Style = Preferences::PanelStyle;
    using Placement = Preferences::TabsPlacement;
    struct Case {
        Size size;
        Style style;
        qreal tileScale, chrome;
        int padding, spacing, header, rows;
        qreal stripTop;
    };
    const Case cases[] = {
        {Size::compact, Style::solid, 0.75, 0.8, 13, 10, 5, 10, 0},
        {Size::compact, Style::floating, 0.75, 0.8, 13, 10, 5, 6, 13 + 30 + 10},
        {Size::small, Style::solid, 0.85, 1.0, 16, 12, 6, 12, 0},
        {Size::medium, Style::floating, 1.0, 1.0, 16, 12, 6, 8, 16 + 30 + 12},
        {Size::large, Style::solid, 1.15, 1.0, 16, 12, 6, 12, 0},
        {Size::fullWidth, Style::solid, 1.15, 1.0, 16, 12, 6, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.size).toStdString() + " " + rawValue(c.style).toStdString());
        const auto sizes = PanelMetrics::sizeClass(c.size);
        EXPECT_EQ(sizes.tileScale, c.tileScale);
        EXPECT_EQ(sizes.chromeScale, c.chrome);
        EXPECT_EQ(PanelMetrics::columnPadding(c.size), c.padding);
        EXPECT_EQ(PanelMetrics::columnSpacing(c.size), c.spacing);
        EXPECT_EQ(PanelMetrics::headerSpacing(c.size), c.header);
        EXPECT_EQ(PanelMetrics::rowSpacing(c.style, sizes.chromeScale), c.rows);
        EXPECT_EQ(PanelMetrics::sideStripTopPadding(c.size, c.style, 30), c.stripTop);
    }
    EXPECT_EQ(PanelMetrics::sideStripSpacing(Style::floating, Placement::side), 6);
    EXPECT_EQ(PanelMetrics::sideStripSpacing(Style::floating, Placement::right), 6);
    EXPECT_EQ(PanelMetrics::sideStripSpacing(Style::floating, Placement::top), 0);
    EXPECT_EQ(PanelMetrics::sideStripSpacing(Style::solid, Placement::side), 0);
}

TEST(PanelLayout, ContentIdentityFollowsPlacementAndSearchAndTheFooterItsFlags)
{
    PanelWorld world({{TabRowType::applications}});
    auto& panel = world.open();
    unsigned changes = 0;
    panel.onChange = [&](unsigned what) { changes |= what; };
    EXPECT_FALSE(panel.showsTabHints());
    EXPECT_FALSE(panel.showsSearchHint());
    EXPECT_FALSE(panel.handlesTypedText());

    world.store->preferences().typeToSearch.set(true);
    EXPECT_TRUE(changes & unsigned(OverlayController::Change::structure));
    EXPECT_TRUE(panel.showsSearchHint());
    const auto before = panel.layoutID();
    panel.handleTypedText(QStringLiteral("x"));
    EXPECT_NE(panel.layoutID(), before);
    EXPECT_FALSE(panel.showsSearchHint());

    panel.addTab();
    EXPECT_TRUE(panel.showsTabHints());
    world.store->preferences().tabsPlacement.set(Preferences::TabsPlacement::hidden);
    EXPECT_EQ(panel.layoutID(), (OverlayController::LayoutID {Preferences::TabsPlacement::hidden, true}));
}

TEST(PanelLayout, ARowBeyondTheModelIsDrawnWithDefaults)
{
    PanelWorld world({{TabRowType::applications}});
    world.rowAt(0)->name.set(QStringLiteral("Mine"));
    world.rowAt(0)->tint.set(RowTint::green);
    world.rowAt(0)->tileSize.set(TileSize::large);
    auto& panel = world.open();
    EXPECT_EQ(panel.rowName(0), QStringLiteral("Mine"));
    EXPECT_EQ(panel.rowTint(0), RowTint::green);
    EXPECT_EQ(panel.rowTileSize(0), TileSize::large);
    EXPECT_EQ(panel.rowName(1), std::nullopt);
    EXPECT_EQ(panel.rowTint(1), RowTint::none);
    EXPECT_EQ(panel.rowTileSize(1), TileSize::medium);
}

TEST(PanelKeys, EachKeyInTurnOverRowsOfThreeNothingAndFour)
{
    ThreeRows world;
    auto& panel = world.open();
    struct Step {
        Key key;
        Qt::KeyboardModifiers modifiers;
        std::pair<int, int> selection;
        const char* why;
    };
    const Step steps[] = {
        {Key::leftArrow, none, {0, 0}, "left on the first item of the first row stays"},
        {Key::tab, none, {0, 1}, "tab moves on"},
        {Key::tab, shift, {0, 0}, "shift-tab moves back"},
        {Key::tab, shift, {0, 2}, "shift-tab on the first item wraps within the row"},
        {Key::tab, none, {0, 0}, "tab on the last item wraps within the row"},
        {Key::leftArrow, none, {0, 0}, "still nothing before the first item"},
        {Key::rightArrow, none, {0, 1}, "right"},
        {Key::rightArrow, none, {0, 2}, "right again"},
        {Key::rightArrow, none, {0, 2}, "the next row is empty: stays on the last item"},
        {Key::downArrow, none, {1, 0}, "down enters the empty row"},
        {Key::rightArrow, none, {1, 0}, "nothing to move to in an empty row"},
        {Key::tab, none, {1, 0}, "nor to tab to"},
        {Key::returnKey, none, {1, 0}, "nor to activate"},
        {Key::deleteKey, none, {1, 0}, "nor to remove"},
        {Key::downArrow, ctrl, {2, 0}, "ctrl-down moves the row like down"},
        {Key::rightArrow, none, {2, 1}, "right"},
        {Key::rightArrow, none, {2, 2}, ""},
        {Key::rightArrow, none, {2, 3}, ""},
        {Key::rightArrow, none, {2, 3}, "right on the last item of the last row stays"},
        {Key::downArrow, none, {2, 3}, "down from the last row does nothing"},
        {Key::upArrow, none, {1, 0}, "up into the empty row"},
        {Key::upArrow, none, {0, 0}, "up keeps the column, cut to the row"},
        {Key::upArrow, none, {0, 0}, "up from row 0 does nothing"},
        {Key::space, shift, {0, 0}, "shift-space does nothing"},
        {Key::space, alt, {0, 0}, "alt-space does nothing"},
        {Key::digit2, none, {0, 0}, "a digit without ctrl does nothing"},
    };
    for (const auto& step : steps) {
        panel.handleKeyPress(step.key, step.modifiers);
        EXPECT_EQ(selectionOf(panel), step.selection) << step.why;
    }
    EXPECT_EQ(panel.togglePreviewSignal(), 0);
    EXPECT_TRUE(world.log.isEmpty()) << world.log.join(QLatin1Char(',')).toStdString();

    panel.handleKeyPress(Key::downArrow, none);
    panel.handleKeyPress(Key::downArrow, none);
    panel.handleKeyPress(Key::rightArrow, none);
    panel.handleKeyPress(Key::upArrow, none);
    panel.handleKeyPress(Key::upArrow, none);
    panel.handleKeyPress(Key::rightArrow, none);
    panel.handleKeyPress(Key::rightArrow, none);
    ASSERT_EQ(selectionOf(panel), std::make_pair(0, 2));
    // Left from the first item of a row whose neighbour has items lands on that row's last one.
    world.panel.reset();
    auto& again = world.open();
    again.moveRowSelection(2);
    again.handleKeyPress(Key::leftArrow, none);
    EXPECT_EQ(selectionOf(again), std::make_pair(2, 0)) << "the row above is empty: never skipped";
}

TEST(PanelKeys, ReturnActivatesAfterThePanelHasHiddenWithAnyModifier)
{
    for (const auto modifiers : {Qt::KeyboardModifiers(none), Qt::KeyboardModifiers(ctrl), Qt::KeyboardModifiers(shift)}) {
        ThreeRows world;
        auto& panel = world.open();
        panel.handleKeyPress(Key::rightArrow, none);
        panel.handleKeyPress(Key::returnKey, modifiers);
        EXPECT_EQ(world.log, QStringList {QStringLiteral("close")}) << "nothing is activated while the panel shows";
        // The panel's view is gone by the time the provider runs.
        world.panel.reset();
        world.executor.runUntilIdle();
        EXPECT_EQ(world.log, (QStringList {QStringLiteral("close"), QStringLiteral("activate a1")}));
    }
}

TEST(PanelKeys, NotificationsAdvanceAndActivateLikeTheKeys)
{
    ThreeRows world;
    auto& panel = world.open();
    world.notifications.post(advanceSelectionNotification());
    world.notifications.post(advanceSelectionNotification());
    world.notifications.post(advanceSelectionNotification());
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0)) << "wraps within the row";
    world.notifications.post(advanceSelectionNotification());
    world.notifications.post(activateSelectionNotification());
    world.executor.runUntilIdle();
    EXPECT_EQ(world.log, (QStringList {QStringLiteral("close"), QStringLiteral("activate a1")}));
}

TEST(PanelKeys, EscapeClosesQuickLookFirstThenThePanel)
{
    ThreeRows world;
    world.setItems(0, {item(QStringLiteral("f"), QUrl::fromLocalFile(QStringLiteral("/tmp/f.txt")))});
    auto& panel = world.open();
    panel.handleKeyPress(Key::space, none);
    ASSERT_TRUE(world.quickLookPanel.isVisible());
    panel.handleKeyPress(Key::escape, none);
    EXPECT_FALSE(world.quickLookPanel.isVisible());
    EXPECT_TRUE(world.log.isEmpty());
    panel.handleKeyPress(Key::escape, none);
    EXPECT_EQ(world.log, QStringList {QStringLiteral("close")});
}

TEST(PanelKeys, AnOpenSymbolPickerTakesTheKeyboard)
{
    ThreeRows world;
    auto& panel = world.open();
    panel.openSymbolPickerForActiveTab();
    world.executor.advance(Seconds(0.09));
    EXPECT_FALSE(panel.symbolPickerTabID()) << "opens a moment after the menu closed";
    world.executor.advance(Seconds(0.02));
    ASSERT_EQ(panel.symbolPickerTabID(), world.store->activeTabID());
    for (const Key key : {Key::rightArrow, Key::returnKey, Key::tab, Key::downArrow})
        panel.handleKeyPress(key, none);
    panel.handleTypedText(QStringLiteral("a"));
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0));
    EXPECT_TRUE(world.log.isEmpty());
    EXPECT_TRUE(panel.search().query.isEmpty());
    panel.handleKeyPress(Key::escape, none);
    EXPECT_FALSE(panel.symbolPickerTabID());
    EXPECT_TRUE(world.log.isEmpty()) << "escape closed the picker, not the panel";
}

TEST(PanelKeys, EmptyTabIgnoresEverythingButEscape)
{
    PanelWorld world(std::vector<std::vector<TabRowType>>(1));
    auto& panel = world.open();
    for (const Key key : {Key::tab, Key::leftArrow, Key::rightArrow, Key::upArrow, Key::downArrow, Key::returnKey, Key::deleteKey, Key::space})
        panel.handleKeyPress(key, none);
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0));
    EXPECT_TRUE(world.log.isEmpty());
    panel.handleKeyPress(Key::escape, none);
    EXPECT_EQ(world.log, QStringList {QStringLiteral("close")});
}

TEST(PanelKeys, LeftAndRightCrossIntoANeighbourWithItems)
{
    PanelWorld world({{TabRowType::clipboard, TabRowType::recentItems}});
    world.setItems(0, items(QStringLiteral("a"), 4));
    world.setItems(1, items(QStringLiteral("b"), 2));
    auto& panel = world.open();
    const std::pair<OverlayController::Key, std::pair<int, int>> steps[] = {
        {Key::leftArrow, {0, 0}},
        {Key::downArrow, {1, 0}},
        {Key::leftArrow, {0, 3}},
        {Key::rightArrow, {1, 0}},
        {Key::rightArrow, {1, 1}},
        {Key::rightArrow, {1, 1}},
    };
    for (const auto& [key, selection] : steps) {
        panel.handleKeyPress(key, none);
        EXPECT_EQ(selectionOf(panel), selection);
    }
}

// Whoever opens the panel may let it go as it hides; nothing may touch it after that.
TEST(PanelKeys, ThePanelMayGoAsItCloses)
{
    struct Case {
        const char* name;
        std::function<void(PanelWorld&)> act;
        QString handedOut;
    };
    const Case cases[] = {
        {"return on a tile", [](PanelWorld& world) { world.panel->handleKeyPress(Key::returnKey, none); }, QStringLiteral("activate a0")},
        {"the activate notification", [](PanelWorld& world) { world.notifications.post(activateSelectionNotification()); },
            QStringLiteral("activate a0")},
        {"return on a search hit",
            [](PanelWorld& world) {
                world.panel->handleTypedText(QStringLiteral("t"));
                world.panel->handleKeyPress(Key::returnKey, none);
            },
            QStringLiteral("launch ") + app(QStringLiteral("Terminal")).url.toString()},
        {"escape", [](PanelWorld& world) { world.panel->handleKeyPress(Key::escape, none); }, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeRows world;
        world.apps = {app(QStringLiteral("Terminal"))};
        world.open();
        // A menu of a row kept after the panel went.
        const auto lateMenuChoice = world.panel->whileAlive([&world] { world.panel->removeRow(0); });
        OverlayController* closing = world.panel.get();
        world.log.clear();
        const auto onClose = [&world, closing] {
            if (world.panel.get() == closing)
                world.panel.reset();
        };
        world.closeHook = onClose;
        c.act(world);
        EXPECT_EQ(world.panel, nullptr);
        world.executor.runUntilIdle();
        lateMenuChoice();
        EXPECT_EQ(world.store->activeTab()->rows.get().size(), 3u);
        if (!c.handedOut.isEmpty()) {
            EXPECT_EQ(world.log.value(1), c.handedOut);
        }
    }
}

TEST(PanelSelection, KeyboardMovesRecordThePointerAndOtherKeysDoNot)
{
    ThreeRows world;
    auto& panel = world.open();
    world.pointer = QPointF(10, 20);
    panel.handleKeyPress(Key::returnKey, none);
    panel.handleKeyPress(Key::space, none);
    panel.handleKeyPress(Key::deleteKey, none);
    panel.handleKeyPress(Key::escape, none);
    EXPECT_EQ(panel.keyboardSelectionMouseAnchor(), std::nullopt);
    panel.handleKeyPress(Key::leftArrow, none);
    EXPECT_EQ(panel.keyboardSelectionMouseAnchor(), QPointF(10, 20)) << "recorded though nothing moved";
    panel.clearKeyboardSelectionMouseAnchor();
    world.pointer = QPointF(30, 40);
    panel.handleKeyPress(Key::upArrow, none);
    EXPECT_EQ(panel.keyboardSelectionMouseAnchor(), QPointF(30, 40));
}

TEST(PanelSelection, ThePointerSelectsAndEachRowSeesOnlyItsOwn)
{
    ThreeRows world;
    auto& panel = world.open();
    EXPECT_EQ(panel.selectedItem(0), QStringLiteral("a0"));
    EXPECT_EQ(panel.selectedItem(2), std::nullopt);
    panel.selectItem(QStringLiteral("c3"), 2);
    EXPECT_EQ(selectionOf(panel), std::make_pair(2, 3));
    EXPECT_EQ(panel.selectedItem(0), std::nullopt);
    EXPECT_EQ(panel.selectedItem(2), QStringLiteral("c3"));
    panel.selectItem(QStringLiteral("gone"), 0);
    panel.selectItem(std::nullopt, 0);
    panel.selectItem(QStringLiteral("a0"), 7);
    EXPECT_EQ(selectionOf(panel), std::make_pair(2, 3));
}

TEST(PanelSelection, ClampRepairsAfterTheSelectedRowWentAndWithNoRowsLeft)
{
    ThreeRows world;
    auto& panel = world.open();
    panel.moveRowSelection(2);
    panel.moveItemSelection(3);
    ASSERT_EQ(selectionOf(panel), std::make_pair(2, 3));
    panel.removeRow(2);
    EXPECT_EQ(selectionOf(panel), std::make_pair(1, 0)) << "the new last row, item cut to its length";
    panel.removeRow(0);
    panel.removeRow(0);
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0));
    EXPECT_TRUE(panel.providers().empty());
}

TEST(PanelActivation, DeleteRemovesWhereTheRowOffersItAndKeepsASelection)
{
    ThreeRows world;
    auto& panel = world.open();
    panel.moveItemSelection(2);
    panel.handleKeyPress(Key::deleteKey, none);
    EXPECT_EQ(world.log, QStringList {QStringLiteral("remove a2")});
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 1)) << "the new last item";
    panel.handleKeyPress(Key::leftArrow, none);
    panel.handleKeyPress(Key::deleteKey, ctrl);
    panel.handleKeyPress(Key::deleteKey, none);
    EXPECT_TRUE(world.provider(0).items().empty());
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0)) << "the only item went: nothing selected";
    EXPECT_EQ(panel.selectedItem(0), std::nullopt);

    PanelWorld folders({{TabRowType::folder}});
    folders.setItems(0, items(QStringLiteral("f"), 2));
    auto& other = folders.open();
    other.handleKeyPress(Key::deleteKey, none);
    EXPECT_TRUE(folders.log.isEmpty()) << "not offered: nothing happens and the panel stays";
    EXPECT_EQ(folders.provider(0).items().size(), 2u);
}

TEST(PanelActivation, QuickLookOpensOnTheRowsFilesAndFollowsTheSelection)
{
    const auto file = [](const char* name) { return QUrl::fromLocalFile(QStringLiteral("/tmp/") + QLatin1String(name)); };
    PanelWorld world({{TabRowType::folder, TabRowType::recentItems}});
    world.setItems(0, {item(QStringLiteral("x"), file("x")), item(QStringLiteral("app")), item(QStringLiteral("y"), file("y")),
                          item(QStringLiteral("x-again"), file("x")), item(QStringLiteral("z"), file("z"))});
    world.setItems(1, {item(QStringLiteral("p"), file("p")), item(QStringLiteral("q"), file("q"))});
    auto& panel = world.open();
    const auto& quickLook = world.quickLookPanel;

    panel.moveItemSelection(1);
    panel.handleKeyPress(Key::space, none);
    EXPECT_EQ(panel.togglePreviewSignal(), 1) << "the row's own preview toggles";
    EXPECT_FALSE(quickLook.exists()) << "a tile without a file opens no Quick Look";

    panel.moveItemSelection(2);
    panel.handleKeyPress(Key::space, none);
    ASSERT_TRUE(quickLook.isVisible());
    EXPECT_EQ(quickLook.items(), (std::vector {file("x"), file("y"), file("x"), file("z")}));
    EXPECT_EQ(quickLook.currentIndex(), 0) << "a file listed twice opens at its first place";

    panel.moveItemSelection(1);
    EXPECT_EQ(quickLook.currentIndex(), 3) << "follows onto the next file";
    panel.moveRowSelection(1);
    EXPECT_EQ(quickLook.items(), (std::vector {file("p"), file("q")})) << "another row shows its own files";
    EXPECT_EQ(quickLook.currentIndex(), 1);
    panel.moveRowSelection(-1);
    ASSERT_EQ(panel.selectedItem(0), QStringLiteral("app"));
    EXPECT_FALSE(quickLook.isVisible()) << "closes on a tile without a file";

    panel.moveItemSelection(1);
    panel.handleKeyPress(Key::space, none);
    panel.handleKeyPress(Key::space, none);
    EXPECT_FALSE(quickLook.isVisible()) << "space again closes it";
}

TEST(PanelActivation, RecentRowsRefreshEveryTenSecondsOfVirtualTime)
{
    ThreeRows world;
    auto& panel = world.open();
    panel.moveRowSelection(2);
    panel.moveItemSelection(3);
    const int before[] = {world.provider(0).refreshes, world.provider(1).refreshes, world.provider(2).refreshes};
    world.setItems(2, items(QStringLiteral("c"), 2));
    world.executor.advance(Seconds(9.9));
    EXPECT_EQ(world.provider(2).refreshes, before[2]);
    world.executor.advance(Seconds(0.1));
    EXPECT_EQ(world.provider(2).refreshes, before[2] + 1);
    EXPECT_EQ(world.provider(0).refreshes, before[0]) << "only rows of recent things refresh";
    EXPECT_EQ(world.provider(1).refreshes, before[1]);
    EXPECT_EQ(selectionOf(panel), std::make_pair(2, 1)) << "cut to the shorter list";
    world.executor.advance(Seconds(10));
    EXPECT_EQ(world.provider(2).refreshes, before[2] + 2);
    world.panel.reset();
    world.executor.advance(Seconds(30));
    EXPECT_EQ(world.provider(2).refreshes, before[2] + 2) << "the timer ends with the panel";
}

TEST(PanelActivation, SettingsOpenFirstAndThePanelHidesOnTheNextTurn)
{
    PanelWorld world;
    world.open().openSettingsWindow();
    EXPECT_EQ(world.log, QStringList {QStringLiteral("settings")});
    world.executor.runUntilIdle();
    EXPECT_EQ(world.log, (QStringList {QStringLiteral("settings"), QStringLiteral("close")}));
}

TEST(PanelSearch, KeysWhileSearching)
{
    PanelWorld world;
    world.store->preferences().typeToSearch.set(true);
    for (const char* name : {"Terminal", "Text Editor", "Tetris", "Maps"})
        world.apps.push_back(app(QLatin1String(name)));
    auto& panel = world.open();

    panel.handleTypedText(QStringLiteral(" "));
    EXPECT_FALSE(panel.isSearching()) << "a search never starts with a blank";
    panel.handleTypedText(QStringLiteral("t"));
    ASSERT_TRUE(panel.isSearching());
    ASSERT_EQ(panel.searchResults().size(), 3u);

    struct Step {
        Key key;
        Qt::KeyboardModifiers modifiers;
        int selected;
        const char* why;
    };
    const Step steps[] = {
        {Key::leftArrow, none, 0, "left on the first hit stays"},
        {Key::tab, shift, 2, "shift-tab on the first wraps to the last"},
        {Key::tab, none, 0, "tab on the last wraps to the first"},
        {Key::rightArrow, none, 1, "right"},
        {Key::rightArrow, none, 2, ""},
        {Key::rightArrow, none, 2, "right on the last stays"},
        {Key::upArrow, none, 2, "up does nothing"},
        {Key::downArrow, none, 2, "down does nothing"},
        {Key::escape, ctrl, 2, "ctrl-escape does nothing"},
        {Key::space, none, 2, "a space does not search again"},
    };
    for (const auto& step : steps) {
        panel.handleKeyPress(step.key, step.modifiers);
        EXPECT_EQ(panel.searchSelectedIndex(), step.selected) << step.why;
    }
    EXPECT_EQ(panel.search().query, QStringLiteral("t "));
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0)) << "the rows' selection is untouched";
    EXPECT_TRUE(world.log.isEmpty());

    panel.handleTypedText(QStringLiteral("e"));
    EXPECT_EQ(panel.searchSelectedIndex(), 0) << "each character selects the best hit";
    const auto narrowed = panel.searchResults().size();
    panel.handleKeyPress(Key::deleteKey, none);
    panel.handleKeyPress(Key::deleteKey, none);
    EXPECT_EQ(panel.search().query, QStringLiteral("t"));
    EXPECT_GE(panel.searchResults().size(), narrowed);
    panel.handleKeyPress(Key::deleteKey, none);
    EXPECT_FALSE(panel.isSearching()) << "deleting the last character ends the search";
    EXPECT_TRUE(panel.searchResults().empty());

    panel.handleTypedText(QStringLiteral("t\U0001F600e\u0301"));
    panel.handleKeyPress(Key::deleteKey, none);
    EXPECT_EQ(panel.search().query, QStringLiteral("t\U0001F600")) << "a letter goes with its accent";
    panel.handleKeyPress(Key::deleteKey, none);
    EXPECT_EQ(panel.search().query, QStringLiteral("t")) << "an emoji goes whole";
    panel.handleKeyPress(Key::escape, none);
    panel.handleTypedText(QStringLiteral("te"));
    panel.handleKeyPress(Key::escape, none);
    EXPECT_FALSE(panel.isSearching());
    EXPECT_TRUE(world.log.isEmpty()) << "escape clears the search, the panel stays";
    panel.handleTypedText(QStringLiteral("te"));
    panel.handleKeyPress(Key::deleteKey, ctrl);
    EXPECT_FALSE(panel.isSearching()) << "ctrl-delete clears";
    panel.handleKeyPress(Key::escape, none);
    EXPECT_EQ(world.log, QStringList {QStringLiteral("close")});
}

TEST(PanelSearch, ReturnLaunchesAfterHidingAndNothingWithoutHits)
{
    PanelWorld world;
    world.apps = {app(QStringLiteral("Terminal")), app(QStringLiteral("Tetris"))};
    auto& panel = world.open();
    panel.handleTypedText(QStringLiteral("zzz"));
    panel.handleKeyPress(Key::returnKey, none);
    panel.handleActivateSelection();
    EXPECT_TRUE(world.log.isEmpty());
    panel.handleKeyPress(Key::escape, none);
    panel.handleTypedText(QStringLiteral("te"));
    panel.handleKeyPress(Key::tab, none);
    const QString url = panel.searchResults().at(1).app.url.toString();
    panel.handleKeyPress(Key::returnKey, none);
    EXPECT_EQ(world.log, QStringList {QStringLiteral("close")});
    world.panel.reset();
    world.executor.runUntilIdle();
    EXPECT_EQ(world.log, (QStringList {QStringLiteral("close"), QStringLiteral("launch ") + url}));
}

TEST(PanelSearch, CtrlDigitClearsTheSearchAndSwitchesTab)
{
    PanelWorld world({{TabRowType::applications}, {TabRowType::folder}});
    world.apps = {app(QStringLiteral("Terminal"))};
    auto& panel = world.open();
    panel.handleTypedText(QStringLiteral("t"));
    panel.handleKeyPress(Key::digit2, ctrl);
    EXPECT_FALSE(panel.isSearching());
    EXPECT_EQ(world.store->activeTabID(), world.store->tabs().at(1)->id);
    panel.handleTypedText(QStringLiteral("t"));
    panel.handleKeyPress(Key::leftArrow, ctrl);
    EXPECT_FALSE(panel.isSearching());
    EXPECT_EQ(world.store->activeTabID(), world.store->tabs().at(0)->id);
}

TEST(PanelSearch, TheFirstCharacterClosesQuickLookAndLaterOnesLeaveIt)
{
    PanelWorld world({{TabRowType::folder}});
    world.setItems(0, {item(QStringLiteral("f"), QUrl::fromLocalFile(QStringLiteral("/tmp/f")))});
    world.apps = {app(QStringLiteral("Files"))};
    auto& panel = world.open();
    panel.handleKeyPress(Key::space, none);
    panel.handleTypedText(QStringLiteral("f"));
    EXPECT_FALSE(world.quickLookPanel.isVisible());
    world.quickLookPanel.orderFront();
    world.quickLookPanel.clearCalls();
    panel.handleTypedText(QStringLiteral("i"));
    EXPECT_TRUE(world.quickLookPanel.calls().empty());
}

TEST(PanelSearch, AnIndexChangeKeepsTheSelectedApplication)
{
    PanelWorld world;
    world.apps = {app(QStringLiteral("Tetris")), app(QStringLiteral("Terminal")), app(QStringLiteral("Text"))};
    auto& panel = world.open();
    panel.handleTypedText(QStringLiteral("te"));
    panel.handleKeyPress(Key::tab, none);
    panel.handleKeyPress(Key::tab, none);
    const QUrl chosen = panel.searchResults().at(2).app.url;
    world.apps.insert(world.apps.begin(), app(QStringLiteral("Tea")));
    world.apps.insert(world.apps.begin(), app(QStringLiteral("Te")));
    world.notifications.post(searchIndexChanged());
    ASSERT_EQ(panel.searchResults().size(), 5u);
    EXPECT_EQ(panel.searchResults().at(panel.searchSelectedIndex()).app.url, chosen);

    std::erase_if(world.apps, [&](const IndexedApp& each) { return each.url == chosen; });
    world.notifications.post(searchIndexChanged());
    EXPECT_EQ(panel.searchSelectedIndex(), 0) << "gone: the first hit";

    panel.handleKeyPress(Key::escape, none);
    world.apps.clear();
    world.notifications.post(searchIndexChanged());
    EXPECT_TRUE(panel.searchResults().empty()) << "not searching: nothing recomputed";
}

TEST(PanelTabs, TheTabMenuGrowsAndShrinksWithTheTabCount)
{
    for (const int count : {1, 8, 9}) {
        SCOPED_TRACE(count);
        PanelWorld world(std::vector<std::vector<TabRowType>>(static_cast<std::size_t>(count)));
        auto& panel = world.open();
        const auto menu = panel.tabMenu();
        QStringList ids;
        for (const auto& entry : menu.items)
            ids << (entry.isSeparator ? QStringLiteral("-") : entry.identifier);
        QStringList expected;
        for (int position = 0; position < count; ++position)
            expected << QStringLiteral("panelTab.select.%1").arg(position);
        expected << QStringLiteral("-");
        if (count <= 8)
            expected << QStringLiteral("panelTab.new");
        expected << QStringLiteral("panelTab.rename") << QStringLiteral("panelTab.icon");
        if (count > 1)
            expected << QStringLiteral("panelTab.delete");
        EXPECT_EQ(ids, expected);
        EXPECT_TRUE(menu.items.front().isChecked);
        EXPECT_EQ(menu.items.front().shortcut, QStringLiteral("Ctrl+1"));
        EXPECT_EQ(menu.items.front().title, Localization().localizedString(QStringLiteral("panelTab.untitled %lld"), 1));
        EXPECT_TRUE(menu.items.back().isDestructive == (count > 1));
        panel.addTab();
        EXPECT_EQ(world.store->tabs().size(), static_cast<std::size_t>(std::min(count + 1, 9)));
    }
}

TEST(PanelTabs, EachTabRemembersItsSelectionWhileThePanelIsOpen)
{
    PanelWorld world({{TabRowType::clipboard, TabRowType::folder}, {TabRowType::folder}});
    world.setItems(0, items(QStringLiteral("a"), 2));
    world.setItems(1, items(QStringLiteral("b"), 3));
    auto& panel = world.open();
    const QUuid first = world.store->tabs().at(0)->id;
    const QUuid second = world.store->tabs().at(1)->id;

    panel.moveRowSelection(1);
    panel.moveItemSelection(2);
    panel.selectTab(first);
    panel.selectTab(second);
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0)) << "a tab not seen yet opens on its first item";
    panel.selectTab(first);
    EXPECT_EQ(selectionOf(panel), std::make_pair(1, 2));

    // The item went meanwhile: the row's first item; the row went: row 0, item 0.
    panel.selectTab(second);
    std::erase_if(world.itemsByRow[world.store->tabs().at(0)->rows.get().at(1)->id], [](const RowItem& each) { return each.id == QStringLiteral("b2"); });
    panel.selectTab(first);
    EXPECT_EQ(selectionOf(panel), std::make_pair(1, 0));
    panel.selectTab(second);
    world.store->tabs().at(0)->rows.set({world.store->tabs().at(0)->rows.get().at(0)});
    panel.selectTab(first);
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0));
}

TEST(PanelTabs, SwitchingSlidesTheRowsInFromTheSideOfTheNewTab)
{
    PanelWorld world(std::vector<std::vector<TabRowType>>(3));
    auto& panel = world.open();
    const auto tab = [&](int position) { return world.store->tabs().at(position)->id; };
    struct Case {
        std::function<void()> action;
        int activeAfter;
        qreal offset;
    };
    const Case cases[] = {
        {[&] { panel.selectTab(tab(2)); }, 2, 24},
        {[&] { panel.selectAdjacentTab(1); }, 0, -24},
        {[&] { panel.selectAdjacentTab(-1); }, 2, 24},
        {[&] { panel.selectTabNumber(2); }, 1, -24},
        {[&] { panel.addTab(); }, 3, 24},
    };
    for (const auto& c : cases) {
        c.action();
        EXPECT_EQ(world.store->activeTabID(), tab(c.activeAfter));
        EXPECT_EQ(panel.rowsAppearance().opacity, 0);
        EXPECT_EQ(panel.rowsAppearance().offset, c.offset);
        world.executor.runUntilIdle();
        EXPECT_EQ(panel.rowsAppearance().opacity, 1);
        EXPECT_EQ(panel.rowsAppearance().offset, 0);
        EXPECT_EQ(panel.rowsAppearance().animation, OverlayController::slideDuration);
    }
    const int saves = world.storage->saves;
    panel.selectTab(world.store->activeTabID());
    panel.selectTabNumber(9);
    EXPECT_EQ(world.storage->saves, saves) << "the active tab and a missing number change nothing";
    EXPECT_EQ(panel.rowsAppearance().opacity, 1) << "and slide nothing";
}

TEST(PanelTabs, OneTabHasNoNeighboursAndAddingKeepsASearch)
{
    PanelWorld world({{TabRowType::applications}});
    world.apps = {app(QStringLiteral("Terminal"))};
    auto& panel = world.open();
    const QUuid only = world.store->activeTabID();
    panel.handleKeyPress(Key::rightArrow, ctrl);
    panel.handleKeyPress(Key::digit2, ctrl);
    EXPECT_EQ(world.store->activeTabID(), only);
    panel.handleTypedText(QStringLiteral("t"));
    panel.addTab();
    EXPECT_TRUE(panel.isSearching());
    EXPECT_EQ(panel.activeTabTitle(), Localization().localizedString(QStringLiteral("panelTab.untitled %lld"), 2));
    panel.selectTab(only);
    EXPECT_FALSE(panel.isSearching()) << "a switch clears the search";
}

TEST(PanelTabs, DeletingAsksFirstAndTheTabBeforeTakesOver)
{
    PanelWorld world(std::vector<std::vector<TabRowType>>(3));
    auto& panel = world.open();
    const auto ids = [&] {
        std::vector<QUuid> list;
        for (const auto& tab : world.store->tabs())
            list.push_back(tab->id);
        return list;
    };
    const auto before = ids();
    panel.selectTab(before[2]);
    world.executor.runUntilIdle();

    world.alerts.answers.push_back({1, {}});
    panel.confirmDeleteTab(before[2]);
    EXPECT_EQ(ids(), before) << "cancelled";
    ASSERT_EQ(world.alerts.shown.size(), 1u);
    EXPECT_EQ(world.alerts.shown[0].style, PanelAlert::Style::warning);
    EXPECT_TRUE(world.alerts.shown[0].informativeText.isEmpty()) << "an untitled tab has no name to show";

    world.alerts.answers.push_back({0, {}});
    panel.confirmDeleteTab(before[2]);
    EXPECT_EQ(ids(), (std::vector {before[0], before[1]}));
    EXPECT_EQ(world.store->activeTabID(), before[1]);
    EXPECT_EQ(panel.rowsAppearance().offset, -24) << "the tab before comes in from the left";
    world.executor.runUntilIdle();

    world.alerts.answers.push_back({std::nullopt, {}});
    panel.confirmDeleteTab(before[0]);
    EXPECT_EQ(ids().size(), 2u) << "dismissed";
    world.alerts.answers.push_back({0, {}});
    panel.confirmDeleteTab(before[0]);
    EXPECT_EQ(ids(), std::vector {before[1]});
    EXPECT_EQ(panel.rowsAppearance().opacity, 1) << "another tab than the shown one: no slide";
    EXPECT_EQ(panel.tabMenu().items.back().identifier, QStringLiteral("panelTab.icon")) << "the last tab cannot go";
}

TEST(PanelTabs, AnAnswerAfterThePanelClosedChangesNothing)
{
    PanelWorld world(std::vector<std::vector<TabRowType>>(2));
    auto& panel = world.open();
    panel.confirmDeleteTab(world.store->tabs().at(1)->id);
    panel.promptRenameTab(world.store->tabs().at(1)->id);
    ASSERT_EQ(world.alerts.waiting.size(), 2u);
    world.panel.reset();
    world.alerts.waiting[0]({0, {}});
    world.alerts.waiting[1]({0, QStringLiteral("Late")});
    EXPECT_EQ(world.store->tabs().size(), 2u);
    EXPECT_TRUE(world.store->tabs().at(1)->name.get().isEmpty());
}

TEST(PanelTabs, RenamingTrimsAndABlankNameFallsBackToTheNumber)
{
    PanelWorld world(std::vector<std::vector<TabRowType>>(2));
    auto& panel = world.open();
    const auto& tab = *world.store->tabs().at(1);
    struct Case {
        PanelAlertAnswer answer;
        QString stored;
    };
    const Case cases[] = {
        {{0, QStringLiteral("  Work \n")}, QStringLiteral("Work")},
        {{1, QStringLiteral("Ignored")}, QStringLiteral("Work")},
        {{std::nullopt, QStringLiteral("Ignored")}, QStringLiteral("Work")},
        {{0, QStringLiteral("   ")}, QString()},
    };
    for (const auto& c : cases) {
        world.alerts.answers.push_back(c.answer);
        panel.promptRenameTab(tab.id);
        EXPECT_EQ(tab.name.get(), c.stored);
    }
    EXPECT_EQ(world.alerts.shown.at(1).field->text, QStringLiteral("Work")) << "the field starts with the stored name";
    EXPECT_EQ(panel.tabTitle(1), Localization().localizedString(QStringLiteral("panelTab.untitled %lld"), 2));
}

TEST(PanelTabs, PickingASymbolSetsItAndClosesThePicker)
{
    PanelWorld world(std::vector<std::vector<TabRowType>>(2));
    auto& panel = world.open();
    const auto& tab = *world.store->activeTab();
    panel.openSymbolPickerForActiveTab();
    world.executor.advance(Seconds(0.1));
    panel.applyPickedSymbol(QStringLiteral("leaf"));
    EXPECT_EQ(tab.symbol.get(), QStringLiteral("leaf"));
    EXPECT_FALSE(panel.symbolPickerTabID());
    panel.openSymbolPickerForActiveTab();
    world.executor.advance(Seconds(0.1));
    panel.applyPickedSymbol(std::nullopt);
    EXPECT_EQ(tab.symbol.get(), std::nullopt) << "the automatic symbol";
    panel.openSymbolPickerForActiveTab();
    world.executor.advance(Seconds(0.1));
    panel.selectAdjacentTab(1);
    EXPECT_FALSE(panel.symbolPickerTabID()) << "a switch closes it";
}

TEST(PanelRows, TheAddRowMenuOffersEachKindOnceUnlessItRepeats)
{
    for (const bool withRows : {true, false}) {
        PanelWorld world({withRows ? std::vector {TabRowType::applications, TabRowType::folder} : std::vector<TabRowType> {}});
        const auto menu = world.open().addRowMenu();
        ASSERT_EQ(menu.items.size(), 12u);
        for (const auto& entry : menu.items) {
            const bool disabled = withRows && entry.identifier == QStringLiteral("row.add.applications");
            EXPECT_EQ(entry.isEnabled, !disabled) << entry.identifier.toStdString();
            EXPECT_FALSE(entry.subtitle.isEmpty());
        }
        EXPECT_EQ(menu.items.front().identifier, QStringLiteral("row.add.applications"));
        EXPECT_EQ(menu.items.back().identifier, QStringLiteral("row.add.launcher"));
    }
}

TEST(PanelRows, AnAddedRowIsSelectedAndHighlightedForAMoment)
{
    PanelWorld world({{TabRowType::applications}});
    auto& panel = world.open();
    panel.addRow(TabRowType::shelf);
    ASSERT_EQ(panel.providers().size(), 2u);
    EXPECT_EQ(selectionOf(panel), std::make_pair(1, 0));
    const QUuid first = world.rowAt(1)->id;
    EXPECT_EQ(panel.highlight().rowID, first);
    world.executor.advance(Seconds(0.6));
    panel.addRow(TabRowType::shelf);
    const QUuid second = world.rowAt(2)->id;
    EXPECT_EQ(panel.highlight().rowID, second);
    world.executor.advance(Seconds(0.6));
    EXPECT_EQ(panel.highlight().rowID, second) << "the first row's timer leaves the second's outline";
    world.executor.advance(Seconds(0.6));
    EXPECT_EQ(panel.highlight().rowID, std::nullopt);
    EXPECT_EQ(panel.highlight().fade, Seconds(0.6));
}

TEST(PanelRows, RetypeResizeAndTintGoThroughTheStore)
{
    PanelWorld world({{TabRowType::applications, TabRowType::windows}, {TabRowType::folder}});
    auto& panel = world.open();
    const auto oldProvider = world.registry->providers().at(1);
    panel.changeRowType(1, TabRowType::launcher);
    EXPECT_EQ(world.registry->providers().at(1)->id(), TabRowType::launcher);
    EXPECT_NE(world.registry->providers().at(1), oldProvider);

    int saves = world.storage->saves;
    panel.setRowTileSize(0, TileSize::medium);
    EXPECT_EQ(world.storage->saves, saves + 1) << "the size the row already has is still written";
    const auto provider = world.registry->providers().at(0);
    panel.setRowTileSize(0, TileSize::large);
    panel.setRowTint(0, RowTint::teal);
    EXPECT_EQ(world.rowAt(0)->tileSize.get(), TileSize::large);
    EXPECT_EQ(world.registry->providers().at(0), provider) << "not rebuilt";

    saves = world.storage->saves;
    panel.applyTintToAllRows(0);
    EXPECT_EQ(world.storage->saves, saves + 1) << "written once";
    for (const auto& tab : world.store->tabs())
        for (const auto& row : tab->rows.get())
            EXPECT_EQ(row->tint.get(), RowTint::teal);

    saves = world.storage->saves;
    panel.setRowTint(5, RowTint::red);
    panel.removeRow(5);
    panel.changeRowType(-1, TabRowType::clipboard);
    EXPECT_EQ(world.storage->saves, saves) << "a row that is not there: nothing done, nothing written";
}

TEST(PanelRows, DraggingARowFindsItsTargetAndMovesItOnRelease)
{
    // Three rows 100 high with 10 between them.
    const std::map<int, QRectF> frames {{0, QRectF(0, 0, 800, 100)}, {1, QRectF(0, 110, 800, 100)}, {2, QRectF(0, 220, 800, 100)}};
    struct Case {
        int dragged;
        qreal y;
        std::optional<int> target;
        std::vector<int> order;
        const char* why;
    };
    const Case cases[] = {
        {0, 250, 2, {1, 2, 0}, "over row 2's frame"},
        {2, -30, 0, {2, 0, 1}, "above every other row: the first row"},
        {0, 50, 0, {0, 1, 2}, "over itself, above the others: itself, so nothing moves"},
        {2, 105, std::nullopt, {0, 1, 2}, "in the gap between rows"},
        {0, -5, 0, {0, 1, 2}, "the top row above the others targets itself: nothing moves"},
        {1, 400, 2, {0, 2, 1}, "below every other row: the last row"},
        {2, 110, 1, {0, 2, 1}, "on row 1's top edge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PanelWorld world({{TabRowType::applications, TabRowType::windows, TabRowType::clipboard}});
        auto& panel = world.open();
        std::vector<QUuid> ids;
        for (int index = 0; index < 3; ++index)
            ids.push_back(world.rowAt(index)->id);
        panel.setRowFrames(frames);
        panel.updateRowDrag(c.dragged, QPointF(10, c.y), c.y - 50);
        EXPECT_EQ(panel.dropTargetRow(), c.target);
        for (int index = 0; index < 3; ++index)
            EXPECT_EQ(panel.showsDropOutline(index), c.target == index && index != c.dragged);
        const int saves = world.storage->saves;
        panel.moveRow();
        std::vector<int> order;
        for (int index = 0; index < 3; ++index)
            order.push_back(static_cast<int>(std::ranges::find(ids, world.rowAt(index)->id) - ids.begin()));
        EXPECT_EQ(order, c.order);
        const bool moved = c.order != std::vector {0, 1, 2};
        EXPECT_EQ(world.storage->saves, saves + (moved ? 1 : 0));
        if (moved) {
            EXPECT_EQ(selectionOf(panel), std::make_pair(*c.target, 0)) << "the moved row is selected";
        }
        EXPECT_FALSE(panel.draggedRow());
        EXPECT_FALSE(panel.dropTargetRow());
        EXPECT_EQ(panel.dragTranslation(), 0);
    }
}

TEST(PanelRows, ASingleRowNeverFindsATargetAndASwitchEndsADrag)
{
    PanelWorld world({{TabRowType::applications}, {}});
    auto& panel = world.open();
    panel.setRowFrames({{0, QRectF(0, 0, 800, 100)}});
    for (const qreal y : {-50.0, 50.0, 500.0}) {
        panel.updateRowDrag(0, QPointF(0, y), 0);
        EXPECT_EQ(panel.dropTargetRow(), std::nullopt);
    }
    panel.updateRowDrag(0, QPointF(0, 50), 20);
    panel.selectAdjacentTab(1);
    EXPECT_FALSE(panel.draggedRow());
    EXPECT_EQ(panel.dragTranslation(), 0);
}
