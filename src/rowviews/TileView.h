#pragma once

#include "model/Preferences.h"
#include "model/TileSize.h"
#include "rowviews/TileImage.h"
#include "rowviews/TileLoaders.h"
#include "runtime/TaskGroup.h"

#include <QWidget>

#include <memory>

class QVariantAnimation;

namespace lumenfly {

// One tile on screen. It copies its kept picture when painted and loads the picture it shows
// itself: a window's live capture every two seconds, or a file's thumbnail. It takes no focus and
// no input; the row or the button around it does (a widget's tile, which holds a live page, is
// the one that lets the pointer through to it). The widget is larger than the tile by the
// overhang on each side so the selected look is not cut off; the tile is its contents rectangle.
class TileView : public QWidget {
public:
    // Seconds between two captures of a window.
    static constexpr double captureInterval = 2.0;

    // The pixels of the window picture a tile of that size draws on a panel of that size, on a
    // screen of that device pixel ratio: a picture kept smaller is drawn scaled up, soft.
    static QSize windowPicture(TileSize tileSize, Preferences::PanelSize panelSize, qreal devicePixelRatio);

    // The size of the widget of a tile that shows this.
    static QSize widgetSize(const RowItemView& view);

    TileView(RowItemView view, TileLoaders loaders, Localization localization = Localization(), QWidget* parent = nullptr);
    ~TileView() override;

    // Redraws only when something shown changed; another item id restarts the loading tasks.
    // `isAnimated`: a change of selection moves there over a short while rather than at once.
    void setView(RowItemView view, bool isAnimated = true);
    const RowItemView& view() const { return image.view(); }
    const std::optional<QImage>& thumbnail() const { return image.thumbnail(); }
    TileImage& tileImage() { return image; }
    // Where the selection look stands, 0 to 1; it moves for a short while after a change.
    qreal selectionAmount() const { return amount; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The selection look moved; repaints.
    virtual void selectionMoved();

private:
    void startTasks();
    void showThumbnail(QImage thumbnail);
    // Gives a view that names a theme icon the picture already read for it.
    void withKnownIcon(RowItemView& view) const;
    void loadIcon();
    void showIcon(QImage icon);
    void moveSelection(bool isSelected, bool isAnimated);

    TileImage image;
    TileLoaders loaders;
    qreal amount = 0;
    QVariantAnimation* selectionAnimation = nullptr;
    std::unique_ptr<TaskGroup> iconTasks;
    std::unique_ptr<TaskGroup> tasks;
};

} // namespace lumenfly
