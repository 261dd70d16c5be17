#pragma once

#include "model/RowTint.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPalette>
#include <QRectF>
#include <QSizeF>

#include <functional>

class QPainter;

// The panel's chips, round buttons, surfaces and row backgrounds. No desktop here offers a system
// glass material, so each style is its hand-made frosted form. Whether the window can show
// translucency (a compositing manager runs) is the caller's to say; without it the frost is opaque.
// The plain button style and the chip container need nothing drawn and have no code here.
// Main thread only: the shadows are cached.
namespace lumenfly::GlassStyles {

// A caller's background, drawn in the frame it is given.
using Background = std::function<void(QPainter& painter, const QRectF& frame)>;

// A rounded rectangle, and one rounded by half its height.
QPainterPath roundedShape(const QRectF& rect, qreal cornerRadius);
QPainterPath capsuleShape(const QRectF& rect);

// A soft shadow reaches this far around its shape before it has all but faded.
qreal shadowSpread(qreal radius);
// The shape's shadow in full black, blurred by `radius`, covering the shape's bounds grown by
// shadowSpread(radius); blurred once per shape and screen ratio wherever the shape stands.
QImage shadowImage(const QPainterPath& shape, qreal radius, qreal devicePixelRatio);
// That shadow in `color`, moved by `offset`.
void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset);

// The background of a row of tiles: rounded by 18 points.
inline constexpr qreal rowCornerRadius = 18;
QPainterPath rowShape(const QRectF& rect);

// The frost behind a surface: the window colour, see-through where the window can be.
void paintUltraThinMaterial(QPainter& painter, const QPainterPath& shape, const QPalette& palette, bool isTranslucent);
// A one-point white line inside the rounded rectangle's border, brighter at the top.
void paintHairline(QPainter& painter, const QRectF& rect, qreal cornerRadius);

// A label inside a round button: a 26-point square over the caller's background.
struct GlassButtonLabel {
    static constexpr qreal side = 26;

    Background fallback;

    // The label's square, centred on `center`.
    static QRectF frame(QPointF center);
    void paintBackground(QPainter& painter, QPointF center) const;
};

// A chip's look is wholly the caller's background.
struct GlassChip {
    Background fallback;

    void paintBackground(QPainter& painter, const QRectF& frame) const;
};

// A rounded surface: frost behind the content, the hairline over it.
struct GlassSurface {
    qreal cornerRadius = 0;

    void paintBehind(QPainter& painter, const QRectF& rect, const QPalette& palette, bool isTranslucent) const;
    void paintOver(QPainter& painter, const QRectF& rect) const;
};

// A row's background. A row that sits in the panel draws only its tint; a floating row is a frosted
// card with a shadow, which reaches outside the rectangle by shadowMargins().
struct RowSurface {
    static constexpr qreal shadowOpacity = 0.18;
    static constexpr qreal shadowRadius = 10;
    static constexpr qreal shadowOffsetY = 4;

    RowTint tint = RowTint::none;
    bool floating = false;

    static QMarginsF shadowMargins();
    void paintBehind(QPainter& painter, const QRectF& rect, const QPalette& palette, bool isTranslucent) const;
    void paintOver(QPainter& painter, const QRectF& rect, const QPalette& palette) const;
};

// A size grown to whole points, so what is laid out next to it lands on whole points too.
QSizeF wholePointSize(QSizeF size);

} // namespace lumenfly::GlassStyles
