/*
 * Paints an icon and a window picture into images in memory, with nearly all measures derived from
 * the requested size, and encodes an image as PNG bytes. No screen or window is involved, so the
 * results depend on the arguments and, for the icon's letter, on the fonts Qt finds.
 */
#include "Pictures.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>

namespace lumenfly::tools {

QImage appIcon(QColor color, QChar letter, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, and the margin and the rounded corners are not
    // painted later.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(side * 0.06, side * 0.06, side * 0.88, side * 0.88);
    QLinearGradient fill(square.topLeft(), square.bottomLeft());
    fill.setColorAt(0, color.lighter(130));
    fill.setColorAt(1, color.darker(120));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(square, side * 0.2, side * 0.2);
    QFont font;
    font.setBold(true);
    font.setPixelSize(side / 2);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(square, Qt::AlignCenter, QString(letter));
    return image;
}

QImage windowPicture(QSize size, WindowDetail detail)
{
    const bool isFull = detail == WindowDetail::full;
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0xfb, 0xfb, 0xfd));
    QPainter painter(&image);
    // Whole pixels: a 400x300 picture gets a bar 30 high and a sidebar 100 wide.
    const int bar = size.height() / 10;
    painter.fillRect(0, 0, size.width(), bar, QColor(0xe4, 0xe4, 0xe8));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (isFull) {
        const QColor dots[] = {QColor(0xff, 0x5f, 0x57), QColor(0xfe, 0xbc, 0x2e), QColor(0x28, 0xc8, 0x40)};
        for (int index = 0; index < 3; ++index) {
            painter.setBrush(dots[index]);
            painter.drawEllipse(QPointF(bar * (0.7 + index * 0.8), bar / 2.0), bar * 0.25, bar * 0.25);
        }
    }
    const int side = size.width() / 4;
    painter.fillRect(0, bar, side, size.height() - bar, QColor(0xee, 0xee, 0xf2));
    painter.setBrush(QColor(0x9a, 0xa0, 0xb0));
    // At 400x300 the lines start at y = 48 and step by 22.5; the eleventh would be at 273, past
    // 270, so ten are drawn.
    for (int line = 0; line < 12; ++line) {
        const qreal y = bar * 1.6 + line * bar * 0.75;
        if (y > size.height() - bar)
            break;
        const qreal width = (size.width() - side - bar * 2) * (line % 3 == 2 ? 0.55 : 0.9);
        painter.drawRoundedRect(QRectF(side + bar, y, width, bar * 0.3), 2, 2);
        if (isFull && line < 6)
            painter.drawRoundedRect(QRectF(bar * 0.5, y, side - bar, bar * 0.3), 2, 2);
    }
    return image;
}

QByteArray pngOf(const QImage& image)
{
    QByteArray data;
    // The buffer writes straight into `data`, which therefore has to outlive it.
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

} // namespace lumenfly::tools
