/*
 * Checks the panel's measures as plain functions of size, style and tab placement, without opening
 * a panel. The table covers values that depend on size and style, and the checks after it cover
 * the gap beside the tab strip, which is not zero just for a floating panel with its tabs at the
 * side or right.
 */
#include "panel/PanelMetrics.h"

#include <gtest/gtest.h>

using namespace lumenfly;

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
    // Compact matches the normal measures times 0.8, rounded to whole numbers: 16 gives 12.8 and
    // so 13, 12 gives 9.6 and so 10, and 6 gives 4.8 and so 5. The strip's top padding when
    // floating is padding, the 30 passed in and spacing, added after rounding: 13 + 30 + 10 = 53.
    // Solid panels have 0.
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
