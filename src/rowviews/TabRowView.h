#pragma once

#include "model/RowProvider.h"
#include "model/RowTint.h"
#include "model/TabRowType.h"
#include "model/TileSize.h"
#include "rowviews/PreviewPopover.h"
#include "rowviews/RowItemView.h"
#include "rowviews/TabRowController.h"
#include "rowviews/TileLoaders.h"
#include "runtime/Localization.h"
#include "runtime/TaskGroup.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFileDialog;
class QLabel;

namespace lumenfly {

class FileDropTarget;
class FolderTileDropTarget;
class PreviewPopoverWidget;
class PreviewService;
class TabRowHeader;
class TileStrip;
class TileView;
class WidgetHost;
class WidgetHosts;

// One row of the open panel on screen: its header over a strip of its provider's tiles. It draws
// and forwards the pointer; what a hover, a click, a drop or Space means is its controller's
// to decide. Tiles are kept by item id, so a refresh that keeps ids keeps the widgets, their
// pictures and the popover on them.
class TabRowView : public QWidget {
    Q_OBJECT

public:
    // What the panel gives a row.
    struct Inputs {
        std::shared_ptr<RowProvider> provider;
        int rowIndex = 0;
        // The user's name for the row; shown instead of the kind's name when not empty.
        std::optional<QString> nameOverride;
        TileSize tileSize = TileSize::medium;
        RowTint tint = RowTint::none;
        qreal panelTileScale = 1.0;
        // The chrome scale s.
        qreal chrome = 1.0;
        bool isPanelFloating = false;
        TabRowController::Panel panel;
        std::function<void(TabRowType)> onChangeType;
        std::function<void(TileSize)> onChangeTileSize;
        std::function<void(RowTint)> onChangeTint;
        std::function<void()> onApplyTintToAll;
        std::function<void()> onDelete;
        std::function<void(QPointF location, qreal translationY)> onReorderChanged;
        std::function<void()> onReorderEnded;
        // Without one no popover opens.
        PreviewService* previewService = nullptr;
        PreviewPopover::ClipboardLookup clipboardLookup;
        // Outlives the row.
        Executor* executor = nullptr;
        TileLoaders loaders;
        Localization localization;
    };

    // `isTranslucent`: the window can show what lies behind it.
    TabRowView(Inputs inputs, bool isTranslucent, QWidget* parent = nullptr);
    ~TabRowView() override;

    TabRowController& controller() { return *rowController; }
    TabRowHeader* header() const { return rowHeader; }
    TileStrip* strip() const { return tileStrip; }
    // The tiles in the order of the provider's items.
    std::vector<TileView*> tiles() const;
    TileView* tile(const QString& itemID) const;
    QLabel* emptyHint() const { return hint; }
    PreviewPopoverWidget* previewPopover() const;
    FileDropTarget* rowDropTarget() const { return rowTarget; }
    FolderTileDropTarget* folderDropTarget(const QString& itemID) const;

    // The panel moved its selection; the row reads it from the panel.
    void selectionChanged();
    // Space.
    void togglePreview();
    // The add button of a hand-picked row: an open dialog that returns at once.
    QFileDialog* chooseCustomItems();

    // How a menu pops up at the pointer; tests may watch it.
    std::function<void(const Menu& menu)> popUpMenu;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Surface;

    void rebuildStrip();
    void updateTiles();
    RowItemView viewOf(const RowItem& item, bool isSelected) const;
    TileView* makeTile(RowItemView view, const std::shared_ptr<WidgetHost>& host);
    const RowItem* itemAt(int index) const;
    void tileClicked(int index);
    void tileMenuRequested(int index);
    void dragTile(int index);
    void showPreview(const std::optional<QString>& itemID);
    void placeDropTargets();
    void paintDropMarks(QPainter& painter);
    QRectF surfaceRect() const;

    Inputs inputs;
    bool isTranslucent;
    std::unique_ptr<TabRowController> rowController;
    // The provider's hosts when its row shows widgets.
    WidgetHosts* widgetHosts = nullptr;
    TabRowHeader* rowHeader = nullptr;
    TileStrip* tileStrip = nullptr;
    Surface* surface = nullptr;
    QLabel* hint = nullptr;
    FileDropTarget* rowTarget = nullptr;
    QHash<QString, TileView*> tilesByID;
    QHash<QString, FolderTileDropTarget*> folderTargets;
    std::optional<QString> shownSelection;
    QPointer<PreviewPopoverWidget> popover;
    Subscription itemsSubscription;
    Subscription contentSubscription;
    Subscription hostsSubscription;
    // Last: the drops' tasks end before what they touch.
    TaskGroup tasks;
};

} // namespace lumenfly
