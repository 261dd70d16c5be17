#include "panel/PanelMetrics.h"

#include "rowviews/ViewMetrics.h"

#include <algorithm>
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
    return columnPadding(size) + headerHeight + columnSpacing(size);
}

qreal panelWidth(Preferences::PanelSize size, std::optional<qreal> availableWidth)
{
    const qreal base = sizeClass(size).baseWidth;
    const qreal available = availableWidth.value_or(std::min(base, widthWithoutScreen));
    return std::min(base, std::max(available - 40, 320.0));
}

} // namespace lumenfly::PanelMetrics
