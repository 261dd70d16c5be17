#include "platform/ScreenCoordinates.h"

#include <QGuiApplication>
#include <QScreen>

namespace lumenfly {

// The line y = 0 of the application is the main screen's bottom edge in Qt's coordinates.

ScreenCoordinates ScreenCoordinates::ofPrimaryScreen()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return ScreenCoordinates(primary ? QRectF(primary->geometry()) : QRectF());
}

PointF ScreenCoordinates::fromQt(const QPointF& point) const
{
    return {point.x() - mainScreen.left(), mainScreen.bottom() - point.y()};
}

QPointF ScreenCoordinates::toQt(const PointF& point) const
{
    return {point.x + mainScreen.left(), mainScreen.bottom() - point.y};
}

RectF ScreenCoordinates::fromQt(const QRectF& rect) const
{
    const QRectF normal = rect.normalized();
    const PointF bottomLeft = fromQt(normal.bottomLeft());
    return RectF(bottomLeft.x, bottomLeft.y, normal.width(), normal.height());
}

QRectF ScreenCoordinates::toQt(const RectF& rect) const
{
    const RectF standard = rect.standardized();
    const QPointF topLeft = toQt(PointF {standard.minX(), standard.maxY()});
    return QRectF(topLeft.x(), topLeft.y(), standard.width(), standard.height());
}

} // namespace lumenfly
