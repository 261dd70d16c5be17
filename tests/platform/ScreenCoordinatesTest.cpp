/*
 * Checks the conversion between Qt's screen coordinates, whose y grows downwards, and the
 * application's, whose y grows upwards from the main screen's bottom-left corner. Each test builds
 * a converter from the main screen's Qt rectangle, then compares rectangles or points in both
 * directions, so one table row covers a conversion and its inverse.
 */
#include "support/Printers.h"

#include "platform/ScreenCoordinates.h"

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

struct RectCase {
    const char* name;
    QRectF qt;
    RectF app;
};

void expectRoundTrips(const ScreenCoordinates& coordinates, const std::vector<RectCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(coordinates.fromQt(c.qt), c.app);
        EXPECT_EQ(coordinates.toQt(c.app), c.qt);
    }
}

} // namespace

TEST(ScreenCoordinates, MainScreenAtQtsOrigin)
{
    // A 1920 x 1080 main screen with a panel along its top, and its neighbours on every side.
    const ScreenCoordinates coordinates(QRectF(0, 0, 1920, 1080));
    // An application y is the main screen's bottom minus the rectangle's Qt bottom. The right
    // screen gives 1080 - (0 + 1024) = 56, and the lower one 1080 - (1080 + 900) = -900.
    expectRoundTrips(coordinates, {
        {"main screen", QRectF(0, 0, 1920, 1080), RectF(0, 0, 1920, 1080)},
        {"main visible frame below a top panel", QRectF(0, 28, 1920, 1052), RectF(0, 0, 1920, 1052)},
        {"shorter screen on the right, tops aligned", QRectF(1920, 0, 1280, 1024), RectF(1920, 56, 1280, 1024)},
        {"screen above", QRectF(0, -900, 1440, 900), RectF(0, 1080, 1440, 900)},
        {"screen below, shifted right", QRectF(200, 1080, 1600, 900), RectF(200, -900, 1600, 900)},
        {"screen on the left", QRectF(-1280, 0, 1280, 800), RectF(-1280, 280, 1280, 800)},
        {"window on the main screen", QRectF(100, 50, 900, 200), RectF(100, 830, 900, 200)},
    });
}

TEST(ScreenCoordinates, MainScreenAwayFromQtsOrigin)
{
    // The main screen is the right one of two; Qt's origin is the left screen's corner.
    const ScreenCoordinates coordinates(QRectF(1280, 100, 1920, 1080));
    // The bottom edge is now 100 + 1080 = 1180, so the left screen lands at x = 0 - 1280 = -1280
    // and y = 1180 - 1024 = 156.
    expectRoundTrips(coordinates, {
        {"main screen", QRectF(1280, 100, 1920, 1080), RectF(0, 0, 1920, 1080)},
        {"screen on the left, higher up", QRectF(0, 0, 1280, 1024), RectF(-1280, 156, 1280, 1024)},
    });
}

TEST(ScreenCoordinates, PointsFlipAtTheMainScreensBottomEdge)
{
    const ScreenCoordinates coordinates(QRectF(0, 0, 1440, 900));
    struct PointCase {
        const char* name;
        QPointF qt;
        PointF app;
    };
    // A point has no height to subtract: 900 - 1.5 = 898.5.
    const PointCase cases[] = {
        {"top-left corner", QPointF(0, 0), PointF {0, 900}},
        {"bottom-left corner", QPointF(0, 900), PointF {0, 0}},
        {"inside", QPointF(2, 1.5), PointF {2, 898.5}},
        {"on a screen above", QPointF(10, -20), PointF {10, 920}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(coordinates.fromQt(c.qt), c.app);
        EXPECT_EQ(coordinates.toQt(c.app), c.qt);
    }
}

TEST(ScreenCoordinates, FlippedRectanglesComeOutStandardised)
{
    const ScreenCoordinates coordinates(QRectF(0, 0, 1440, 900));
    // Negative sizes extend left and up from the corner: x covers 50 to 100 and y 100 to 200, so
    // the flipped bottom is 900 - 200 = 700.
    EXPECT_EQ(coordinates.fromQt(QRectF(100, 200, -50, -100)), RectF(50, 700, 50, 100));
    EXPECT_EQ(coordinates.toQt(RectF(100, 800, -50, -100)), QRectF(50, 100, 50, 100));
}
