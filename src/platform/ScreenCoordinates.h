#pragma once

#include "runtime/Geometry.h"

#include <QPointF>
#include <QRectF>

namespace lumenfly {

// Converts between Qt's global coordinates (origin at the top left, y down) and the application's
// (origin at the bottom left of the main screen, y up). Both count device-independent pixels,
// which are the application's points.
class ScreenCoordinates {
public:
    // The main screen's geometry in Qt's coordinates; it need not sit at Qt's origin.
    explicit ScreenCoordinates(const QRectF& mainScreenGeometry) : mainScreen(mainScreenGeometry) {}
    // Over Qt's primary screen, which is the application's main screen; all zero without one.
    static ScreenCoordinates ofPrimaryScreen();

    PointF fromQt(const QPointF& point) const;
    QPointF toQt(const PointF& point) const;
    RectF fromQt(const QRectF& rect) const;
    QRectF toQt(const RectF& rect) const;

private:
    QRectF mainScreen;
};

} // namespace lumenfly
