/*
 * Reads widths, layout identity, hint flags, row looks and refresh counts straight from a panel
 * controller, without building its view. A test sets preferences, screens or rows in a world
 * object, opens the panel over it and compares what the controller reports. Some tests change
 * preferences while the panel is open to see that the controller follows. Time moves just when the
 * world's executor is advanced, so the periodic refresh can be checked to a tenth of a second.
 */
#include "panel/PanelWorld.h"

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

// Where the screen sets the width, 40 is left over: 1440 gives 1400 and 1000 gives 960. Compact
// stays at 320 even on a screen of 300, and medium stops at 900 on one of 2560. With no screen at
// all the size falls back to a fixed width, 860 for medium and 1040 for full width.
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
        // A missing width becomes an empty screen list, not a screen of width zero, so the
        // fallback widths are what gets tested.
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
    // Closes the first panel before a second controller is built over the same store, registry and
    // services, so the two do not run side by side.
    world.panel.reset();
    world.registry->reload();
    OverlayController::Callbacks callbacks;
    // Full width gave 1400 from the world's own screens. The provider's 1000 has to give 1000 - 40
    // = 960 although those screens are passed in unchanged.
    callbacks.screenProvider = [] { return std::optional(screenOfWidth(1000)); };
    OverlayController onSmallScreen(
        OverlayController::Services {*world.store, *world.registry, world.executor, world.notifications, world.quickLook, world.alerts, world.screens, Localization()},
        callbacks);
    EXPECT_EQ(onSmallScreen.panelWidth(), 960);
}

TEST(PanelLayout, ContentIdentityFollowsPlacementAndSearchAndTheFooterItsFlags)
{
    PanelWorld world({{TabRowType::applications}});
    auto& panel = world.open();
    unsigned changes = 0;
    // Changes arrive as bits and are gathered with |=, so the check below asks whether the
    // structure bit came at some point, however many notifications there were.
    panel.onChange = [&](unsigned what) { changes |= what; };
    EXPECT_FALSE(panel.showsTabHints());
    EXPECT_FALSE(panel.showsSearchHint());
    EXPECT_FALSE(panel.handlesTypedText());

    world.store->preferences().typeToSearch.set(true);
    EXPECT_TRUE(changes & unsigned(OverlayController::Change::structure));
    EXPECT_TRUE(panel.showsSearchHint());
    // Kept as a copy, so it still holds the identity from before the search when the first typed
    // letter changes it.
    const auto before = panel.layoutID();
    panel.handleTypedText(QStringLiteral("x"));
    EXPECT_NE(panel.layoutID(), before);
    EXPECT_FALSE(panel.showsSearchHint());

    panel.addTab();
    EXPECT_TRUE(panel.showsTabHints());
    world.store->preferences().tabsPlacement.set(Preferences::TabsPlacement::hidden);
    // The search begun with "x" is still on after a tab was added and the placement changed, hence
    // true beside the new placement.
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
    // Index 1 is one past the single row. The accessors have to answer with no name, no tint and
    // the medium size instead of reading beyond the rows.
    EXPECT_EQ(panel.rowName(1), std::nullopt);
    EXPECT_EQ(panel.rowTint(1), RowTint::none);
    EXPECT_EQ(panel.rowTileSize(1), TileSize::medium);
}

TEST(OverlayController, RecentRowsRefreshEveryTenSecondsOfVirtualTime)
{
    ThreeRows world;
    auto& panel = world.open();
    panel.moveRowSelection(2);
    panel.moveItemSelection(3);
    // Opening the panel may itself refresh rows, so the later checks count from here and not from
    // zero.
    const int before[] = {world.provider(0).refreshes, world.provider(1).refreshes, world.provider(2).refreshes};
    world.setItems(2, items(QStringLiteral("c"), 2));
    // 9.9 seconds must do nothing and the next 0.1 must refresh once, which pins the period at ten
    // seconds. The selection stood on item 3 and the new list has two items, so it lands on index
    // 1.
    world.executor.advance(Seconds(9.9));
    EXPECT_EQ(world.provider(2).refreshes, before[2]);
    world.executor.advance(Seconds(0.1));
    EXPECT_EQ(world.provider(2).refreshes, before[2] + 1);
    EXPECT_EQ(world.provider(0).refreshes, before[0]) << "only rows of recent things refresh";
    EXPECT_EQ(world.provider(1).refreshes, before[1]);
    EXPECT_EQ(selectionOf(panel), std::make_pair(2, 1)) << "cut to the shorter list";
    world.executor.advance(Seconds(10));
    EXPECT_EQ(world.provider(2).refreshes, before[2] + 2);
    // Thirty more seconds would bring three more refreshes if the timer outlived the panel.
    world.panel.reset();
    world.executor.advance(Seconds(30));
    EXPECT_EQ(world.provider(2).refreshes, before[2] + 2) << "the timer ends with the panel";
}
