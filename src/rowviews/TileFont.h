#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>

// Tiles are drawn into images at 96 dots per inch, where one point of the views is one logical
// pixel; fonts and their measures go through here so a size in points draws at that many pixels.
namespace lumenfly::TileFont {

QFont system(qreal points, QFont::Weight weight = QFont::Normal);
QFontMetricsF metrics(const QFont& font);

// For widgets drawn straight on screen: the size is set in pixels, so it stays one point per
// logical pixel whatever dots per inch the screen reports.
QFont screen(qreal points, QFont::Weight weight = QFont::Normal);
// Rounded up to whole points, so what is laid out next to the text lands on whole points too.
qreal textWidth(const QFont& font, const QString& text);
qreal lineHeight(const QFont& font);

} // namespace lumenfly::TileFont
