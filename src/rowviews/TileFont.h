#pragma once

#include <QFont>
#include <QFontMetricsF>

// Tiles are drawn into images at 96 dots per inch, where one point of the views is one logical
// pixel; fonts and their measures go through here so a size in points draws at that many pixels.
namespace lumenfly::TileFont {

QFont system(qreal points, QFont::Weight weight = QFont::Normal);
QFontMetricsF metrics(const QFont& font);

} // namespace lumenfly::TileFont
