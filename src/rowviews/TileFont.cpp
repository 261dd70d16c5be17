#include "rowviews/TileFont.h"

#include <QImage>

namespace lumenfly::TileFont {

namespace {

constexpr qreal pointsPerPixel = 72.0 / 96.0;

} // namespace

QFont system(qreal points, QFont::Weight weight)
{
    QFont font;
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

} // namespace lumenfly::TileFont
