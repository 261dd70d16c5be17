#pragma once

#include "model/Preferences.h"
#include "model/TileSize.h"

#include <QtGlobal>

// The lengths every row view shares: chrome-scaled points and tile scales.
namespace lumenfly::ViewMetrics {

// `points` times the chrome scale, rounded to whole points, halves away from zero.
int scaled(qreal points, qreal chromeScale);

// A row's tile size as a factor of the medium tile.
qreal sizeFactor(TileSize size);

// The panel's tile scale for its size.
qreal panelTileScale(Preferences::PanelSize size);

// What a row's tiles are scaled by: the size factor times the panel's tile scale.
qreal tileScale(TileSize size, qreal panelTileScale);

} // namespace lumenfly::ViewMetrics
