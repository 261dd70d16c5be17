/*
 * Checks the largest pixel size a window tile can take under a configuration, both computed once
 * and followed live through a callback. The tests edit rows, tile sizes and the panel size
 * directly in a store, and the bound has to pick the changes up from there. Expected sizes are
 * literal pixels, so a change to the tile metrics shows up here.
 */
#include "app/WindowPictureBound.h"

#include "model/ConfigurationStore.h"
#include "model/SystemConfigurationStorage.h"
#include "panel/PanelMetrics.h"
#include "rowviews/ViewMetrics.h"
#include "runtime/ManualExecutor.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lumenfly {
namespace {

using PanelSize = Preferences::PanelSize;

std::shared_ptr<TabRow> row(TabRowType type, TileSize tileSize)
{
    auto made = std::make_shared<TabRow>(type);
    made->tileSize = tileSize;
    return made;
}

// A store on a first run, its one tab holding exactly the rows given.
class WindowPictures : public testing::Test {
protected:
    WindowPictures() { setRows({}); }

    void setRows(std::vector<std::shared_ptr<TabRow>> rows) { store.tabs().front()->rows = std::move(rows); }

    // Declared before the store, which is built from its paths and so has to be destroyed first.
    test::TemporaryHome home;
    ConfigurationStore store {std::make_unique<SystemConfigurationStorage>(home.paths), std::make_shared<ManualClock>()};
};

TEST_F(WindowPictures, BoundIsTheLargestWindowTileOfTheConfiguration)
{
    struct BoundCase {
        const char* name;
        std::vector<std::shared_ptr<TabRow>> rows;
        PanelSize panel;
        qreal ratio;
        QSize bound;
    };
    // At a medium panel and ratio 1 a medium tile is 148 by 84, a small one three quarters of that
    // (111 by 63) and a large one one and a half times (222 by 126). The 340 by 194 of the large
    // panel is 170 by 97 doubled for the ratio of 2.
    const BoundCase cases[] = {
        {"medium window row", {row(TabRowType::windows, TileSize::medium)}, PanelSize::medium, 1.0, {148, 84}},
        {"only large rows of other kinds count for nothing",
            {row(TabRowType::applications, TileSize::large), row(TabRowType::clipboard, TileSize::large),
                row(TabRowType::windows, TileSize::small)},
            PanelSize::medium, 1.0, {111, 63}},
        {"the larger of two window rows", {row(TabRowType::windows, TileSize::small), row(TabRowType::windows, TileSize::large)},
            PanelSize::medium, 1.0, {222, 126}},
        {"a large panel on a sharp screen", {row(TabRowType::windows, TileSize::medium)}, PanelSize::large, 2.0, {340, 194}},
        {"no window row keeps a new row's size", {row(TabRowType::applications, TileSize::large)}, PanelSize::compact, 1.0,
            {111, 63}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setRows(c.rows);
        store.preferences().panelSize = c.panel;
        EXPECT_EQ(WindowPictureBound::of(store, c.ratio), c.bound);
    }
}

// The bound reckons with the tile scale of the row views; the panel lays its rows out with its own.
TEST(WindowPictureScale, PanelAndRowViewsScaleTilesAlike)
{
    for (const auto& [size, name] : rawValueTable<PanelSize>) {
        SCOPED_TRACE(name);
        EXPECT_EQ(PanelMetrics::sizeClass(size).tileScale, ViewMetrics::panelTileScale(size));
    }
}

// Every change the user can make to what the tiles draw reaches the window module, once.
TEST_F(WindowPictures, FollowsRowsTileSizesPanelSizeAndScreens)
{
    auto windows = row(TabRowType::windows, TileSize::medium);
    auto applications = row(TabRowType::applications, TileSize::medium);
    setRows({windows, applications});
    std::vector<QSize> applied;
    // The callback fires during construction too, so the list already holds one size before
    // anything changes.
    WindowPictureBound bound(store, 1.0, [&applied](QSize size) { applied.push_back(size); });
    ASSERT_EQ(applied, (std::vector<QSize> {{148, 84}}));

    windows->tileSize = TileSize::large;
    EXPECT_EQ(applied.back(), QSize(222, 126));
    store.preferences().panelSize = PanelSize::large;
    EXPECT_EQ(applied.back(), QSize(255, 145));
    // The row is made small before it becomes a window row. At 128 by 72 it stays below the other
    // row's 255 by 145, so the callback must stay silent.
    applications->tileSize = TileSize::small;
    applications->type = TabRowType::windows;
    EXPECT_EQ(applied.size(), 3U) << "a smaller window row leaves the bound as it is";
    bound.setDevicePixelRatio(2.0);
    EXPECT_EQ(applied.back(), QSize(510, 290));

    // A row moved to a tab of its own is followed there; one removed is not.
    setRows({applications});
    // With the large row gone, the small one decides: 128 by 72, doubled by the ratio set above.
    EXPECT_EQ(applied.back(), QSize(256, 144));
    const auto tab = store.addTab(QStringLiteral("Windows"));
    tab->rows = {windows};
    EXPECT_EQ(applied.back(), QSize(510, 290));
    windows->tileSize = TileSize::medium;
    EXPECT_EQ(applied.back(), QSize(340, 194));
    // The test still holds the removed row, so it lives on and can still change. The count is
    // taken after the removal, which itself lowers the bound, so that only a reaction to the
    // detached row would raise it.
    tab->rows.set({});
    const std::size_t count = applied.size();
    windows->tileSize = TileSize::large;
    EXPECT_EQ(applied.size(), count);
    applications->tileSize = TileSize::large;
    EXPECT_EQ(applied.back(), QSize(510, 290));
}

} // namespace
} // namespace lumenfly
