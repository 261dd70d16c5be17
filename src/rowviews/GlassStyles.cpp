/*
 * Paints frosted surfaces, tints, border lines and soft shadows with plain QPainter calls. A
 * surface is painted in two steps around its content: paintBehind lays the shadow, frost and tint,
 * and paintOver adds the border line on top. Shadows are drawn once in black, blurred in software
 * and kept in a cache shared by all callers; the colour or opacity is applied only when they are
 * painted. The area a shadow covers is worked out from shadowSpread both where the picture is made
 * and where it is placed, so these places must agree.
 */
#include "rowviews/GlassStyles.h"

#include "rowviews/ViewColors.h"

#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumenfly::GlassStyles {

namespace {

// Used for the frost only in a translucent window; otherwise the window colour is painted in full.
constexpr qreal materialOpacity = 0.6;
constexpr qreal tintWashOpacity = 0.16;
constexpr qreal tintBorderOpacity = 0.32;
constexpr qreal floatingTintOpacity = 0.18;
// A blur of this spread per side reaches where the shadow has all but faded.
const qreal rowShadowSpread = shadowSpread(RowSurface::shadowRadius);

// One pass of a running-sum box blur over one line of alpha values.
void boxBlurLine(std::vector<int>& line, std::vector<int>& scratch, int radius)
{
    const int count = int(line.size());
    const int width = 2 * radius + 1;
    int sum = 0;
    for (int index = -radius; index <= radius; ++index)
        sum += (index >= 0 && index < count) ? line[std::size_t(index)] : 0;
    for (int index = 0; index < count; ++index) {
        scratch[std::size_t(index)] = sum / width;
        const int leaving = index - radius;
        const int entering = index + radius + 1;
        if (leaving >= 0)
            sum -= line[std::size_t(leaving)];
        if (entering < count)
            sum += line[std::size_t(entering)];
    }
    // The result ends up in line, ready to be the input of the next pass.
    line.swap(scratch);
}

// Three box passes each way come close to a Gaussian blur at a fraction of its cost.
void blurAlpha(QImage& image, int radius)
{
    const int width = image.width();
    const int height = image.height();
    // The blur works on a separate array of alpha values; the image is written only at the end.
    // Its format must have 32 bits per pixel, since the rows are read as QRgb.
    std::vector<int> alpha(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)] = qAlpha(pixels[x]);
    }
    std::vector<int> line;
    std::vector<int> scratch;
    line.resize(std::size_t(width));
    scratch.resize(std::size_t(width));
    for (int y = 0; y < height; ++y) {
        std::copy_n(alpha.begin() + std::ptrdiff_t(y) * width, width, line.begin());
        for (int pass = 0; pass < 3; ++pass)
            boxBlurLine(line, scratch, radius);
        std::copy(line.begin(), line.end(), alpha.begin() + std::ptrdiff_t(y) * width);
    }
    // The buffers now hold a column, so they take the height as their length. The columns are read
    // from the rows blurred above, which spreads the shadow in both directions.
    line.resize(std::size_t(height));
    scratch.resize(std::size_t(height));
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y)
            line[std::size_t(y)] = alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)];
        for (int pass = 0; pass < 3; ++pass)
            boxBlurLine(line, scratch, radius);
        for (int y = 0; y < height; ++y)
            alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)] = line[std::size_t(y)];
    }
    for (int y = 0; y < height; ++y) {
        // Colour is written as zero with the new alpha, which is valid premultiplied black at any
        // alpha.
        auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            pixels[x] = qRgba(0, 0, 0, alpha[std::size_t(y) * std::size_t(width) + std::size_t(x)]);
    }
}

// The shape's outline at the origin, so equal shapes anywhere share one blurred picture.
QString shapeKey(const QPainterPath& shape, qreal radius, qreal ratio)
{
    const QPointF origin = shape.boundingRect().topLeft();
    // Radius and screen ratio belong to the key because both change the blurred pixels.
    QString key = QStringLiteral("%1/%2").arg(radius).arg(ratio);
    for (int index = 0; index < shape.elementCount(); ++index) {
        const QPainterPath::Element element = shape.elementAt(index);
        // Positions are rounded to an eighth of a point, so tiny layout differences don't cause a
        // new blur: offsets of 18 and 18.05 both become 144.
        key += QStringLiteral(";%1,%2,%3")
                   .arg(int(element.type))
                   .arg(std::lround((element.x - origin.x()) * 8))
                   .arg(std::lround((element.y - origin.y()) * 8));
    }
    return key;
}

void paintRowShadow(QPainter& painter, const QRectF& rect)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The picture holds the shadow in full black; the row's opacity is applied further down.
    const QImage shadow = shadowImage(rowShape(QRectF(QPointF(), rect.size())), RowSurface::shadowRadius, ratio);
    // The picture starts one spread outside the card and is moved down by the offset: a card at
    // (20, 20) has its shadow picture at (5, 9).
    const QPointF origin = rect.topLeft() + QPointF(-rowShadowSpread, -rowShadowSpread + RowSurface::shadowOffsetY);
    const QRectF area(origin, rect.size().grownBy(QMarginsF(rowShadowSpread, rowShadowSpread, rowShadowSpread, rowShadowSpread)));
    // Only around the card: under a see-through card it would darken the frost.
    QPainterPath outside;
    outside.addRect(area);
    outside = outside.subtracted(rowShape(rect));
    painter.save();
    // Intersecting keeps the clip the caller has set; replacing it could paint outside the
    // caller's area.
    painter.setClipPath(outside, Qt::IntersectClip);
    // Multiplied, so a card that is being painted half faded gets a half faded shadow too.
    painter.setOpacity(painter.opacity() * RowSurface::shadowOpacity);
    painter.drawImage(area.topLeft(), shadow);
    painter.restore();
}

// A one-point line along the inside of the border.
void strokeInside(QPainter& painter, const QRectF& rect, qreal cornerRadius, const QBrush& brush)
{
    constexpr qreal lineWidth = 1;
    // A pen is centred on its path, so moving the path in by half the line width keeps the whole
    // line within the rectangle. The corner shrinks with it, from 18 to 17.5, to stay parallel to
    // the edge, and never goes below zero.
    const qreal inset = lineWidth / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(brush, lineWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal radius = std::max<qreal>(0, cornerRadius - inset);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

void fill(QPainter& painter, const QPainterPath& shape, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, color);
    painter.restore();
}

} // namespace

qreal shadowSpread(qreal radius)
{
    // The blur makes three passes of about half the radius each, so it reaches about 1.5 times the
    // radius. A radius of 10 gives 15, and 5 gives 7.5, rounded up to 8.
    return std::ceil(radius * 1.5);
}

QImage shadowImage(const QPainterPath& shape, qreal radius, qreal devicePixelRatio)
{
    // Shapes are few (rows, pills, markers): kept while the application runs, blurring being far
    // too slow to do at every paint.
    static QHash<QString, QImage> cache;
    // A size that changes step by step would add a picture per step, so at 64 entries the whole
    // cache is emptied and refilled as shapes are asked for.
    constexpr qsizetype cacheLimit = 64;
    const QString key = shapeKey(shape, radius, devicePixelRatio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;

    const qreal spread = shadowSpread(radius);
    const QRectF bounds = shape.boundingRect();
    const QRectF area = bounds.adjusted(-spread, -spread, spread, spread);
    // The picture is sized in device pixels: a 100 by 40 shape with radius 10 grows to 130 by 70
    // points, which is 260 by 140 pixels at ratio 2.
    QImage image((area.size() * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Set before painting, so the painter below works in points and scales the shape to the
    // pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    {
        // The block ends this painter before the blur reads and rewrites the pixels.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape.translated(-area.topLeft()), Qt::black);
    }
    // A shadow's radius is read as twice the blur's standard deviation.
    blurAlpha(image, std::max(1, int(std::lround(radius / 2 * devicePixelRatio))));
    if (cache.size() >= cacheLimit)
        cache.clear();
    cache.insert(key, image);
    return image;
}

void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset)
{
    if (shape.isEmpty())
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal spread = shadowSpread(radius);
    // Must be the same area that shadowImage covers, or the shadow would be shifted against its
    // shape.
    const QRectF area = shape.boundingRect().adjusted(-spread, -spread, spread, spread);
    // This shares its pixels with the cached picture until the painter below writes to it, when Qt
    // makes a copy, so the cached one stays black.
    QImage tinted = shadowImage(shape, radius, ratio);
    {
        QPainter tint(&tinted);
        // Takes the colour from the fill and multiplies its alpha by the shadow's: a half opaque
        // colour over a shadow alpha of 0.8 gives 0.4.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(QRectF(QPointF(), area.size()), color);
    }
    painter.drawImage(area.topLeft() + offset, tinted);
}

QPainterPath roundedShape(const QRectF& rect, qreal cornerRadius)
{
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return path;
}

QPainterPath capsuleShape(const QRectF& rect)
{
    return roundedShape(rect, rect.height() / 2);
}

QPainterPath rowShape(const QRectF& rect)
{
    return roundedShape(rect, rowCornerRadius);
}

void paintUltraThinMaterial(QPainter& painter, const QPainterPath& shape, const QPalette& palette, bool isTranslucent)
{
    QColor window = palette.color(QPalette::Window);
    // A palette colour may carry its own alpha; it is dropped so that the frost is fully opaque
    // when the window can't show translucency.
    window.setAlpha(255);
    fill(painter, shape, isTranslucent ? ViewColors::withOpacity(window, materialOpacity) : window);
}

void paintHairline(QPainter& painter, const QRectF& rect, qreal cornerRadius)
{
    // The gradient runs over the height of this rectangle, so the line fades from top to bottom at
    // any size.
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, ViewColors::withOpacity(Qt::white, 0.45));
    gradient.setColorAt(1, ViewColors::withOpacity(Qt::white, 0.1));
    strokeInside(painter, rect, cornerRadius, gradient);
}

QRectF GlassButtonLabel::frame(QPointF center)
{
    return {center - QPointF(side / 2, side / 2), QSizeF(side, side)};
}

void GlassButtonLabel::paintBackground(QPainter& painter, QPointF center) const
{
    if (fallback)
        fallback(painter, frame(center));
}

void GlassChip::paintBackground(QPainter& painter, const QRectF& frame) const
{
    if (fallback)
        fallback(painter, frame);
}

void GlassSurface::paintBehind(QPainter& painter, const QRectF& rect, const QPalette& palette, bool isTranslucent) const
{
    paintUltraThinMaterial(painter, roundedShape(rect, cornerRadius), palette, isTranslucent);
}

void GlassSurface::paintOver(QPainter& painter, const QRectF& rect) const
{
    paintHairline(painter, rect, cornerRadius);
}

QMarginsF RowSurface::shadowMargins()
{
    // Left, top, right and bottom, matching where paintRowShadow draws: 15, 11, 15 and 19, since
    // the shadow is moved down by 4.
    return {rowShadowSpread, rowShadowSpread - shadowOffsetY, rowShadowSpread, rowShadowSpread + shadowOffsetY};
}

void RowSurface::paintBehind(QPainter& painter, const QRectF& rect, const QPalette& palette, bool isTranslucent) const
{
    // Without a colour for the tint, a row in the panel paints nothing here, and a floating one
    // only its shadow and frost.
    const auto color = ViewColors::tint(tint, palette);
    const QPainterPath shape = rowShape(rect);
    if (!floating) {
        if (color)
            fill(painter, shape, ViewColors::withOpacity(*color, tintWashOpacity));
        return;
    }
    // The order matters: the tint goes over the frost, which would hide it if painted later in an
    // opaque window.
    paintRowShadow(painter, rect);
    paintUltraThinMaterial(painter, shape, palette, isTranslucent);
    if (color)
        fill(painter, shape, ViewColors::withOpacity(*color, floatingTintOpacity));
}

void RowSurface::paintOver(QPainter& painter, const QRectF& rect, const QPalette& palette) const
{
    // A floating row gets the white hairline whatever its tint; a row in the panel gets a border
    // only when its tint has a colour.
    if (floating) {
        paintHairline(painter, rect, rowCornerRadius);
        return;
    }
    if (const auto color = ViewColors::tint(tint, palette))
        strokeInside(painter, rect, rowCornerRadius, ViewColors::withOpacity(*color, tintBorderOpacity));
}

QSizeF wholePointSize(QSizeF size)
{
    // Rounded up, never down, so the content still fits: 25.2 by 18 becomes 26 by 18.
    return {std::ceil(size.width()), std::ceil(size.height())};
}

} // namespace lumenfly::GlassStyles
