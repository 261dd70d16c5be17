#include "rowviews/TileImage.h"

#include "TilePixels.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// A selected icon tile in plain colours, the accent green, at one pixel per point.
class SelectedTile : public testing::Test {
protected:
    void SetUp() override
    {
        RowItemView view;
        view.item.id = QStringLiteral("app-1");
        view.item.title = QStringLiteral("Files");
        view.isSelected = true;
        tile.setView(view);
        tile.setPalette(plainPalette());
        tile.setDevicePixelRatio(1);
        picture = tile.picture().toImage().convertToFormat(QImage::Format_ARGB32);
        const QSizeF size = tile.tileSize() * 1.02;
        // Lifted by two points and grown by a fiftieth around its centre.
        lifted = QRectF(QPointF(), size);
        lifted.moveCenter(QPointF(TileImage::overhang, TileImage::overhang) + QPointF(tile.tileSize().width(), tile.tileSize().height()) / 2
            - QPointF(0, 2));
    }

    // The shadow's coverage at a pixel: its alpha over the shadow's opacity.
    qreal coverageAt(int x, int y) const { return picture.pixelColor(x, y).alphaF() / 0.45; }

    TileImage tile;
    QImage picture;
    QRectF lifted;
};

// A blurred edge: what a Gaussian of deviation 3 (radius 6) leaves `distance` points outside.
qreal gaussianEdge(qreal distance)
{
    return 0.5 * std::erfc(distance / 3 / std::sqrt(2.0));
}

} // namespace

// The shadow is the accent colour at its full opacity, blurred over its radius, around the lifted
// tile; it was drawn at a fraction of that, around where the tile rests, and showed inside the
// tile's top edge.
TEST_F(SelectedTile, TheShadowSurroundsTheLiftedTileAtItsOpacity)
{
    const int middleY = int(lifted.center().y());
    const int middleX = int(lifted.center().x());
    for (int outside : {1, 3, 5}) {
        SCOPED_TRACE(outside);
        const int x = int(std::floor(lifted.left())) - outside;
        const QColor pixel = picture.pixelColor(x, middleY);
        EXPECT_TRUE(isNear(pixel, QColor(0, 200, 0), 30)) << pixel.name().toStdString();
        EXPECT_NEAR(coverageAt(x, middleY), gaussianEdge(lifted.left() - (x + 0.5)), 0.06);
        // Above and below the lifted tile alike.
        const int above = int(std::floor(lifted.top())) - outside;
        const int below = int(std::ceil(lifted.bottom())) + outside - 1;
        EXPECT_NEAR(coverageAt(middleX, above), gaussianEdge(lifted.top() - (above + 0.5)), 0.06);
        EXPECT_NEAR(coverageAt(middleX, below), gaussianEdge((below + 0.5) - lifted.bottom()), 0.06);
    }
    // Gone by the edge of the room kept for it.
    EXPECT_LT(coverageAt(0, middleY), 0.02);
    EXPECT_LT(coverageAt(middleX, picture.height() - 1), 0.02);
}

TEST_F(SelectedTile, NoShadowShowsInsideTheTile)
{
    // Just inside the border, where only the selection's faint fill lies.
    const int x = int(lifted.center().x());
    for (const int y : {int(std::ceil(lifted.top())) + 3, int(std::floor(lifted.bottom())) - 4}) {
        SCOPED_TRACE(y);
        const QColor pixel = picture.pixelColor(x, y);
        EXPECT_LT(pixel.green(), 40) << pixel.name(QColor::HexArgb).toStdString();
    }
}

// A window card at scale 1 draws its picture in a box of 148 x 84 points; whatever comes in, the
// tile keeps no more pixels than that box at its pixel ratio, in the picture's proportions.
TEST(TileImageThumbnail, IsKeptNoLargerThanItIsDrawn)
{
    struct Case {
        const char* name;
        QSize picture;
        qreal ratio;
        QSize kept;
    };
    const Case cases[] = {
        {"window larger", {1600, 900}, 1, {148, 83}},
        {"window taller than the box", {300, 600}, 1, {42, 84}},
        {"window smaller", {100, 50}, 1, {100, 50}},
        {"HiDPI ratio 2", {1600, 900}, 2, {296, 166}},
        {"HiDPI ratio 2, window smaller", {200, 120}, 2, {200, 120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RowItemView view;
        view.item.id = QStringLiteral("win-1-2");
        view.item.title = QStringLiteral("Notes");
        view.style = RowItemView::Style::window;
        TileImage tile;
        tile.setView(view);
        tile.setDevicePixelRatio(c.ratio);
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(QColor(200, 40, 40));

        tile.setThumbnail(picture);
        ASSERT_TRUE(tile.thumbnail());
        EXPECT_EQ(tile.thumbnail()->size(), c.kept);
        EXPECT_EQ(tile.thumbnail()->pixelColor(c.kept.width() / 2, c.kept.height() / 2), QColor(200, 40, 40));
    }
}
