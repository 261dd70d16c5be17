/*
 * Checks when a tile's rendered content is reused from a cache that outlives the tile. A
 * TileInputs value is turned by draw() into a short-lived TileImage that shares a TilePictureCache
 * with the tiles before it, and the tile's render count tells a hit (0) from a miss (1). Calling
 * age() on the cache stands for the start of another opening, so the order of draw() and age()
 * calls is what the tests are about.
 */
#include "rowviews/TilePictureCache.h"

#include "rowviews/TileImage.h"

#include "TilePixels.h"

#include <QImage>

#include <gtest/gtest.h>

#include <functional>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

// What one opening of the panel gives a tile.
struct TileInputs {
    RowItemView view;
    std::optional<QImage> thumbnail;
    QPalette palette = plainPalette();
    qreal devicePixelRatio = 1;
    QString language = QStringLiteral("en");
};

TileInputs filesTile()
{
    TileInputs inputs;
    inputs.view.item.id = QStringLiteral("app-1");
    inputs.view.item.title = QStringLiteral("Files");
    inputs.view.isSelected = true;
    return inputs;
}

QImage solidImage(QColor color)
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// A tile made as a row makes it at an opening, drawn once; how many times it drew its content.
struct Drawn {
    // 0 means the content came from the cache, 1 that this tile rendered it.
    int contentDraws = 0;
    QImage picture;
};

Drawn draw(const TileInputs& inputs, TilePictureCache* cache)
{
    // The language is copied into the callback, so the tile does not depend on the inputs staying
    // alive. A null cache makes the tile render for itself.
    TileImage tile {Localization([language = inputs.language] { return language; }), cache};
    tile.setPalette(inputs.palette);
    tile.setDevicePixelRatio(inputs.devicePixelRatio);
    tile.setView(inputs.view);
    if (inputs.thumbnail)
        tile.setThumbnail(inputs.thumbnail);
    Drawn drawn;
    drawn.picture = tile.picture().toImage();
    // Read after picture(), since asking for the picture is what makes the tile draw.
    drawn.contentDraws = tile.contentRenderCount();
    return drawn;
}

} // namespace

TEST(TilePictureCache, TheNextOpeningDrawsOnlyTilesWhoseLookChanged)
{
    struct Case {
        const char* change;
        std::function<void(TileInputs&)> apply;
        int contentDraws;
    };
    const Case cases[] = {
        {"nothing", [](TileInputs&) {}, 0},
        {"the selection alone", [](TileInputs& tile) { tile.view.isSelected = false; }, 0},
        {"the title", [](TileInputs& tile) { tile.view.item.title = QStringLiteral("Files and Folders"); }, 1},
        {"the running marker", [](TileInputs& tile) { tile.view.item.isRunning = true; }, 1},
        {"the tile size", [](TileInputs& tile) { tile.view.scale = 1.25; }, 1},
        {"the thumbnail", [](TileInputs& tile) { tile.thumbnail = solidImage(Qt::red); }, 1},
        {"the colours", [](TileInputs& tile) { tile.palette.setColor(QPalette::WindowText, Qt::darkBlue); }, 1},
        {"the pixel ratio", [](TileInputs& tile) { tile.devicePixelRatio = 2; }, 1},
        {"the language", [](TileInputs& tile) { tile.language = QStringLiteral("de"); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        TilePictureCache cache;
        TileInputs tile = filesTile();
        // Starting with a blue thumbnail makes the thumbnail case a swap of one picture for
        // another, not a first arrival.
        tile.thumbnail = solidImage(Qt::blue);
        ASSERT_EQ(draw(tile, &cache).contentDraws, 1);

        cache.age();
        c.apply(tile);
        const Drawn kept = draw(tile, &cache);
        EXPECT_EQ(kept.contentDraws, c.contentDraws);
        // The count alone would accept a stale hit. With the selection turned off, for instance,
        // nothing is rendered again, yet the picture must equal that of an unselected tile drawn
        // without a cache.
        EXPECT_EQ(kept.picture, draw(tile, nullptr).picture) << "what a tile drawn afresh shows";
    }
}

TEST(TilePictureCache, KeepsOnlyWhatTheLastOpeningDrew)
{
    TilePictureCache cache;
    const TileInputs tile = filesTile();
    draw(tile, &cache);
    for (int opening = 0; opening < 3; ++opening) {
        cache.age();
        EXPECT_EQ(draw(tile, &cache).contentDraws, 0) << "drawn at every opening, kept";
    }
    // The first call leaves the content from the last draw in place, as the loop above shows. The
    // second comes with no draw in between, so the content goes.
    cache.age();
    cache.age();
    EXPECT_EQ(cache.contentCount(), 0) << "an opening without the tile";
    EXPECT_EQ(draw(tile, &cache).contentDraws, 1);
}

TEST(TilePictureCache, ATileWhosePictureKeepsChangingHoldsOnePicture)
{
    TilePictureCache cache;
    TileInputs window = filesTile();
    window.view.style = RowItemView::Style::window;
    // No age() call separates the four draws, so the earlier thumbnails' content has to be
    // replaced at drawing time and not at the next opening.
    for (const QColor color : {Qt::red, Qt::green, Qt::blue, Qt::yellow}) {
        window.thumbnail = solidImage(color);
        draw(window, &cache);
    }
    EXPECT_EQ(cache.contentCount(), 1);
}
