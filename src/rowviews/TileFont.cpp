/*
 * Makes fonts for tile images and for on-screen widgets from sizes in view points, and measures
 * text at the resolution of the tile images.
 */
#include "rowviews/TileFont.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace lumenfly::TileFont {

namespace {

constexpr qreal pointsPerPixel = 72.0 / 96.0;

} // namespace

QFont system(qreal points, QFont::Weight weight)
{
    QFont font;
    // A size of 16 is stored as 12 typographic points, which 96 dots per inch turn back into 16
    // pixels.
    font.setPointSizeF(points * pointsPerPixel);
    font.setWeight(weight);
    return font;
}

QFontMetricsF metrics(const QFont& font)
{
    // A QImage reports 96 dots per inch whatever the screen, as the tile images do.
    static const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    return QFontMetricsF(font, &device);
}

QFont screen(qreal points, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // Qt needs a pixel size above zero, so 0.3, which rounds to 0, is raised to 1.
    font.setPixelSize(std::max(1, int(std::lround(points))));
    font.setWeight(weight);
    return font;
}

qreal textWidth(const QFont& font, const QString& text)
{
    return std::ceil(metrics(font).horizontalAdvance(text));
}

qreal lineHeight(const QFont& font)
{
    return std::ceil(metrics(font).height());
}

} // namespace lumenfly::TileFont
