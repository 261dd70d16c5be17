/*
 * Lays tile widgets out in a row, makes missing ones as they scroll into view and turns pointer
 * events into callbacks with tile indexes. setTiles() goes through relayout() to fill `places`,
 * one rectangle per tile made or not, which makeTiles() and tileRect() read, so it has to match
 * shownTiles in number. The content widget receives the pointer and finds its tile through
 * tileAt(), while tiles that take the pointer themselves report through the event filter; both end
 * in hover(). isPlacing holds tile making back until the places are fresh.
 */
#include "rowviews/TileStrip.h"

#include "rowviews/TileImage.h"
#include "rowviews/TileView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace lumenfly {

class TileStrip::Content : public QWidget {
public:
    explicit Content(TileStrip* strip) : QWidget(strip), strip(strip) { setMouseTracking(true); }

protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPoint position = event->position().toPoint();
        strip->hover(strip->tileAt(position));
        if (strip->pressed >= 0 && (event->buttons() & Qt::LeftButton)
            && (position - strip->pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
            // Clearing the press first means one drag start per press, and the release that
            // follows is no click.
            const int index = std::exchange(strip->pressed, -1);
            if (strip->onDragStart)
                strip->onDragStart(index);
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        const QPoint position = event->position().toPoint();
        const int index = strip->tileAt(position);
        if (event->button() == Qt::LeftButton) {
            strip->pressed = index;
            strip->pressPosition = position;
        } else if (event->button() == Qt::RightButton && index >= 0 && strip->onSecondaryClick) {
            strip->onSecondaryClick(index);
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // A click needs press and release on the same tile; a press in a gap left -1 here and does
        // nothing.
        const int index = std::exchange(strip->pressed, -1);
        if (index >= 0 && index == strip->tileAt(event->position().toPoint()) && strip->onClick)
            strip->onClick(index);
    }

    void leaveEvent(QEvent*) override { strip->hover(-1); }

private:
    TileStrip* strip;
};

// A child of the content and as large as the content itself, so it scrolls with the tiles and
// paintOver draws in the coordinates tileRect() returns.
class TileStrip::Overlay : public QWidget {
public:
    explicit Overlay(TileStrip* strip, QWidget* parent) : QWidget(parent), strip(strip)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!strip->paintOver)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        strip->paintOver(painter);
    }

private:
    TileStrip* strip;
};

TileStrip::TileStrip(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(false);
    viewport()->setAutoFillBackground(false);
    contentWidget = new Content(this);
    overlay = new Overlay(this, contentWidget);
    setWidget(contentWidget);
    // After setWidget(), which turns the background fill on.
    contentWidget->setAutoFillBackground(false);
    animation = new QPropertyAnimation(horizontalScrollBar(), "value", this);
    animation->setDuration(scrollMilliseconds);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!isPlacing)
            makeTilesInView();
    });
}

QWidget* TileStrip::content() const
{
    return contentWidget;
}

// Null entries hold a gap of the slot's size until makeTiles() fills them. Tiles left out of the
// new row are neither hidden nor deleted here.
void TileStrip::setTiles(std::vector<TileView*> tiles, QWidget* emptyHint, bool fromStart)
{
    isPlacing = true;
    // The tile under the pointer stays hovered when it stays in the row, so a refresh neither
    // repeats its hover nor loses its leave.
    TileView* hoveredTile = hovered >= 0 && std::size_t(hovered) < shownTiles.size() ? shownTiles[std::size_t(hovered)] : nullptr;
    shownTiles = std::move(tiles);
    const auto kept = std::ranges::find(shownTiles, hoveredTile);
    // The null test matters: with no tile hovered, the search would stop at the first tile not
    // made yet.
    hovered = hoveredTile && kept != shownTiles.end() ? int(kept - shownTiles.begin()) : -1;
    pressed = -1;
    if (hint && hint != emptyHint)
        hint->hide();
    hint = emptyHint;
    for (TileView* tile : shownTiles) {
        if (!tile)
            continue;
        adopt(tile);
        tile->show();
    }
    if (fromStart) {
        animation->stop();
        horizontalScrollBar()->setValue(0);
    }
    relayout();
    isPlacing = false;
    makeTilesInView();
}

void TileStrip::setTileMaker(QSize slot, std::function<TileView*(int index)> make)
{
    slotSize = slot;
    makeTile = std::move(make);
}

void TileStrip::makeAllTiles()
{
    makeTiles(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

void TileStrip::makeTilesInView()
{
    const int left = horizontalScrollBar()->value();
    makeTiles(left, left + viewport()->width());
    // A scroll under way also gets the tiles at its end, ready before it arrives.
    if (animation->state() == QAbstractAnimation::Running) {
        const int target = animation->endValue().toInt();
        makeTiles(target, target + viewport()->width());
    }
}

// Works from the places and does nothing while they differ from the tiles in number.
// QRect::right() is the last pixel inside, so a slot at 2, 120 wide, ends at 121: it is made with
// `left` at 121 and passed over at 122. A maker that returns null is asked again the next time.
void TileStrip::makeTiles(int left, int right)
{
    if (!makeTile || places.size() != shownTiles.size())
        return;
    for (std::size_t index = 0; index < shownTiles.size(); ++index) {
        const QRect& slot = places[index];
        if (shownTiles[index] || slot.right() < left || slot.left() >= right)
            continue;
        TileView* tile = makeTile(int(index));
        if (!tile)
            continue;
        shownTiles[index] = tile;
        adopt(tile);
        tile->setGeometry(QRect(slot.topLeft(), tile->sizeHint()));
        // Later tiles lie over earlier ones, and the outlines over them all.
        const auto later = std::find_if(shownTiles.begin() + std::ptrdiff_t(index) + 1, shownTiles.end(), [](TileView* each) { return each; });
        tile->stackUnder(later != shownTiles.end() ? static_cast<QWidget*>(*later) : overlay);
        tile->show();
    }
}

void TileStrip::setInsets(int horizontal, int vertical)
{
    horizontalInset = horizontal;
    verticalInset = vertical;
    relayout();
}

// Measures first, then places. Widgets overlap, since each is 10 larger than its tile on every
// side: two widgets 120 wide with inset 12 and spacing 4 hold tiles of 100 and make a row of 12 +
// 100 + 4 + 100 + 12 = 228, with the widgets at x 2 and 106.
void TileStrip::relayout()
{
    const bool wasPlacing = std::exchange(isPlacing, true);
    const auto widgetSize = [this](std::size_t index) { return shownTiles[index] ? shownTiles[index]->sizeHint() : slotSize; };
    int width = horizontalInset;
    int height = 0;
    for (std::size_t index = 0; index < shownTiles.size(); ++index) {
        const QSize tile = widgetSize(index) - QSize(2 * TileImage::overhang, 2 * TileImage::overhang);
        width += tile.width() + (index > 0 ? tileSpacing : 0);
        height = std::max(height, tile.height());
    }
    const bool showsHint = shownTiles.empty() && hint;
    if (showsHint) {
        const QSize hintSize = hint->sizeHint().expandedTo(hint->minimumSize()).boundedTo(hint->maximumSize());
        width += hintSize.width();
        height = hintSize.height();
    }
    width += horizontalInset;
    height += 2 * verticalInset;

    int x = horizontalInset;
    places.clear();
    for (std::size_t index = 0; index < shownTiles.size(); ++index) {
        const QSize size = widgetSize(index);
        const int tileHeight = size.height() - 2 * TileImage::overhang;
        // Centres shorter tiles on the tallest: with a tallest of 80, inset 6 and a tile of 60,
        // height is 92 and top is 6 + 20 / 2 = 16.
        const int top = verticalInset + (height - 2 * verticalInset - tileHeight) / 2;
        places.emplace_back(QPoint(x - TileImage::overhang, top - TileImage::overhang), size);
        if (shownTiles[index])
            shownTiles[index]->setGeometry(places.back());
        x += size.width() - 2 * TileImage::overhang + tileSpacing;
    }
    if (hint) {
        hint->setVisible(showsHint);
        if (showsHint) {
            hint->setParent(contentWidget);
            hint->setGeometry(QRect(QPoint(horizontalInset, verticalInset),
                hint->sizeHint().expandedTo(hint->minimumSize()).boundedTo(hint->maximumSize())));
            // Changing the parent hides a widget, so it is shown after that.
            hint->show();
        }
    }
    contentWidget->resize(std::max(width, viewport()->width()), height);
    overlay->setGeometry(contentWidget->rect());
    overlay->raise();
    setFixedHeight(height);
    // The panel lays itself out again for a strip of another size only.
    if (const QSize hint = sizeHint(); hint != reportedHint) {
        reportedHint = hint;
        updateGeometry();
    }
    // Inside setTiles(), or in a relayout() called by the resize that setFixedHeight() can cause,
    // the flag stays set and the outer call makes the tiles.
    isPlacing = wasPlacing;
    if (!isPlacing)
        makeTilesInView();
    if (onRelayout)
        onRelayout();
}

// Null for an index outside the row or not placed yet, which scrollToCentre() relies on.
QRect TileStrip::tileRect(int index) const
{
    if (index < 0 || std::size_t(index) >= shownTiles.size() || std::size_t(index) >= places.size())
        return {};
    const TileView* tile = shownTiles[std::size_t(index)];
    return (tile ? tile->geometry() : places[std::size_t(index)]).marginsRemoved(
        QMargins(TileImage::overhang, TileImage::overhang, TileImage::overhang, TileImage::overhang));
}

int TileStrip::tileAt(QPoint contentPosition) const
{
    for (std::size_t index = 0; index < shownTiles.size(); ++index) {
        if (tileRect(int(index)).contains(contentPosition))
            return int(index);
    }
    return -1;
}

void TileStrip::scrollToCentre(int index, bool animated)
{
    const QRect tile = tileRect(index);
    if (tile.isNull())
        return;
    QScrollBar* bar = horizontalScrollBar();
    // Clamped to the bar's range: a tile centred at 400 in a viewport 300 wide asks for 250, but
    // gets 200 when the bar ends there.
    const int target = std::clamp(tile.center().x() - viewport()->width() / 2, bar->minimum(), bar->maximum());
    animation->stop();
    if (!animated || !isVisible()) {
        bar->setValue(target);
        return;
    }
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->start();
    // Only after start(), since the target is looked at only while the animation runs.
    makeTilesInView();
}

QSize TileStrip::sizeHint() const
{
    return QSize(contentWidget->width(), contentWidget->height());
}

// No minimum width, so a layout can make the strip narrower than its tiles and leave the rest to
// scrolling.
QSize TileStrip::minimumSizeHint() const
{
    return QSize(0, contentWidget->height());
}

void TileStrip::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // A short row still fills the visible width, so drops anywhere on it land.
    relayout();
}

// Runs again for tiles kept across setTiles(); installing the same filter twice does not double
// it.
void TileStrip::adopt(TileView* tile)
{
    if (tile->parentWidget() != contentWidget)
        tile->setParent(contentWidget);
    // The content never sees the pointer over such a tile's page.
    if (!tile->testAttribute(Qt::WA_TransparentForMouseEvents))
        tile->installEventFilter(this);
}

bool TileStrip::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Enter) {
        const auto found = std::ranges::find(shownTiles, watched);
        if (found != shownTiles.end())
            hover(int(found - shownTiles.begin()));
    }
    return QScrollArea::eventFilter(watched, event);
}

// The new index is stored before the callbacks, and the leave goes out before the enter: moving
// from tile 2 to 3 gives (2, false), then (3, true). Repeats on the same tile are dropped.
void TileStrip::hover(int index)
{
    if (index == hovered)
        return;
    const int left = std::exchange(hovered, index);
    if (left >= 0 && onHover)
        onHover(left, false);
    if (index >= 0 && onHover)
        onHover(index, true);
}

} // namespace lumenfly
