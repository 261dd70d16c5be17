#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace lumenfly::test {

// How far, in lightness, an edge or a text must stand off what is behind it to be read at a glance.
inline constexpr int readableContrast = 40;

// The strongest difference in lightness from `background` along a few pixels of `strip`.
inline int contrastIn(const QImage& image, QRect strip, const QColor& background)
{
    int strongest = 0;
    strip = strip.intersected(image.rect());
    for (int y = strip.top(); y <= strip.bottom(); ++y)
        for (int x = strip.left(); x <= strip.right(); ++x)
            strongest = std::max(strongest, std::abs(image.pixelColor(x, y).lightness() - background.lightness()));
    return strongest;
}

// The colour most of `area` has: what a text or an edge there is drawn on.
inline QColor dominantColor(const QImage& image, QRect area)
{
    area = area.intersected(image.rect());
    QHash<QRgb, int> counts;
    QRgb most = 0;
    int mostCount = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (const int count = ++counts[pixel]; count > mostCount) {
                most = pixel;
                mostCount = count;
            }
        }
    return QColor::fromRgb(most);
}

// Relative luminance, as the contrast between a text and its ground is reckoned for people to read.
inline double luminance(const QColor& color)
{
    const auto linear = [](double channel) { return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

// From 1 (the same) to 21 (black on white).
inline double contrastRatio(const QColor& a, const QColor& b)
{
    const double lighter = std::max(luminance(a), luminance(b));
    const double darker = std::min(luminance(a), luminance(b));
    return (lighter + 0.05) / (darker + 0.05);
}

// How well the text in `area` reads on the ground most of it has: its strongest pixel's ratio.
inline double textContrastIn(const QImage& image, QRect area)
{
    const QColor ground = dominantColor(image, area);
    area = area.intersected(image.rect());
    double strongest = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            strongest = std::max(strongest, contrastRatio(image.pixelColor(x, y), ground));
    return strongest;
}

} // namespace lumenfly::test
