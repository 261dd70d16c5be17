#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <functional>
#include <optional>

namespace lumenfly {

class RowsList;

// The rows' viewport: as tall as the rows while the panel fits its screen, and scrolling them
// vertically when they are taller than the room the panel leaves them. Its scroll bar is a thin
// capsule in the room beside it, so the rows keep their width whether or not they scroll. It never
// takes the keyboard: the panel's keys move the selection, and the selected row is brought into
// view on request.
class RowsScroller : public QScrollArea {
public:
    // `viewportHeight`: how tall the viewport may be for rows of the given height.
    // `trailingRoom`: the width beside the viewport, to its right, where the scroll bar goes.
    RowsScroller(RowsList* rows, std::function<int(int rowsHeight)> viewportHeight, int trailingRoom, QWidget* parent);
    ~RowsScroller() override;

    RowsList* rows() const { return rowsList; }
    QScrollBar* indicator() const { return bar; }

    // Scrolls as little as it takes to show the row at `index` whole, with `margin` around it
    // where there is room, and keeps it shown through the layouts that follow, until the user
    // scrolls. Nothing for a row that is not there.
    void reveal(int index, int margin);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Reveal {
        int index;
        int margin;
    };

    // Sizes the rows to the viewport's width and the height they ask for there.
    void fitRows();
    void applyReveal();
    void placeIndicator();
    void styleIndicator();

    RowsList* rowsList;
    std::function<int(int)> viewportHeight;
    int trailingRoom;
    // Beside the viewport, in its parent; it goes with the viewport.
    QPointer<QScrollBar> bar;
    std::optional<Reveal> pendingReveal;
};

} // namespace lumenfly
