#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <vector>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace lumenfly {

class OverlayController;
class TabRowView;

// The active tab's rows, one under the other. It lays them out itself so that a dragged row can
// follow the pointer while the others, and the frames the panel finds drop targets in, stay put;
// it draws the drop and new-row outlines over the rows and slides them in on a tab switch.
class RowsList : public QWidget {
public:
    // `rowInsets`: what of each row lies outside its card (a floating row's shadow); the spacing is
    // kept between the cards, and the cards are what drops are aimed at.
    RowsList(OverlayController& controller, int spacing, QMargins rowInsets, QWidget* coordinateSpace, QWidget* parent = nullptr);
    ~RowsList() override;

    // Takes the rows, in order; the old ones go once the event that replaced them has ended.
    void setRows(std::vector<TabRowView*> rows);
    const std::vector<TabRowView*>& rows() const { return rowViews; }

    // The controller's drag, outline and slide state changed.
    void dragChanged();
    void highlightChanged();
    void appearanceChanged();
    // Tells the controller where the rows stand now; the list calls it whenever it places them, and
    // whoever scrolls it calls it after the list moved.
    void reportFrames();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    class Outlines;

    void placeRows();
    // From the top of one row to the top of the next.
    int advance(int rowHeight) const;
    void setOpacity(double opacity);

    OverlayController& controller;
    int spacing;
    QMargins rowInsets;
    QPointer<QWidget> coordinateSpace;
    std::vector<TabRowView*> rowViews;
    Outlines* outlines = nullptr;
    QGraphicsOpacityEffect* fade = nullptr;
    QVariantAnimation* slide = nullptr;
    QVariantAnimation* highlightFade = nullptr;
    qreal offset = 0;
    double opacity = 1;
    // The outline keeps its row while it fades out.
    QUuid highlightedRow;
    double highlightOpacity = 0;
};

} // namespace lumenfly
