#pragma once

#include "rowviews/RowItemView.h"
#include "runtime/Localization.h"

#include <QImage>
#include <QPalette>
#include <QPixmap>

#include <optional>

class QPainter;

namespace lumenfly {

class TilePictureCache;

// A tile kept as a finished picture: laid out and drawn once per change of what it shows, then
// only copied. A row can paint many of these in one pass; a moving selection is composed from the
// kept layers without laying anything out again.
class TileImage {
public:
    // Room around the tile for the selected look's lift, growth and shadow.
    static constexpr int overhang = 10;

    // `cache`, when given, outlives the image.
    explicit TileImage(Localization localization = Localization(), TilePictureCache* cache = nullptr);

    // Each setter tells whether the picture changed.
    bool setView(RowItemView view);
    // Kept no larger than the image box at the device pixel ratio set before it.
    bool setThumbnail(std::optional<QImage> thumbnail);
    bool setPalette(const QPalette& palette);
    bool setDevicePixelRatio(qreal ratio);

    const RowItemView& view() const { return current; }
    const std::optional<QImage>& thumbnail() const { return thumbnailImage; }
    const QPalette& palette() const { return colors; }
    const RowItemLayout& layout() const;
    // The tile's own size, without the overhang.
    QSizeF tileSize() const { return layout().size; }
    // How many times the content was drawn: at most once per change, never per paint.
    int contentRenderCount() const { return renderCount; }

    // Draws the tile with its top-left corner at `origin`, its selection at `amount` (0 to 1).
    void paint(QPainter& painter, QPointF origin, qreal amount);
    // The settled picture, overhang included, at the view's own selection.
    const QPixmap& picture();

private:
    void invalidate();
    const QPixmap& content();
    const QPixmap& shadow();
    void compose(QPainter& painter, QPointF origin, qreal amount);

    Localization localization;
    TilePictureCache* cache = nullptr;
    RowItemView current;
    std::optional<QImage> thumbnailImage;
    QPalette colors;
    qreal devicePixelRatio = 1.0;
    // Made at the first question after a change.
    mutable std::optional<RowItemLayout> laidOut;
    QPixmap contentPicture;
    QPixmap shadowPicture;
    QPixmap settledPicture;
    int renderCount = 0;
};

} // namespace lumenfly
