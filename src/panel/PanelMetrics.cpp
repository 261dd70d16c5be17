/*
 * Works out the panel's measurements as pure functions of the user's size and style choices and of
 * the space on the screen. The size class supplies the base width that panelWidth then fits to the
 * screen. The height limit goes on to rowsViewportHeight, which takes off the rest of the panel to
 * find the room for rows, and revealOffset scrolls within a viewport of such a height.
 */
#include "panel/PanelMetrics.h"

#include "rowviews/ViewMetrics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumenfly::PanelMetrics {

namespace {

// The full-width panel has no width of its own; without any screen to fill it takes the large size's.
constexpr qreal widthWithoutScreen = 1080;

bool isCompact(Preferences::PanelSize size)
{
    return size == Preferences::PanelSize::compact;
}

} // namespace

SizeClass sizeClass(Preferences::PanelSize size)
{
    switch (size) {
    case Preferences::PanelSize::compact:
        return {640, 0.75, 0.8};
    case Preferences::PanelSize::small:
        return {760, 0.85, 1.0};
    case Preferences::PanelSize::medium:
        return {900, 1.0, 1.0};
    case Preferences::PanelSize::large:
        return {1080, 1.15, 1.0};
    case Preferences::PanelSize::fullWidth:
        // The huge base never wins the minimum in panelWidth, so the screen alone decides the
        // width.
        return {std::numeric_limits<double>::max(), 1.15, 1.0};
    }
    return {900, 1.0, 1.0};
}

int columnPadding(Preferences::PanelSize size)
{
    return isCompact(size) ? 13 : 16;
}

int columnSpacing(Preferences::PanelSize size)
{
    return isCompact(size) ? 10 : 12;
}

int headerSpacing(Preferences::PanelSize size)
{
    return isCompact(size) ? 5 : 6;
}

int rowSpacing(Preferences::PanelStyle style, qreal chromeScale)
{
    return ViewMetrics::scaled(style == Preferences::PanelStyle::floating ? 8 : 12, chromeScale);
}

int sideStripSpacing(Preferences::PanelStyle style, Preferences::TabsPlacement placement)
{
    return style == Preferences::PanelStyle::floating && Preferences::isVertical(placement) ? 6 : 0;
}

qreal sideStripTopPadding(Preferences::PanelSize size, Preferences::PanelStyle style, qreal headerHeight)
{
    if (style != Preferences::PanelStyle::floating)
        return 0;
    // The main column's padding, its header and the gap below: at medium size with a header 30
    // high, 16 + 30 + 12 = 58.
    return columnPadding(size) + headerHeight + columnSpacing(size);
}

qreal panelWidth(Preferences::PanelSize size, std::optional<qreal> availableWidth)
{
    const qreal base = sizeClass(size).baseWidth;
    // Without a screen the base stands in for one, capped so that the full-width size stays
    // finite: 1080 - 40 = 1040.
    const qreal available = availableWidth.value_or(std::min(base, widthWithoutScreen));
    return std::min(base, std::max(available - 40, 320.0));
}

std::optional<qreal> panelHeightLimit(std::optional<qreal> availableHeight)
{
    if (!availableHeight)
        return std::nullopt;
    const qreal available = std::max(*availableHeight, 0.0);
    // A height of 900 gives 860; 340 gives 320 rather than 300; 200 gives all 200, since the floor
    // of 320 is itself cut to the screen.
    return std::max(available - 40, std::min(available, 320.0));
}

int rowsViewportHeight(int rowsHeight, int chromeHeight, std::optional<qreal> heightLimit)
{
    if (!heightLimit)
        return rowsHeight;
    const int room = static_cast<int>(std::floor(*heightLimit)) - chromeHeight;
    // The inner maximum keeps the upper bound from dropping below 0, which std::clamp requires.
    // With a limit of 860.5, chrome of 200 and rows of 900, the result is 660.
    return std::clamp(room, 0, std::max(rowsHeight, 0));
}

int revealOffset(int top, int bottom, int viewportHeight, int offset, int margin)
{
    const int span = bottom - top;
    if (span >= viewportHeight)
        return top;
    // What the viewport has room for of the margin, alike above and below.
    const int spare = std::min(margin, (viewportHeight - span) / 2);
    // With a viewport of 300, offset 0 and margin 20, a span from 280 to 340 needs 360 in sight
    // and gives 60. The result isn't held to a scroll range: a span starting at 0 gives -20.
    if (top - spare < offset)
        return top - spare;
    if (bottom + spare > offset + viewportHeight)
        return bottom + spare - viewportHeight;
    return offset;
}

} // namespace lumenfly::PanelMetrics
