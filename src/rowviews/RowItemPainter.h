#pragma once

#include "rowviews/RowItemView.h"

#include <QImage>
#include <QPalette>

#include <optional>

class QPainter;

namespace lumenfly {

class Localization;

// Draws a tile from its value and its layout. Painting measures nothing: the layout did that
// once, and the tile's widget keeps the result as a picture.
namespace RowItemPainter {

// Image, title, marker, card or title lines: everything but the selection look.
void paintContent(QPainter& painter, const RowItemView& view, const RowItemLayout& layout,
    const std::optional<QImage>& thumbnail, const QPalette& palette, const Localization& localization);

// The selection's fill and border around a tile of `size`, at `amount` of the selected look
// (0 not selected, 1 selected; between them while the selection moves).
void paintSelection(QPainter& painter, const QSizeF& size, qreal amount, const QPalette& palette);

} // namespace RowItemPainter

} // namespace lumenfly
