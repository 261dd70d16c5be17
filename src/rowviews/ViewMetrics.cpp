/*
 * Turns chrome scale, row tile size and panel size into the factors and whole-point lengths that
 * layouts multiply by.
 */
#include "rowviews/ViewMetrics.h"

#include <cmath>

namespace lumenfly::ViewMetrics {

int scaled(qreal points, qreal chromeScale)
{
    // 11 points at 1.25 are 13.75 and give 14; 2.5 gives 3 and -2.5 gives -3.
    return int(std::lround(points * chromeScale));
}

qreal sizeFactor(TileSize size)
{
    switch (size) {
    case TileSize::small:
        return 0.75;
    case TileSize::medium:
        return 1.0;
    case TileSize::large:
        return 1.5;
    }
    return 1.0;
}

qreal panelTileScale(Preferences::PanelSize size)
{
    switch (size) {
    case Preferences::PanelSize::compact:
        return 0.75;
    case Preferences::PanelSize::small:
        return 0.85;
    case Preferences::PanelSize::medium:
        return 1.0;
    case Preferences::PanelSize::large:
    case Preferences::PanelSize::fullWidth:
        return 1.15;
    }
    return 1.0;
}

qreal tileScale(TileSize size, qreal panelTileScale)
{
    // A small tile on a compact panel gets 0.75 * 0.75 = 0.5625.
    return sizeFactor(size) * panelTileScale;
}

} // namespace lumenfly::ViewMetrics
