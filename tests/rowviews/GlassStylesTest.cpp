/*
 * Paints row, glass, label and chip styles into a small in-memory image and compares single pixels
 * with colours computed here by ordinary source-over blending. A row test goes from canvas()
 * through paintedRow(), which paints behind and then over in the order a real row would need, to
 * isNear() for exact colours or brightness() for relations such as shadow falloff. The fixed
 * rectangle and sample points are shared, so moving the rectangle shifts the meaning of the
 * literal coordinates in the tests.
 */
#include "rowviews/GlassStyles.h"

#include "rowviews/ViewColors.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace lumenfly;
using namespace lumenfly::GlassStyles;

namespace {

// Mid-grey leaves room both ways, so a shadow that darkens and a hairline that lightens are both
// measurable.
const QColor background(128, 128, 128);
// Covers pixel columns 30 to 169 and rows 20 to 79. Samples at y = 19 or y = 84 are therefore just
// outside it.
const QRectF rowRect(30, 20, 140, 60);
const QPoint center(100, 50);
// On the straight part of the top border: the row's first line of pixels.
const QPoint topEdge(100, 20);

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(32, 32, 32));
    palette.setColor(QPalette::WindowText, Qt::white);
    return palette;
}

QImage canvas()
{
    // Leaves 30 pixels free left and right of the row, 20 above and 40 below, enough room to see a
    // shadow fade out.
    QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    return image;
}

QImage paintedRow(RowSurface surface, bool isTranslucent)
{
    QImage image = canvas();
    QPainter painter(&image);
    surface.paintBehind(painter, rowRect, darkPalette(), isTranslucent);
    surface.paintOver(painter, rowRect, darkPalette());
    // The painter has to let go of the image before it is returned.
    painter.end();
    return image;
}

// `color` at its own opacity laid over the opaque `under`.
QColor over(const QColor& under, const QColor& color)
{
    // With the frost, 32 at opacity 0.6 over 128 gives 32 * 0.6 + 128 * 0.4 = 70.4 in each
    // channel.
    const qreal alpha = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * alpha + under.redF() * (1 - alpha)),
        float(color.greenF() * alpha + under.greenF() * (1 - alpha)), float(color.blueF() * alpha + under.blueF() * (1 - alpha)));
}

QColor tinted(RowTint tint, qreal opacity)
{
    // The looked-up tint is dereferenced unchecked, so a tint without a colour must not be passed
    // in; the tests ask for red and teal.
    return ViewColors::withOpacity(*ViewColors::tint(tint, darkPalette()), opacity);
}

QColor frost()
{
    return ViewColors::withOpacity(darkPalette().color(QPalette::Window), 0.6);
}

testing::AssertionResult isNear(const QImage& image, QPoint at, const QColor& expected)
{
    const QColor actual = image.pixelColor(at);
    // Each blended layer rounds to 8 bits, so stacked washes may drift a step or two from the
    // floating-point result.
    const int tolerance = 2;
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "at (" << at.x() << ", " << at.y() << ") " << actual.name().toStdString()
                                       << ", expected " << expected.name().toStdString();
}

// Sums the channels to a value from 0 to 765, for comparing two pixels where the exact colour does
// not matter.
int brightness(const QImage& image, QPoint at)
{
    const QColor color = image.pixelColor(at);
    return color.red() + color.green() + color.blue();
}

} // namespace

// What shows through the middle of a row, where only the washes and the frost reach.
TEST(GlassStyles, RowSurfaceCentreShowsTheWashesOfItsKind)
{
    struct Case {
        const char* name;
        RowSurface surface;
        bool isTranslucent;
        QColor expected;
    };
    // Frost goes down before the tint, and the order matters to the result. In an opaque window
    // the floating row shows the plain window colour in place of the blended frost, while a panel
    // row's wash is the same either way.
    const Case cases[] = {
        {"panel row, no tint", {RowTint::none, false}, true, background},
        {"panel row, red", {RowTint::red, false}, true, over(background, tinted(RowTint::red, 0.16))},
        {"panel row, teal, opaque window", {RowTint::teal, false}, false, over(background, tinted(RowTint::teal, 0.16))},
        {"floating, no tint", {RowTint::none, true}, true, over(background, frost())},
        {"floating, red", {RowTint::red, true}, true, over(over(background, frost()), tinted(RowTint::red, 0.18))},
        {"floating, no tint, opaque window", {RowTint::none, true}, false, darkPalette().color(QPalette::Window)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(isNear(paintedRow(c.surface, c.isTranslucent), center, c.expected));
    }
}

TEST(GlassStyles, APanelRowWithoutTintDrawsNothingAtAll)
{
    // Compares whole images without tolerance, so one changed pixel anywhere fails.
    EXPECT_EQ(paintedRow({RowTint::none, false}, true), canvas());
    EXPECT_EQ(paintedRow({RowTint::none, false}, false), canvas());
}

TEST(GlassStyles, ATintedPanelRowHasAStrongerBorderAndNoShadow)
{
    const QImage image = paintedRow({RowTint::red, false}, true);
    const QColor wash = over(background, tinted(RowTint::red, 0.16));
    // The border lies on top of the wash, so the two opacities combine: 1 - 0.84 * 0.68 is about
    // 0.43 of red on the edge against 0.16 inside.
    EXPECT_TRUE(isNear(image, topEdge, over(wash, tinted(RowTint::red, 0.32))));
    // Already the plain wash one pixel further in, which pins the border to a single pixel.
    EXPECT_TRUE(isNear(image, topEdge + QPoint(0, 1), wash));
    EXPECT_TRUE(isNear(image, QPoint(100, 19), background));
    EXPECT_TRUE(isNear(image, QPoint(100, 84), background));
}

TEST(GlassStyles, AFloatingRowHasAHairlineAndAShadowBelow)
{
    const QImage image = paintedRow({RowTint::none, true}, true);
    // The margin of 60 is over three channels, so about 20 in each.
    EXPECT_GT(brightness(image, topEdge), brightness(image, center) + 60);
    // The hairline fades towards the bottom.
    EXPECT_GT(brightness(image, topEdge), brightness(image, QPoint(100, 79)));
    // Lowered by 4 points: darker below the card than above it, and gone far away.
    EXPECT_LT(brightness(image, QPoint(100, 83)), brightness(image, QPoint(100, 16)));
    // Also darker than a point 25 pixels left of the row, so the shadow is compared with the side
    // as well as the top.
    EXPECT_LT(brightness(image, QPoint(100, 83)), brightness(image, QPoint(5, 50)));
    EXPECT_TRUE(isNear(image, QPoint(100, 115), background));
    EXPECT_TRUE(isNear(image, QPoint(2, 2), background));
}

TEST(GlassStyles, TheShadowStaysTheSameWhenItsPictureComesFromTheCache)
{
    const QImage first = paintedRow({RowTint::blue, true}, true);
    const QImage second = paintedRow({RowTint::blue, true}, true);
    EXPECT_EQ(first, second);
}

TEST(GlassStyles, AGlassSurfaceIsFrostWithAHairline)
{
    QImage image = canvas();
    QPainter painter(&image);
    const GlassSurface surface {8};
    surface.paintBehind(painter, rowRect, darkPalette(), true);
    surface.paintOver(painter, rowRect);
    painter.end();
    EXPECT_TRUE(isNear(image, center, over(background, frost())));
    EXPECT_GT(brightness(image, topEdge), brightness(image, center) + 60);
    EXPECT_TRUE(isNear(image, QPoint(100, 84), background));
}

TEST(GlassStyles, AButtonLabelSitsIn26PointsOverItsBackground)
{
    std::optional<QRectF> painted;
    // The background callback only stores the frame it is given, so the test sees the geometry
    // without depending on any drawing.
    const GlassButtonLabel label {[&painted](QPainter&, const QRectF& frame) { painted = frame; }};
    QImage image = canvas();
    QPainter painter(&image);
    label.paintBackground(painter, QPointF(50, 40));
    ASSERT_TRUE(painted);
    // The given point is the centre: 50 - 13 = 37 and 40 - 13 = 27.
    EXPECT_EQ(*painted, QRectF(37, 27, 26, 26));

    std::optional<QRectF> chip;
    const GlassChip glassChip {[&chip](QPainter&, const QRectF& frame) { chip = frame; }};
    glassChip.paintBackground(painter, rowRect);
    // The chip hands its rectangle on unchanged; if the callback never ran, the empty optional
    // would fail this comparison.
    EXPECT_EQ(chip, rowRect);
}

TEST(GlassStyles, WholePointSizeRoundsEachSideUp)
{
    struct Case {
        QSizeF size;
        QSizeF expected;
    };
    // 3.0001 becomes 4, which rounding to nearest would not give, while whole numbers and zero
    // stay as they are.
    const Case cases[] = {
        {{10.2, 20.0}, {11, 20}},
        {{0, 0}, {0, 0}},
        {{3.0001, 7.5}, {4, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << " x " << c.size.height());
        EXPECT_EQ(wholePointSize(c.size), c.expected);
    }
}
