/*
 * Checks the arithmetic that turns lengths in points into whole numbers and that combines a row's
 * tile size with the panel's size. The second test feeds the result of tileScale() into scaled(),
 * the path a tile's icon box takes.
 */
#include "rowviews/ViewMetrics.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lumenfly;

TEST(ViewMetrics, ChromeLengthsRoundHalvesAwayFromZero)
{
    struct Case {
        qreal points;
        qreal scale;
        int expected;
    };
    // Halves appear on both sides of zero: 12 x 0.875 is 10.5 and gives 11, while -3 x 0.5 is -1.5
    // and gives -2, where rounding halves upwards would give -1.
    const Case cases[] = {
        {12, 1.0, 12}, {12, 0.875, 11}, {6, 1.25, 8}, {10, 1.15, 12}, {11, 0.5, 6}, {3, 0.5, 2}, {-3, 0.5, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " x " << c.scale);
        EXPECT_EQ(ViewMetrics::scaled(c.points, c.scale), c.expected);
    }
}

// The icon tile's 44-point box in each row size and panel size.
TEST(ViewMetrics, TileScaleIsTheSizeFactorTimesThePanelScale)
{
    using PanelSize = Preferences::PanelSize;
    struct Case {
        TileSize size;
        PanelSize panel;
        int iconBox;
    };
    // The two factors multiply before rounding. Small and compact each bring 44 down to 33, about
    // 0.75; together that is about 0.5625, or 24.75 points, hence 25.
    const Case cases[] = {
        {TileSize::small, PanelSize::medium, 33},
        {TileSize::medium, PanelSize::medium, 44},
        {TileSize::large, PanelSize::medium, 66},
        {TileSize::medium, PanelSize::compact, 33},
        {TileSize::medium, PanelSize::small, 37},
        {TileSize::medium, PanelSize::large, 51},
        {TileSize::large, PanelSize::fullWidth, 76},
        {TileSize::small, PanelSize::compact, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.size) << " in " << int(c.panel));
        const qreal scale = ViewMetrics::tileScale(c.size, ViewMetrics::panelTileScale(c.panel));
        EXPECT_EQ(ViewMetrics::scaled(44, scale), c.iconBox);
    }
}
