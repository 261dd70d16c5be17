#pragma once

#include "model/Preferences.h"

namespace lumenfly::PanelMetrics {

// The sizes that follow the panel size the user chose, in points.
struct SizeClass {
    qreal baseWidth;
    qreal tileScale;
    qreal chromeScale;
};

SizeClass sizeClass(Preferences::PanelSize size);
// Around the main column, on all four sides.
int columnPadding(Preferences::PanelSize size);
int columnSpacing(Preferences::PanelSize size);
// Inside the header line and the search line.
int headerSpacing(Preferences::PanelSize size);
// Between rows: closer together when each row is its own floating card.
int rowSpacing(Preferences::PanelStyle style, qreal chromeScale);
// Between a side tab strip and the main column.
int sideStripSpacing(Preferences::PanelStyle style, Preferences::TabsPlacement placement);
// Above a side tab strip, so that it starts level with the first row under the header.
qreal sideStripTopPadding(Preferences::PanelSize size, Preferences::PanelStyle style, qreal headerHeight);
// The width of the panel on a screen whose visible part is `availableWidth` wide (absent: no
// screen at all): never beyond the size's base width, 40 points short of a narrow screen, and
// not narrower than 320 unless the base width is.
qreal panelWidth(Preferences::PanelSize size, std::optional<qreal> availableWidth);
// The tallest the panel may be on a screen whose visible part is `availableHeight` high (absent:
// no screen, no limit): 40 points short of it, as the width keeps off a narrow screen, but never
// more than the screen's visible part, however short the screen.
std::optional<qreal> panelHeightLimit(std::optional<qreal> availableHeight);
// How tall the rows' scrolling viewport is: the rows' own height while they fit under the limit
// with everything else in the panel (`chromeHeight`), else what the limit leaves them.
int rowsViewportHeight(int rowsHeight, int chromeHeight, std::optional<qreal> heightLimit);
// The scroll offset, from `offset`, that brings the rows' span from `top` to `bottom` into a
// viewport `viewportHeight` high with `margin` to spare where there is room: it moves as little as it
// can, and a span taller than the viewport shows its top.
int revealOffset(int top, int bottom, int viewportHeight, int offset, int margin);

} // namespace lumenfly::PanelMetrics
