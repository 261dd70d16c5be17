#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

// Drawn stand-ins for what a desktop would provide, so every run draws the same pictures.
namespace lumenfly::tools {

// An application-like icon: a rounded square in `color` with a letter.
QImage appIcon(QColor color, QChar letter, int side = 128);

enum class WindowDetail {
    // Title bar, sidebar and lines of text.
    plain,
    // Window buttons in the title bar and lines in the sidebar too, for a picture seen up close.
    full,
};
// A window's picture.
QImage windowPicture(QSize size, WindowDetail detail = WindowDetail::full);

QByteArray pngOf(const QImage& image);

} // namespace lumenfly::tools
