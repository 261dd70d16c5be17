/*
 * Checks how a row tile is measured and painted, without putting a widget on the screen. The tests
 * build a RowItemView, turn it into rectangles with RowItemLayout::of, and compare those with
 * worked numbers. Where the look matters, the view and its layout go on to
 * RowItemPainter::paintContent, which draws into a transparent image, and the tests count or read
 * pixels inside the layout's own rectangles. The static helpers for boxes, fonts and title runs
 * are also called directly. Title widths and line heights depend on the installed fonts, so those
 * are compared by order and not by exact value.
 */
#include "rowviews/RowItemView.h"

#include "TilePixels.h"
#include "rowviews/RowItemPainter.h"
#include "rowviews/TileFont.h"
#include "rowviews/ViewMetrics.h"
#include "runtime/Localization.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

using Style = RowItemView::Style;

// At a scale of 1.0 the tile has the medium size on a medium panel: an icon box of 44 x 44 over a
// title 64 wide. Scale resizes the boxes, while chrome resizes the padding and the title text, so
// a test can vary one and hold the other.
RowItemView viewOf(Style style, qreal scale = 1.0, qreal chrome = 1.0)
{
    RowItemView view;
    view.item.id = QStringLiteral("app-1");
    view.item.title = QStringLiteral("Files");
    view.style = style;
    view.scale = scale;
    view.chrome = chrome;
    return view;
}

RowItemTitleLine lineOf(const QString& text)
{
    RowItemTitleLine line;
    line.text = text;
    return line;
}

// Paints with the layout it is given and does not compute one from the view. A test may therefore
// change the view after the layout was made and still compare the same rectangles, as the marker
// and highlight tests do.
QImage renderContent(const RowItemView& view, const RowItemLayout& layout, const QPalette& palette = plainPalette())
{
    // toSize rounds to the nearest whole number, so a height of 80.4 would become 80 and cut off
    // the last partial row. The extra pixel each way keeps that row inside the image.
    QImage image = transparentImage(layout.size.toSize() + QSize(1, 1));
    QPainter painter(&image);
    RowItemPainter::paintContent(painter, view, layout, std::nullopt, palette, Localization());
    return image;
}

} // namespace

TEST(RowItemView, BoxesAndTileWidthsFollowStyleSizeAndPanelScale)
{
    using PanelSize = Preferences::PanelSize;
    // One style, tile size and panel size with the whole-number sizes they must give. In each row
    // tileWidth is titleWidth plus 16, the padding of 8 on both sides.
    struct Case {
        Style style;
        TileSize size;
        PanelSize panel;
        QSize box;
        int titleWidth;
        int tileWidth;
    };
    // Small is 0.75 and large 1.5 times the medium box, so the 148 x 84 window card becomes 111 x
    // 63 and 222 x 126. Window and clipboard titles are as wide as their box; an icon's title is
    // wider than its box, 64 against 44 at medium.
    const Case cases[] = {
        {Style::icon, TileSize::small, PanelSize::medium, {33, 33}, 48, 64},
        {Style::icon, TileSize::medium, PanelSize::medium, {44, 44}, 64, 80},
        {Style::icon, TileSize::large, PanelSize::medium, {66, 66}, 96, 112},
        {Style::window, TileSize::small, PanelSize::medium, {111, 63}, 111, 127},
        {Style::window, TileSize::medium, PanelSize::medium, {148, 84}, 148, 164},
        {Style::window, TileSize::large, PanelSize::medium, {222, 126}, 222, 238},
        {Style::clipboard, TileSize::small, PanelSize::medium, {102, 54}, 102, 118},
        {Style::clipboard, TileSize::medium, PanelSize::medium, {136, 72}, 136, 152},
        {Style::clipboard, TileSize::large, PanelSize::medium, {204, 108}, 204, 220},
        // 0.75 x 1.15: 37.95, 55.2, 127.65 x 72.45, 117.3 x 62.1.
        {Style::icon, TileSize::small, PanelSize::large, {38, 38}, 55, 71},
        {Style::window, TileSize::small, PanelSize::large, {128, 72}, 128, 144},
        {Style::clipboard, TileSize::small, PanelSize::large, {117, 62}, 117, 133},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.style) << " " << int(c.size) << " " << int(c.panel));
        // The panel's scale is an input to the tile's scale, so the two multiply before anything
        // is rounded. Rounding 44 x 0.75 first and then applying 1.15 could give other sizes than
        // the table.
        const qreal scale = ViewMetrics::tileScale(c.size, ViewMetrics::panelTileScale(c.panel));
        EXPECT_EQ(RowItemView::imageBox(c.style, scale), c.box);
        EXPECT_EQ(RowItemView::titleWidth(c.style, scale), c.titleWidth);
        const RowItemLayout layout = RowItemLayout::of(viewOf(c.style, scale));
        EXPECT_EQ(layout.size.width(), c.tileWidth);
        EXPECT_EQ(layout.imageBox.size(), QSizeF(c.box));
        // The top padding stays 8 at all these scales, because viewOf leaves chrome at 1.0.
        EXPECT_EQ(layout.imageBox.top(), 8);
        // The 16 is the padding above and below. What is left over is the room for the title,
        // whose height comes from the font, so no exact number is expected.
        EXPECT_GT(layout.size.height(), c.box.height() + 16);
    }
}

TEST(RowItemView, ChromeScalesPaddingAndTitleButNotBoxes)
{
    const RowItemLayout plain = RowItemLayout::of(viewOf(Style::icon));
    const RowItemLayout large = RowItemLayout::of(viewOf(Style::icon, 1.0, 1.25));
    // The title width stays 64 because scale is still 1.0; only the padding grows, from 8 to 8 x
    // 1.25 = 10 on either side.
    EXPECT_EQ(large.size.width(), 64 + 2 * 10);
    EXPECT_EQ(large.imageBox.size(), plain.imageBox.size());
    // The box is centred over the wider title: 10 of padding, then (64 - 44) / 2 = 10 more, which
    // puts its left edge at 20.
    EXPECT_EQ(large.imageBox.topLeft(), QPointF(10 + 10, 10));
    EXPECT_EQ(RowItemView::titleFontSize(1.25), 14);
    EXPECT_GT(large.title.height(), plain.title.height());
    EXPECT_EQ(large.title.top(), large.imageBox.bottom() + 4);
}

TEST(RowItemView, RunningMarkerIsClampedAndOverlapsTheBoxByOnePoint)
{
    struct Case {
        qreal scale;
        int diameter;
    };
    // The diameters fit 4 x scale, rounded and then held between 3 and 5. At 0.5 the product is 2
    // and is raised to 3; at 1.15 it is 4.6 and rounds to 5; at 1.725 it is 6.9 and is cut to 5.
    const Case cases[] = {{0.5, 3}, {0.75, 3}, {1.0, 4}, {1.15, 5}, {1.5, 5}, {1.725, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(RowItemView::runningMarkerDiameter(c.scale), c.diameter);
        const RowItemLayout layout = RowItemLayout::of(viewOf(Style::icon, c.scale));
        EXPECT_EQ(layout.runningMarker.size(), QSizeF(c.diameter, c.diameter));
        EXPECT_EQ(layout.runningMarker.top(), layout.imageBox.bottom() - 1);
        EXPECT_EQ(layout.runningMarker.center().x(), layout.imageBox.center().x());
    }
}

TEST(RowItemView, RunningMarkerIsDrawnOnlyForRunningItems)
{
    RowItemView view = viewOf(Style::icon);
    // The optional holds a value here, but the value is a null image. That differs from reset(),
    // which the symbol test below uses to get a fallback symbol drawn.
    view.item.iconImage = QImage();
    // The layout has a marker rectangle although the item is not running yet, and the same layout
    // serves both renderings. Whether the marker shows is decided while painting.
    const RowItemLayout layout = RowItemLayout::of(view);
    const QRect marker = layout.runningMarker.toAlignedRect();
    // The strip lies wholly beneath the box, so the icon cannot add ink to it. With the box's
    // bottom at 52, the marker covers rows 51 to 54; the strip starts at 53 and is 4 - 2 = 2 rows
    // high, which are the marker's last two.
    const QRect belowBox(marker.left(), int(layout.imageBox.bottom()) + 1, marker.width(), marker.height() - 2);
    EXPECT_EQ(inkIn(renderContent(view, layout), belowBox, Qt::transparent), 0);
    view.item.isRunning = true;
    EXPECT_GT(inkIn(renderContent(view, layout), belowBox, Qt::transparent), 0);
}

TEST(RowItemView, AMissingItemIsDrawnDimmed)
{
    RowItemView view = viewOf(Style::icon);
    QImage icon(16, 16, QImage::Format_ARGB32);
    // A fully opaque icon makes the alpha at the centre of the box exactly 255 when nothing dims
    // it, so the drop below 128 comes from isMissing alone.
    icon.fill(Qt::red);
    view.item.iconImage = icon;
    const RowItemLayout layout = RowItemLayout::of(view);
    const QPoint middle = layout.imageBox.center().toPoint();
    EXPECT_EQ(qAlpha(renderContent(view, layout).pixel(middle)), 255);
    view.item.isMissing = true;
    EXPECT_LT(qAlpha(renderContent(view, layout).pixel(middle)), 128);
}

TEST(RowItemView, ASymbolTheSetLacksDrawsTheApplicationSymbol)
{
    RowItemView plain = viewOf(Style::icon);
    // With neither an image nor a name the painter draws its fallback symbol, which is the picture
    // the unknown name has to match.
    plain.item.iconImage.reset();
    plain.item.iconName.reset();
    RowItemView unknown = plain;
    unknown.item.iconName = QStringLiteral("no.such.symbol");
    RowItemView known = plain;
    known.item.iconName = QStringLiteral("folder");
    // All three views are painted with one layout, so the images have the same size and comparing
    // them compares what was drawn.
    const RowItemLayout layout = RowItemLayout::of(plain);
    const QImage fallback = renderContent(plain, layout);
    // Two blank images would also be equal, so the fallback must first be shown to have drawn
    // something inside the box.
    EXPECT_GT(inkIn(fallback, layout.imageBox.toAlignedRect(), Qt::transparent), 0);
    EXPECT_EQ(renderContent(unknown, layout), fallback);
    EXPECT_NE(renderContent(known, layout), fallback);
}

// An icon tile that has title lines becomes a stack of text: image box, title and marker are laid
// out empty, even though this item has an icon name and is running.
TEST(RowItemView, TitleLinesReplaceImageAndTitleAndShowTheFirstThree)
{
    RowItemView view = viewOf(Style::icon);
    view.item.iconName = QStringLiteral("folder");
    view.item.isRunning = true;
    for (const char* text : {"one", "two", "three", "four"})
        view.item.titleLines.push_back(lineOf(QString::fromUtf8(text)));
    const RowItemLayout layout = RowItemLayout::of(view);
    // The fourth line is dropped by the layout and stays in the item. This is an ASSERT because
    // the checks below index into the lines.
    ASSERT_EQ(layout.lines.size(), 3u);
    EXPECT_TRUE(layout.imageBox.isEmpty());
    EXPECT_TRUE(layout.title.isEmpty());
    EXPECT_TRUE(layout.runningMarker.isEmpty());
    for (std::size_t index = 1; index < layout.lines.size(); ++index)
        EXPECT_EQ(layout.lines[index].text.top(), layout.lines[index - 1].text.bottom() + 2);
    // The text starts after the tile's padding of 8 and the stack's own inset of 4.
    EXPECT_EQ(layout.lines[0].text.left(), 8 + 4);
    // Short lines: the stack keeps its minimum width of 60 inside the padding.
    EXPECT_EQ(layout.size.width(), 60 + 16);
    RowItemView single = view;
    single.item.titleLines.resize(1);
    // A single short line also meets the minimum height, 44, the height of the icon box at this
    // scale. The tile is then 76 x 60.
    EXPECT_EQ(RowItemLayout::of(single).size, QSizeF(60 + 16, 44 + 16));

    // A window card ignores them.
    view.style = Style::window;
    EXPECT_TRUE(RowItemLayout::of(view).lines.empty());
}

TEST(RowItemView, TitleLineWidthIsCappedAndIconsMakeRoom)
{
    RowItemView view = viewOf(Style::icon, 1.5);
    // Two hundred wide letters are certain to exceed the cap, whichever font is installed.
    RowItemTitleLine longLine = lineOf(QString(200, u'w'));
    RowItemTitleLine withSymbol = lineOf(QStringLiteral("cpu"));
    withSymbol.iconName = QStringLiteral("gearshape");
    view.item.titleLines = {longLine, withSymbol};
    const RowItemLayout layout = RowItemLayout::of(view);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.lines[0].text.width(), 300);
    EXPECT_TRUE(layout.lines[0].icon.isEmpty());
    // 11 x 1.5 rounded, then 4 apart.
    EXPECT_EQ(layout.lines[1].icon.size(), QSizeF(17, 17));
    EXPECT_EQ(layout.lines[1].text.left(), layout.lines[1].icon.right() + 4);
    // The widest line sets the tile's width: 300 of text, an inset of 4 on both sides and padding
    // of 8 on both sides, 324 in all.
    EXPECT_EQ(layout.size.width(), 300 + 8 + 2 * 8);
}

TEST(RowItemView, TitleLineFontFallsBackToTheSystemFontAtTheUnroundedSize)
{
    const QString systemFamily = QFontInfo(TileFont::system(11)).family();
    QString installed;
    // QFontInfo reports the family that is really used after font matching, so a name that merely
    // resolves to the system font is passed over. If no other family is installed, the name stays
    // empty and the last case is skipped.
    for (const QString& family : QFontDatabase::families())
        if (QFontInfo(QFont(family)).family() != systemFamily) {
            installed = family;
            break;
        }

    struct Case {
        const char* name;
        std::optional<QString> fontName;
        std::optional<double> fontSize;
        bool usesOwnFamily;
        qreal pixels;
    };
    // The table copies the family name found above, so the search has to run first. An absent size
    // counts as 11, while a size that is set is kept even if the name is empty or unknown.
    const Case cases[] = {
        {"no name", std::nullopt, std::nullopt, false, 11 * 1.5},
        {"empty name", QString(), 13.0, false, 13 * 1.5},
        {"unknown name", QStringLiteral("No Such Font 4711"), 13.0, false, 13 * 1.5},
        {"installed", installed, 9.0, true, 9 * 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.usesOwnFamily && installed.isEmpty())
            continue;
        RowItemTitleLine line = lineOf(QStringLiteral("x"));
        line.fontName = c.fontName;
        line.fontSize = c.fontSize;
        const QFont font = RowItemView::titleLineFont(line, 1.5);
        // Converts points to pixels at 96 per inch. A size of 11 at scale 1.5 must stay 16.5
        // pixels, or 12.375 points; rounding it to 17 would fail here.
        EXPECT_DOUBLE_EQ(font.pointSizeF() * 96 / 72, c.pixels);
        EXPECT_EQ(QFontInfo(font).family(), c.usesOwnFamily ? QFontInfo(QFont(installed)).family() : systemFamily);
    }
}

TEST(RowItemView, TitleLineColourIsItsTintOrThePrimaryColour)
{
    struct Case {
        std::optional<QString> tint;
        QColor expected;
    };
    // Both the six-digit and the three-digit hex forms are read. Text that is no colour falls back
    // to the primary colour, just as an absent tint does.
    const Case cases[] = {
        {QStringLiteral("#ff0000"), Qt::red},
        {QStringLiteral("#00F"), Qt::blue},
        {QStringLiteral("not a colour"), Qt::black},
        {std::nullopt, Qt::black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tint.value_or(QStringLiteral("none")).toStdString());
        RowItemView view = viewOf(Style::icon);
        RowItemTitleLine line = lineOf(QStringLiteral("MMMM"));
        line.tintColorHex = c.tint;
        // Large, heavy letters leave pixels that a stroke covers completely. In small text most
        // pixels could be blended edges, which match none of the three colours.
        line.fontSize = 20;
        view.item.titleLines = {line};
        const RowItemLayout layout = RowItemLayout::of(view);
        const QImage image = renderContent(view, layout);
        const QRect text = layout.lines[0].text.toAlignedRect();
        EXPECT_GT(pixelsOf(image, text, c.expected), 10);
        // The other two colours must be absent altogether, so a line drawn once in black and again
        // in its tint would not pass.
        for (const QColor other : {QColor(Qt::red), QColor(Qt::blue), QColor(Qt::black)})
            if (other != c.expected) {
                EXPECT_EQ(pixelsOf(image, text, other), 0) << other.name().toStdString();
            }
    }
}

TEST(RowItemView, HighlightsCountUserPerceivedCharacters)
{
    using Runs = std::vector<RowItemView::TitleRun>;
    struct Case {
        const char* name;
        QString title;
        std::vector<int> highlights;
        Runs runs;
    };
    // Three emoji held together by two U+200D joiners: eight UTF-16 units, but one character to
    // the reader and so one highlight index.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // Neighbouring characters with the same state share a run: 0, 2 and 3 in "Safari" give S, a,
    // fa, ri. Indices past the end are ignored, and an empty title still gives one empty plain
    // run. After the joined emoji at index 0, "a" is 1 and "b" is 2.
    const Case cases[] = {
        {"none", QStringLiteral("Safari"), {}, {{QStringLiteral("Safari"), false}}},
        {"spread", QStringLiteral("Safari"), {0, 2, 3}, {{QStringLiteral("S"), true}, {QStringLiteral("a"), false},
            {QStringLiteral("fa"), true}, {QStringLiteral("ri"), false}}},
        {"beyond the title", QStringLiteral("Mail"), {4, 10}, {{QStringLiteral("Mail"), false}}},
        {"combining mark", QStringLiteral("e\u0301clair"), {0}, {{QStringLiteral("e\u0301"), true}, {QStringLiteral("clair"), false}}},
        {"emoji with modifier", QStringLiteral("\U0001F44D\U0001F3FDok"), {1},
            {{QStringLiteral("\U0001F44D\U0001F3FD"), false}, {QStringLiteral("o"), true}, {QStringLiteral("k"), false}}},
        {"joined emoji", family + QStringLiteral("ab"), {0, 2}, {{family, true}, {QStringLiteral("a"), false}, {QStringLiteral("b"), true}}},
        {"empty title", QString(), {0}, {{QString(), false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Runs runs = RowItemView::titleRuns(c.title, c.highlights);
        ASSERT_EQ(runs.size(), c.runs.size());
        for (std::size_t index = 0; index < runs.size(); ++index) {
            EXPECT_EQ(runs[index].text, c.runs[index].text) << index;
            EXPECT_EQ(runs[index].isEmphasised, c.runs[index].isEmphasised) << index;
        }
    }
}

TEST(RowItemView, EmphasisedLettersAreDrawnInTheAccentColour)
{
    const QColor accent = plainPalette().color(QPalette::Highlight);
    RowItemView view = viewOf(Style::icon);
    view.item.title = QStringLiteral("MWM");
    // Doubling chrome enlarges the title's font, so that the single highlighted letter has enough
    // solid pixels to count.
    view.chrome = 2;
    const RowItemLayout layout = RowItemLayout::of(view);
    const QRect title = layout.title.toAlignedRect();
    EXPECT_EQ(pixelsOf(renderContent(view, layout), title, accent), 0);
    // Index 1 is the W; 99 lies beyond the three letters and must do no harm. The rendering before
    // this line shows that the accent colour is not in the title anyway.
    view.titleHighlights = {1, 99};
    EXPECT_GT(pixelsOf(renderContent(view, layout), title, accent), 10);
}

TEST(RowItemView, WindowCardBarShowsSubtitleOnlyWhenItHasOne)
{
    RowItemView view = viewOf(Style::window);
    // A subtitle that is set but empty counts as none, so the bar has one line and gets no room
    // for a second.
    view.item.subtitle = QString();
    const RowItemLayout titleOnly = RowItemLayout::of(view);
    EXPECT_TRUE(titleOnly.infoSubtitle.isEmpty());
    EXPECT_EQ(titleOnly.infoTitle.left(), titleOnly.infoBar.left() + 6);
    EXPECT_EQ(titleOnly.card, titleOnly.imageBox.united(titleOnly.infoBar));

    view.item.subtitle = QStringLiteral("Draw");
    // The pixels are never filled in, which is fine because this image only makes the layout
    // reserve its icon and is not painted.
    view.item.iconImage = QImage(16, 16, QImage::Format_RGB32);
    const RowItemLayout both = RowItemLayout::of(view);
    EXPECT_FALSE(both.infoSubtitle.isEmpty());
    // The subtitle stands above the title, not below it, and the two touch without a gap.
    EXPECT_EQ(both.infoTitle.top(), both.infoSubtitle.bottom());
    EXPECT_EQ(both.infoIcon.size(), QSizeF(16, 16));
    EXPECT_EQ(both.infoTitle.left(), both.infoIcon.right() + 6);
    EXPECT_GT(both.infoBar.height(), titleOnly.infoBar.height());
}

TEST(RowItemView, ContentComparesEveryShownFieldNotJustTheId)
{
    const RowItemView base = viewOf(Style::icon);
    // Applies one change to a copy of the base view and tells whether the content now counts as
    // different. The id is the same in both, so equality by id would miss all of these changes.
    auto changed = [&](auto change) {
        RowItemView other = base;
        change(other);
        return !base.hasSameContent(other);
    };
    // Selection is left out of the content: a view that differs in nothing else still has the same
    // content.
    EXPECT_FALSE(changed([](RowItemView& view) { view.isSelected = true; }));
    EXPECT_TRUE(changed([](RowItemView& view) { view.item.title = QStringLiteral("Other"); }));
    EXPECT_TRUE(changed([](RowItemView& view) { view.item.isRunning = true; }));
    EXPECT_TRUE(changed([](RowItemView& view) { view.item.isMissing = true; }));
    EXPECT_TRUE(changed([](RowItemView& view) { view.item.titleLines.push_back(lineOf(QStringLiteral("x"))); }));
    EXPECT_TRUE(changed([](RowItemView& view) { view.item.iconImage = QImage(2, 2, QImage::Format_RGB32); }));
    EXPECT_TRUE(changed([](RowItemView& view) { view.scale = 1.5; }));
    EXPECT_TRUE(changed([](RowItemView& view) { view.titleHighlights = {1}; }));
}
