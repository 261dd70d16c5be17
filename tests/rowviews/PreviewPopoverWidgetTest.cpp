/*
 * Checks the widget that draws a preview popover: the child views it builds, its place below a
 * tile, how it closes and the outline it paints. The tests judge it from outside, through children
 * found by type, geometry, mouse events sent by hand and a grabbed image. Content arrives through
 * the manual executor, so a test shows the widget first and runs the executor before it looks for
 * the final children. Being widget tests, they need a QApplication to exist before they run.
 */
#include "rowviews/PreviewPopoverWidget.h"

#include "PreviewWorld.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace lumenfly;

namespace {

class PreviewPopoverWidgetTest : public testing::Test, protected test::PreviewWorld {
protected:
    std::unique_ptr<PreviewPopoverWidget> makeWidget(RowItem item)
    {
        return std::make_unique<PreviewPopoverWidget>(std::move(item), previews, lookup(), localization);
    }

    // Searches at any depth and includes hidden labels. A label that shows a pixmap has no text
    // and is left out.
    static QStringList labelTexts(const QWidget& widget)
    {
        QStringList texts;
        for (const auto* label : widget.findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts.append(label->text());
        return texts;
    }

    Localization localization;
};

} // namespace

TEST_F(PreviewPopoverWidgetTest, ShowsTheFileListWithItsLabelAndMoreLine)
{
    QStringList paths;
    // Of the eight names, photo-0 to photo-5 are listed and the remaining two are counted in the
    // further line. The checks below look at both sides of that limit.
    for (int index = 0; index < 8; ++index)
        paths.append(QStringLiteral("/srv/share/photo-%1.jpg").arg(index));
    auto widget = makeWidget(clipboardItem(ClipboardEntry::Kind::files, paths));
    widget->show();
    executor.runUntilIdle();

    EXPECT_EQ(widget->objectName(), QStringLiteral("preview"));
    const QStringList texts = labelTexts(*widget);
    EXPECT_TRUE(texts.contains(localization.localizedString(QStringLiteral("Files"))));
    EXPECT_TRUE(texts.contains(QStringLiteral("photo-5.jpg")));
    EXPECT_FALSE(texts.contains(QStringLiteral("photo-6.jpg")));
    EXPECT_TRUE(texts.contains(localization.localizedString(QStringLiteral("+%lld more"), 2)));
}

TEST_F(PreviewPopoverWidgetTest, ClipboardTextIsWholeSelectableAndScrolls)
{
    // 17 characters repeated 2000 times make 34000, far more than the view can show at once, so
    // the text must be kept whole and scrolled.
    const QString text = QStringLiteral("copied paragraph ").repeated(2000);
    auto widget = makeWidget(clipboardItem(ClipboardEntry::Kind::text, text));
    widget->show();
    executor.runUntilIdle();

    const auto views = widget->findChildren<QPlainTextEdit*>();
    ASSERT_EQ(views.size(), 1);
    const QPlainTextEdit* view = views.front();
    EXPECT_EQ(view->toPlainText(), text);
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(view->size(), QSize(320, 220));
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(PreviewPopoverWidgetTest, HangsBelowTheTileAndReportsItsClosing)
{
    QWidget tile;
    tile.setGeometry(200, 300, 80, 60);
    tile.show();
    // Bytes that do not decode lead to the block with the item's title, whose fixed size makes the
    // geometry below predictable.
    auto widget = makeWidget(clipboardItem(ClipboardEntry::Kind::image, QByteArray("not a png")));
    int closings = 0;
    widget->onClose = [&closings] { ++closings; };

    widget->showBelow(&tile);
    executor.runUntilIdle();
    ASSERT_TRUE(widget->isVisible());
    // Taken from the tile as it was really placed. At the requested geometry this is (240, 360);
    // the popover is 264 wide, so its left edge belongs at 240 - 132 = 108.
    const QPoint tileBottom = tile.mapToGlobal(QPoint(tile.width() / 2, tile.height()));
    EXPECT_EQ(widget->geometry().top(), tileBottom.y());
    EXPECT_EQ(widget->geometry().left() + widget->width() / 2, tileBottom.x());
    // The width is 240 + 24 = 264 and the height 140 + 24 = 164 plus the arrow, which adds to the
    // height alone.
    EXPECT_EQ(widget->size(), QSize(240 + 2 * 12, 140 + 2 * 12 + PreviewPopoverWidget::arrowHeight));
    EXPECT_TRUE(labelTexts(*widget).contains(widget->controller().item().title));

    widget->hide();
    EXPECT_EQ(closings, 1);
}

// The panel keeps its keys and pointer while a preview shows; a press elsewhere closes it and still
// reaches what it was aimed at.
TEST_F(PreviewPopoverWidgetTest, LeavesTheKeyboardAndPointerToThePanel)
{
    // Counts the presses that arrive, to show that the one closing the popover is not swallowed on
    // its way.
    struct PressCounter : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    } panel;
    panel.setGeometry(100, 100, 400, 300);
    panel.show();
    // The panel is made active first, so that a popover taking the activation could be noticed.
    panel.activateWindow();
    auto widget = makeWidget(clipboardItem(ClipboardEntry::Kind::image, QByteArray("not a png")));
    int closings = 0;
    widget->onClose = [&closings] { ++closings; };
    widget->showBelow(&panel);
    executor.runUntilIdle();
    ASSERT_TRUE(widget->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a popup would take every key and click";
    EXPECT_FALSE(widget->isActiveWindow());

    // A press on the popover itself keeps it.
    const QPoint inside = widget->mapToGlobal(widget->rect().center());
    QMouseEvent pressInside(QEvent::MouseButtonPress, widget->rect().center(), inside, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers before it returns, so the result can be checked without running the
    // executor.
    QApplication::sendEvent(widget.get(), &pressInside);
    EXPECT_TRUE(widget->isVisible());

    // Near the panel's top left corner, away from the popover hanging at its bottom edge.
    const QPoint elsewhere = panel.mapToGlobal(QPoint(10, 10));
    QMouseEvent pressElsewhere(QEvent::MouseButtonPress, QPointF(10, 10), elsewhere, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&panel, &pressElsewhere);
    EXPECT_FALSE(widget->isVisible());
    EXPECT_EQ(closings, 1);
    EXPECT_EQ(panel.presses, 1);
}

TEST_F(PreviewPopoverWidgetTest, TheProgressIndicatorGivesWayToThePicture)
{
    RowItem item;
    item.id = QStringLiteral("doc-/tmp/Plan.pdf");
    item.title = QStringLiteral("Plan.pdf");
    item.preview = PreviewSource::file(QUrl::fromLocalFile(QStringLiteral("/tmp/Plan.pdf")));
    auto widget = makeWidget(item);
    widget->show();
    // Checked before the executor runs: showing the widget is enough to start the load and put up
    // the indicator. It also means a request is waiting, without which the answer below would
    // report a failure.
    EXPECT_EQ(widget->findChildren<QProgressBar*>().size(), 1);

    QImage thumbnail(QSize(400, 200), QImage::Format_RGB32);
    thumbnail.fill(Qt::darkGreen);
    thumbnailer.answer(QUrl::fromLocalFile(QStringLiteral("/tmp/Plan.pdf")), thumbnail);
    executor.runUntilIdle();
    // The search finds hidden children too, so the indicator must be gone from the widget and not
    // just out of sight.
    EXPECT_TRUE(widget->findChildren<QProgressBar*>().isEmpty());
    bool hasPicture = false;
    // The 400 x 200 thumbnail is drawn at half its pixels, hence a label of 200 x 100.
    for (const auto* label : widget->findChildren<QLabel*>())
        hasPicture = hasPicture || (!label->pixmap().isNull() && label->size() == QSize(200, 100));
    EXPECT_TRUE(hasPicture);
    EXPECT_TRUE(widget->findChildren<QLabel*>().size() >= 3);
}

// The one-pixel outline lies inside the popover on every side: centred on the edge, the right and
// bottom halves fell outside the window and only the left and top edges showed.
TEST_F(PreviewPopoverWidgetTest, TheOutlineShowsOnEverySide)
{
    auto widget = makeWidget(clipboardItem(ClipboardEntry::Kind::text, QStringLiteral("short")));
    widget->show();
    executor.runUntilIdle();
    const QImage picture = widget->grab().toImage();
    // The samples below use widget coordinates as pixel positions, which holds only at a ratio of
    // 1.
    ASSERT_EQ(picture.devicePixelRatio(), 1.0);
    const QColor fill = widget->palette().color(QPalette::Window);
    // A quarter of the way across, to keep clear of the centre, where the popover hangs from its
    // tile.
    const int middleX = picture.width() / 4;
    // Halfway down the body, which begins below the arrow: the mean of its top and bottom.
    const int middleY = (PreviewPopoverWidget::arrowHeight + picture.height()) / 2;
    const QColor left = picture.pixelColor(0, middleY);
    // Without this, an outline missing on all sides would pass, since four samples of plain fill
    // also match each other.
    ASSERT_GT(std::abs(left.lightness() - fill.lightness()), 20) << "the left edge shows the outline";
    struct Edge {
        const char* name;
        QPoint pixel;
    };
    const Edge edges[] = {
        {"top", {middleX, PreviewPopoverWidget::arrowHeight}},
        {"right", {picture.width() - 1, middleY}},
        {"bottom", {middleX, picture.height() - 1}},
    };
    for (const Edge& edge : edges) {
        SCOPED_TRACE(edge.name);
        const QColor pixel = picture.pixelColor(edge.pixel);
        // Sums the differences of the three channels, so a shift of 2 in each still passes.
        EXPECT_LE(std::abs(pixel.red() - left.red()) + std::abs(pixel.green() - left.green()) + std::abs(pixel.blue() - left.blue()), 6);
    }
}
