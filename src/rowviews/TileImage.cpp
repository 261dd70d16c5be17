#include "rowviews/TileImage.h"

#include "rowviews/RowItemPainter.h"
#include "rowviews/ViewColors.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace lumenfly {

namespace {

constexpr qreal lift = 2;
constexpr qreal growth = 0.02;
constexpr qreal shadowOpacity = 0.45;
constexpr int shadowRadius = 6;
constexpr qreal tileRadius = 14;

QPixmap blankPixmap(QSizeF size, qreal ratio)
{
    QPixmap pixmap((size * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

TileImage::TileImage(Localization localization) : localization(std::move(localization)) {}

bool TileImage::setView(RowItemView view)
{
    const bool sameContent = current.hasSameContent(view);
    const bool sameSelection = current.isSelected == view.isSelected;
    if (!sameContent)
        invalidate();
    else if (!sameSelection)
        settledPicture = QPixmap();
    current = std::move(view);
    return !sameContent || !sameSelection;
}

bool TileImage::setThumbnail(std::optional<QImage> thumbnail)
{
    thumbnailImage = std::move(thumbnail);
    invalidate();
    return true;
}

bool TileImage::setPalette(const QPalette& palette)
{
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

const RowItemLayout& TileImage::layout() const
{
    if (!laidOut)
        laidOut = RowItemLayout::of(current);
    return *laidOut;
}

const QPixmap& TileImage::content()
{
    if (contentPicture.isNull()) {
        contentPicture = blankPixmap(layout().size, devicePixelRatio);
        QPainter painter(&contentPicture);
        RowItemPainter::paintContent(painter, current, layout(), thumbnailImage, colors, localization);
        ++renderCount;
    }
    return contentPicture;
}

// A soft edge of the tile's outline in the accent colour, fading out over the shadow's radius.
const QPixmap& TileImage::shadow()
{
    if (shadowPicture.isNull()) {
        const QSizeF size = layout().size;
        shadowPicture = blankPixmap(size + QSizeF(2 * overhang, 2 * overhang), devicePixelRatio);
        QPainter painter(&shadowPicture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // A shadow follows what is opaque: the border, not the faint fill inside it.
        const QRectF tile(QPointF(overhang, overhang), size);
        QPainterPath outside;
        outside.setFillRule(Qt::OddEvenFill);
        outside.addRect(QRectF(QPointF(), size + QSizeF(2 * overhang, 2 * overhang)));
        outside.addRoundedRect(tile.adjusted(2, 2, -2, -2), tileRadius - 2, tileRadius - 2);
        painter.setClipPath(outside);
        const QColor accent = ViewColors::accent(colors);
        for (int step = shadowRadius; step >= 0; --step) {
            const qreal weight = 1.0 - qreal(step) / (shadowRadius + 1);
            painter.setBrush(ViewColors::withOpacity(accent, shadowOpacity * weight * weight / 3));
            const QRectF ring = tile.adjusted(-step, -step, step, step);
            painter.drawRoundedRect(ring, tileRadius + step, tileRadius + step);
        }
    }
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
    painter.setOpacity(painter.opacity() * amount);
    painter.drawPixmap(origin - QPointF(overhang, overhang), shadow());
    painter.restore();

    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = origin + QPointF(size.width() / 2, size.height() / 2 - lift * amount);
    const qreal factor = 1 + growth * amount;
    painter.translate(centre);
    painter.scale(factor, factor);
    painter.translate(-size.width() / 2, -size.height() / 2);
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
        compose(painter, QPointF(overhang, overhang), current.isSelected ? 1 : 0);
    }
    return settledPicture;
}

void TileImage::paint(QPainter& painter, QPointF origin, qreal amount)
{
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
