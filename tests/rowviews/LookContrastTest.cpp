/*
 * Renders a tile label and a row header name in the light and the dark look and compares their
 * measured text contrast. applyAppearance() changes application-wide state that both helpers read
 * when they build and paint their widgets, so it has to run before them in each round. The
 * assertions compare the two looks with each other rather than with a fixed contrast value.
 */
#include "rowviews/TabRowHeader.h"
#include "rowviews/TileImage.h"

#include "runtime/Localization.h"
#include "support/Contrast.h"
#include "ui/ApplyAppearance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

struct Look {
    const char* name;
    Appearance appearance;
};
// The order is relied on below: index 0 is the light result and index 1 the dark one.
const Look looks[] = {{"light", Appearance::light}, {"dark", Appearance::dark}};

// The label of an icon tile, as the panel's window shows it, unselected or selected.
double tileLabelContrast(bool isSelected)
{
    TileImage tile(Localization {}, nullptr);
    RowItemView view;
    view.item.id = QStringLiteral("app-1");
    view.item.title = QStringLiteral("Editor");
    view.item.iconName = QStringLiteral("doc");
    view.isSelected = isSelected;
    tile.setView(view);
    tile.setPalette(QApplication::palette());
    tile.setDevicePixelRatio(2);
    // Adds the overhang on both sides, so what the tile paints beyond its own bounds still fits in
    // the picture.
    const QSizeF size = tile.tileSize() + QSizeF(2 * TileImage::overhang, 2 * TileImage::overhang);
    QImage picture((size * 2).toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    picture.fill(QApplication::palette().color(QPalette::Window));
    {
        // The inner scope ends the painter before the picture's pixels are read.
        QPainter painter(&picture);
        tile.paint(painter, QPointF(TileImage::overhang, TileImage::overhang), isSelected ? 1 : 0);
    }
    const QRectF title = tile.layout().title.translated(TileImage::overhang, TileImage::overhang);
    // The layout is in points and the picture has two pixels to a point, so a title starting at 10
    // points is read from pixel 20.
    const QRect inPixels(QPoint(int(title.left() * 2), int(title.top() * 2)), QSize(int(title.width() * 2), int(title.height() * 2)));
    return textContrastIn(picture.convertToFormat(QImage::Format_RGB32), inPixels);
}

// A row header's name on its capsule, on the panel's window.
double chipContrast()
{
    const Localization localization;
    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(480, 60);
    TabRowHeader::Fields fields;
    fields.displayNameKey = QStringLiteral("tabRow.plugins");
    fields.rowIndex = 0;
    fields.currentType = TabRowType::plugins;
    auto* header = new TabRowHeader(std::move(fields), localization, &window);
    header->setGeometry(0, 10, 480, 40);
    window.show();
    auto* chip = header->findChild<QAbstractButton*>(QStringLiteral("row.0.title"));
    if (!chip)
        return 0;
    // Grabs the window and not the chip alone, so the window's background behind the capsule is
    // part of the measurement.
    const QImage picture = window.grab(QRect(chip->mapTo(&window, QPoint()), chip->size())).toImage().convertToFormat(QImage::Format_RGB32);
    return textContrastIn(picture, picture.rect());
}

} // namespace

// The dark look gives the row headers' names the contrast the light look gives them, and a
// selected tile's label keeps as much of its contrast with the others' as in the light look.
TEST(LookContrast, TheDarkLookReadsAsClearlyAsTheLightOne)
{
    double chips[2] = {};
    double keptBySelection[2] = {};
    for (int index = 0; index < 2; ++index) {
        applyAppearance(looks[index].appearance);
        chips[index] = chipContrast();
        // A share, not an absolute contrast: a label at 6:1 selected and 9:1 unselected would keep
        // 0.67.
        keptBySelection[index] = tileLabelContrast(true) / tileLabelContrast(false);
    }
    // The appearance belongs to the whole application and would otherwise carry over into tests
    // that run later.
    applyAppearance(Appearance::automatic);
    EXPECT_GE(chips[1], chips[0]) << "a row header's name reads " << chips[1] << ":1 in the dark look, " << chips[0] << ":1 in the light one";
    // Allows the dark look to fall short by 0.02, for small differences in the measured pixels.
    EXPECT_GE(keptBySelection[1], keptBySelection[0] - 0.02)
        << "selection keeps " << keptBySelection[1] << " of a label's contrast in the dark look, " << keptBySelection[0] << " in the light one";
}
