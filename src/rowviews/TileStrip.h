#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QScrollArea>

#include <functional>
#include <vector>

class QPainter;
class QPropertyAnimation;

namespace lumenfly {

class TileView;

// The horizontally scrolling strip of a row: tiles side by side, 4 points apart, from the left
// edge. The tile widgets take no input, so the strip finds the tile under the pointer itself; a
// tile's widget reaches past its tile for the lifted selected look, and overlapping neighbours
// would otherwise take each other's pointer. A tile that does take the pointer (a widget's live
// page) is hovered when the pointer enters it.
class TileStrip : public QScrollArea {
public:
    static constexpr int tileSpacing = 4;
    static constexpr int scrollMilliseconds = 150;

    explicit TileStrip(QWidget* parent = nullptr);

    // The strip's content: tiles are children of it.
    QWidget* content() const;

    // Tiles in order; `emptyHint` is shown instead when there are none. Lays them out. A null
    // tile is one not made yet (see setTileMaker). `fromStart`: scrolled back to the first tile.
    void setTiles(std::vector<TileView*> tiles, QWidget* emptyHint = nullptr, bool fromStart = false);
    // Null where a tile is not made yet.
    const std::vector<TileView*>& tiles() const { return shownTiles; }
    // A null tile takes `slot`, a tile widget's size, and is made by `make` once it comes into
    // view, or into the view a scroll is heading for.
    void setTileMaker(QSize slot, std::function<TileView*(int index)> make);
    // Makes every tile not made yet.
    void makeAllTiles();
    // The tiles' insets around them: left and right, top and bottom.
    void setInsets(int horizontal, int vertical);
    // Places the tiles again after one changed size.
    void relayout();

    // The tile proper, without the widget's overhang, in the content's coordinates.
    QRect tileRect(int index) const;
    // The tile under a point of the content; -1 for none.
    int tileAt(QPoint contentPosition) const;

    // Brings the tile to the middle of the visible part, as far as the strip lets it.
    void scrollToCentre(int index, bool animated);
    QPropertyAnimation* scrollAnimation() const { return animation; }

    // Pointer callbacks, with the tile index.
    std::function<void(int index, bool isInside)> onHover;
    std::function<void(int index)> onClick;
    std::function<void(int index)> onSecondaryClick;
    // The pointer moved the drag distance with the primary button held on the tile.
    std::function<void(int index)> onDragStart;
    // Drawn over the tiles: outlines and badges.
    std::function<void(QPainter& painter)> paintOver;
    // After the tiles were placed: what lies behind them follows.
    std::function<void()> onRelayout;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Content;
    class Overlay;

    void hover(int index);
    void adopt(TileView* tile);
    // Makes the tiles not made yet that lie, whole or in part, between these content x-coordinates.
    void makeTiles(int left, int right);
    void makeTilesInView();

    Content* contentWidget = nullptr;
    Overlay* overlay = nullptr;
    std::vector<TileView*> shownTiles;
    // Each tile widget's place in the content, made or not.
    std::vector<QRect> places;
    QSize slotSize;
    std::function<TileView*(int index)> makeTile;
    // The tiles are being placed: a scroll meanwhile makes nothing from stale places.
    bool isPlacing = false;
    QSize reportedHint;
    QPointer<QWidget> hint;
    int horizontalInset = 12;
    int verticalInset = 6;
    int hovered = -1;
    int pressed = -1;
    QPoint pressPosition;
    QPropertyAnimation* animation = nullptr;
};

} // namespace lumenfly
