/*
 * Draws one tile and keeps the results in layers: the layout, the content, the shadow, and the
 * settled picture composed from them. Each layer is made on first use and kept until a setter
 * drops it; content and shadow are also looked up in a shared cache, when there is one, before
 * they are made. Painting picks the cheapest layer that fits the selection amount and composes
 * afresh for amounts in between.
 */
#include "rowviews/TileImage.h"

#include "rowviews/RowItemPainter.h"
#include "rowviews/TilePictureCache.h"
#include "rowviews/ViewColors.h"
#include "runtime/FittedImage.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace lumenfly {

namespace {

constexpr qreal lift = 2;
constexpr qreal growth = 0.02;
constexpr qreal shadowOpacity = 0.45;
constexpr qreal shadowRadius = 6;
constexpr qreal tileRadius = 14;

// `size` is in points: 80 by 60 at ratio 2 makes 160 by 120 pixels. A new pixmap's contents are
// undefined, hence the clearing.
QPixmap blankPixmap(QSizeF size, qreal ratio)
{
    QPixmap pixmap((size * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// One pass of a running-sum box blur along rows (step 1) or columns (step = width) of `values`.
void boxBlur(std::vector<float>& values, int count, int length, int step, int stride, int radius)
{
    // Results are written over the input, so the window sums read from this copy.
    std::vector<float> line(static_cast<std::size_t>(length));
    const float scale = 1.0f / float(2 * radius + 1);
    for (int index = 0; index < count; ++index) {
        float* start = values.data() + std::ptrdiff_t(index) * stride;
        for (int at = 0; at < length; ++at)
            line[std::size_t(at)] = start[std::ptrdiff_t(at) * step];
        // Beyond the ends the picture is empty.
        float sum = 0;
        for (int at = 0; at <= std::min(radius, length - 1); ++at)
            sum += line[std::size_t(at)];
        for (int at = 0; at < length; ++at) {
            // Radius 1 turns 0 0 1 0 0 into 0 1/3 1/3 1/3 0. At most one value enters and one
            // leaves per step, so the cost of a step does not grow with the radius.
            start[std::ptrdiff_t(at) * step] = sum * scale;
            if (const int entering = at + radius + 1; entering < length)
                sum += line[std::size_t(entering)];
            if (const int leaving = at - radius; leaving >= 0)
                sum -= line[std::size_t(leaving)];
        }
    }
}

// A Gaussian blur of the image's alpha, of standard deviation `sigma` pixels, by three box blurs
// each way; the colour becomes `color` throughout.
QImage blurredShape(const QImage& shape, qreal sigma, const QColor& color)
{
    const int width = shape.width();
    const int height = shape.height();
    std::vector<float> alpha(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)] = float(qAlpha(line[x])) / 255.0f;
    }
    // Three boxes whose variances add up to sigma squared.
    const qreal ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    // A box needs an odd width to have a centre. Sigma 3 gives an ideal of about 6.08, lowered to
    // 5, so the passes choose between 5 and 7.
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    // The number of passes that use the smaller box. For sigma 3 it is -36 / -24 = 1.5, rounded to
    // 2, so the widths are 5, 5 and 7.
    const int wider = int(std::lround((12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4.0 * lower - 4)));
    for (int pass = 0; pass < 3; ++pass) {
        const int radius = ((pass < wider ? lower : lower + 2) - 1) / 2;
        if (radius <= 0)
            continue;
        // Width and height swap roles between the calls: first each row, with neighbours 1 apart,
        // then each column, with neighbours a whole row apart.
        boxBlur(alpha, height, width, 1, width, radius);
        boxBlur(alpha, width, height, width, 1, radius);
    }
    QImage blurred(width, height, QImage::Format_ARGB32_Premultiplied);
    blurred.setDevicePixelRatio(shape.devicePixelRatio());
    const QRgb full = qPremultiply(color.rgba());
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(blurred.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The running float sum can drift slightly past 0 or 1. Scaling the premultiplied
            // channels and the alpha by one factor keeps each channel within the alpha, as the
            // format requires.
            const float coverage = std::clamp(alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)], 0.0f, 1.0f);
            const auto part = [coverage](int channel) { return int(std::lround(channel * coverage)); };
            line[x] = qRgba(part(qRed(full)), part(qGreen(full)), part(qBlue(full)), part(qAlpha(full)));
        }
    }
    return blurred;
}

} // namespace

TileImage::TileImage(Localization localization, TilePictureCache* cache) : localization(std::move(localization)), cache(cache) {}

bool TileImage::setView(RowItemView view)
{
    const bool sameContent = current.hasSameContent(view);
    const bool sameSelection = current.isSelected == view.isSelected;
    // A change of selection alone keeps the layout, content and shadow and drops just the settled
    // picture.
    if (!sameContent)
        invalidate();
    else if (!sameSelection)
        settledPicture = QPixmap();
    current = std::move(view);
    return !sameContent || !sameSelection;
}

bool TileImage::setThumbnail(std::optional<QImage> thumbnail)
{
    // Kept at the size it is drawn: a row of window tiles would otherwise hold whole windows.
    if (thumbnail) {
        // Measured from the view and ratio held now, so both belong in place before the thumbnail.
        // Rounding up keeps the box from falling a fraction of a pixel short.
        const QSizeF box = layout().imageBox.size() * devicePixelRatio;
        thumbnail = fittedImage(std::move(*thumbnail), QSize(int(std::ceil(box.width())), int(std::ceil(box.height()))));
    }
    thumbnailImage = std::move(thumbnail);
    invalidate();
    return true;
}

bool TileImage::setPalette(const QPalette& palette)
{
    // Palette equality compares the brushes alone; the mask of explicitly set roles can differ
    // while they match.
    if (palette == colors && palette.resolveMask() == colors.resolveMask())
        return false;
    colors = palette;
    invalidate();
    shadowPicture = QPixmap();
    return true;
}

bool TileImage::setDevicePixelRatio(qreal ratio)
{
    if (ratio == devicePixelRatio)
        return false;
    devicePixelRatio = ratio;
    invalidate();
    shadowPicture = QPixmap();
    return true;
}

void TileImage::invalidate()
{
    laidOut.reset();
    contentPicture = QPixmap();
    settledPicture = QPixmap();
    shadowPicture = QPixmap();
}

// Worked out on first use after `invalidate()`, whose next call ends the returned reference.
const RowItemLayout& TileImage::layout() const
{
    if (!laidOut)
        laidOut = RowItemLayout::of(current);
    return *laidOut;
}

const QPixmap& TileImage::content()
{
    if (!contentPicture.isNull())
        return contentPicture;
    std::optional<TilePictureCache::Source> source;
    if (cache) {
        // One key serves both the lookup and the store; it carries the inputs the painting is
        // given, with the language code standing for the localization.
        source.emplace(TilePictureCache::Source {current, thumbnailImage, colors, localization.languageCode(), devicePixelRatio});
        if (auto kept = cache->content(*source)) {
            contentPicture = std::move(*kept);
            return contentPicture;
        }
    }
    contentPicture = blankPixmap(layout().size, devicePixelRatio);
    {
        // The painter must end before the pixmap is handed on, which the enclosing block sees to.
        QPainter painter(&contentPicture);
        RowItemPainter::paintContent(painter, current, layout(), thumbnailImage, colors, localization);
    }
    ++renderCount;
    if (cache)
        cache->keepContent(*source, contentPicture);
    return contentPicture;
}

// The tile's shadow: its rounded shape blurred over the shadow's radius in the accent colour at
// the shadow's opacity, kept only outside the shape, where the tile does not cover it.
const QPixmap& TileImage::shadow()
{
    if (!shadowPicture.isNull())
        return shadowPicture;
    const QColor color = ViewColors::withOpacity(ViewColors::accent(colors), shadowOpacity);
    if (cache) {
        // Keyed by size, colour and ratio and not by the view, so tiles of one size can share a
        // shadow.
        if (auto kept = cache->shadow(layout().size, color.rgba(), devicePixelRatio)) {
            shadowPicture = std::move(*kept);
            return shadowPicture;
        }
    }
    const QSizeF size = layout().size;
    const QSizeF whole = size + QSizeF(2 * overhang, 2 * overhang);
    const QRectF tile(QPointF(overhang, overhang), size);
    QImage shape((whole * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    shape.setDevicePixelRatio(devicePixelRatio);
    shape.fill(Qt::transparent);
    QPainterPath outline;
    outline.addRoundedRect(tile, tileRadius, tileRadius);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outline, Qt::black);
    }
    // A shadow's radius is twice the standard deviation of its blur.
    QImage blurred = blurredShape(shape, shadowRadius / 2 * devicePixelRatio, color);
    {
        QPainter painter(&blurred);
        painter.setRenderHint(QPainter::Antialiasing);
        // Erases by the alpha of what is painted, which cuts the tile's shape out of the blur.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        painter.fillPath(outline, Qt::black);
    }
    shadowPicture = QPixmap::fromImage(std::move(blurred));
    if (cache)
        cache->keepShadow(layout().size, color.rgba(), devicePixelRatio, shadowPicture);
    return shadowPicture;
}

void TileImage::compose(QPainter& painter, QPointF origin, qreal amount)
{
    const QSizeF size = layout().size;
    const QPixmap& body = content();
    if (amount <= 0) {
        painter.drawPixmap(origin, body);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 100 by 80 tile at origin (0, 0) and amount 0.5 gets its centre at (50, 39) and a factor of
    // 1.01, so it covers 101 by 80.8 from (-0.5, -1.4).
    const QPointF centre = origin + QPointF(size.width() / 2, size.height() / 2 - lift * amount);
    const qreal factor = 1 + growth * amount;
    painter.translate(centre);
    painter.scale(factor, factor);
    painter.translate(-size.width() / 2, -size.height() / 2);
    // The shadow goes with the tile it belongs to, lifted and grown with it, under it.
    const qreal opacity = painter.opacity();
    // Multiplied into the caller's opacity and put back afterwards, so the fade does not carry
    // over to the selection and the body.
    painter.setOpacity(opacity * amount);
    painter.drawPixmap(QPointF(-overhang, -overhang), shadow());
    painter.setOpacity(opacity);
    RowItemPainter::paintSelection(painter, size, amount, colors);
    painter.drawPixmap(QPointF(), body);
    painter.restore();
}

const QPixmap& TileImage::picture()
{
    if (settledPicture.isNull()) {
        const QSizeF size = layout().size;
        settledPicture = blankPixmap(size + QSizeF(2 * overhang, 2 * overhang), devicePixelRatio);
        QPainter painter(&settledPicture);
        // The tile sits inside the margin, which `paint` takes off again when it places this
        // picture.
        compose(painter, QPointF(overhang, overhang), current.isSelected ? 1 : 0);
    }
    return settledPicture;
}

void TileImage::paint(QPainter& painter, QPointF origin, qreal amount)
{
    // The amount at which the kept picture is right. A selected tile still at 0 is composed, as
    // its settled picture shows 1; the tolerance below lets an amount that has all but arrived use
    // the kept one.
    const qreal settled = current.isSelected ? 1 : 0;
    // Most tiles rest unselected: their settled picture would be the content alone, copied.
    if (amount <= 0 && settled == 0)
        painter.drawPixmap(origin, content());
    else if (std::abs(amount - settled) < 1e-6)
        painter.drawPixmap(origin - QPointF(overhang, overhang), picture());
    else
        compose(painter, origin, amount);
}

} // namespace lumenfly
