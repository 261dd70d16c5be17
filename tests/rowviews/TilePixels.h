#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>

#include <cstdlib>

namespace lumenfly::test {

// A light palette with plain colours, so drawn pixels are easy to tell apart.
inline QPalette plainPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0, 200, 0));
    return palette;
}

inline QImage transparentImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

inline bool isNear(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels in `area` that differ from `background`, transparency included.
inline int inkIn(const QImage& image, QRect area, QColor background)
{
    int count = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const QColor pixel = image.pixelColor(x, y);
                std::abs(pixel.alpha() - background.alpha()) > 24 || !isNear(pixel, background, 24))
                ++count;
    return count;
}

// Opaque pixels in `area` of nearly the colour given.
inline int pixelsOf(const QImage& image, QRect area, QColor color)
{
    int count = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 200 && isNear(pixel, color, 60))
                ++count;
        }
    return count;
}

} // namespace lumenfly::test
