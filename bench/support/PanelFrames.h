#pragma once

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace lumenfly::bench {

// Paints the window as the next frame on screen would get it, into a frame kept from one frame to
// the next as a window's backing store is.
inline void paintFrame(QWidget& window)
{
    static QImage frame;
    const QSize pixels = window.size() * 2;
    if (frame.size() != pixels) {
        frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        frame.setDevicePixelRatio(2);
    }
    frame.fill(Qt::transparent);
    window.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
}

inline QWidget* shownPanel()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->objectName() == QStringLiteral("panel"))
            return window;
    return nullptr;
}

} // namespace lumenfly::bench
