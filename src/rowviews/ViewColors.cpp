/*
 * Derives the colours the row views paint with from the palette handed in at each call. Nothing is
 * kept between calls, so a changed palette shows at the next paint. The quieter text colours are
 * the primary one with less alpha, and system colours and row tints pick their light or dark form
 * through `isDark`.
 */
#include "rowviews/ViewColors.h"

namespace lumenfly::ViewColors {

bool isDark(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so the split is in the middle: a window colour of 127 counts
    // as dark, 128 as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor primary(const QPalette& palette)
{
    return palette.color(QPalette::WindowText);
}

QColor secondary(const QPalette& palette)
{
    // Light grey on dark grey reads less well than the same share of black on light grey: the
    // dark look takes more of the text colour to read as clearly.
    return withOpacity(primary(palette), isDark(palette) ? 0.65 : 0.55);
}

QColor tertiary(const QPalette& palette)
{
    return withOpacity(primary(palette), 0.3);
}

QColor accent(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}

QColor system(SystemColor color, const QPalette& palette)
{
    return PluginColor {color}.resolved(isDark(palette));
}

std::optional<QColor> tint(RowTint tint, const QPalette& palette)
{
    switch (tint) {
    case RowTint::none:
        return std::nullopt;
    case RowTint::red:
        return system(SystemColor::red, palette);
    case RowTint::orange:
        return system(SystemColor::orange, palette);
    case RowTint::yellow:
        return system(SystemColor::yellow, palette);
    case RowTint::green:
        return system(SystemColor::green, palette);
    case RowTint::teal:
        return system(SystemColor::teal, palette);
    case RowTint::blue:
        return system(SystemColor::blue, palette);
    case RowTint::purple:
        return system(SystemColor::purple, palette);
    case RowTint::pink:
        return system(SystemColor::pink, palette);
    case RowTint::gray:
        return system(SystemColor::gray, palette);
    }
    return std::nullopt;
}

QColor withOpacity(QColor color, qreal opacity)
{
    // The alpha is multiplied, not replaced, so a translucent colour keeps its share: 0.5 at
    // opacity 0.3 becomes 0.15.
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace lumenfly::ViewColors
