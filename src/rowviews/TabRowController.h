#pragma once

#include "model/RowItem.h"
#include "model/RowProvider.h"
#include "providers/files/FolderDrop.h"
#include "runtime/Executor.h"
#include "runtime/TaskGroup.h"
#include "services/WindowInfo.h"

#include <QList>
#include <QMimeData>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace lumenfly {

// What one row of the open panel decides, apart from drawing: hover against keyboard selection,
// the delayed preview and its Space toggle, the tile's click, the drop indications, the empty
// hint and what each tile is given. The panel owns the selection; the row reads and moves it
// through `Panel`. Main thread only.
class TabRowController {
public:
    static constexpr Seconds previewDelay {0.5};
    // A pointer that moved less than this since the last keyboard move does not select by hovering.
    static constexpr qreal hoverThreshold = 2.0;

    enum class TileStyle { icon, window, clipboard };

    // The panel's side of the row.
    struct Panel {
        // This row's selected item id; absent while the selection is in another row.
        std::function<std::optional<QString>()> selectedItemID;
        // Moves the panel's selection to this row and item.
        std::function<void(const QString& itemID)> select;
        // Where the pointer was at the last keyboard move, until a hover clears it.
        std::function<std::optional<QPointF>()> keyboardSelectionMouseAnchor;
        std::function<void()> clearKeyboardSelectionMouseAnchor;
        std::function<QPointF()> mouseLocation;
        std::function<void(const RowItem&)> onActivate;
        std::function<bool()> showPreviews;
    };

    // `executor` outlives the controller.
    TabRowController(std::shared_ptr<RowProvider> provider, int rowIndex, Panel panel, Executor& executor);
    ~TabRowController();
    TabRowController(const TabRowController&) = delete;
    TabRowController& operator=(const TabRowController&) = delete;

    RowProvider& provider() const { return *rowProvider; }
    int rowIndex() const { return index; }

    // Told when the tile whose preview is open changes (absent: none is).
    std::function<void(const std::optional<QString>& previewItemID)> onPreviewChanged;
    // Told to bring a tile to the middle of the strip, animated.
    std::function<void(const QString& itemID)> onScrollTo;

    // The tile's click: the provider's own menu for the item, to show at the pointer; without
    // one the item is activated through the panel and nothing is returned.
    std::optional<Menu> tileClicked(const RowItem& item);
    void handleHover(const RowItem& item, bool isInside);
    // After every change of the panel's selection as this row sees it.
    void selectionChanged(const std::optional<QString>& selectedItemID);
    void schedulePreview(const RowItem& item);
    // Space.
    void togglePreview();
    // The popover was closed by the system (a click elsewhere).
    void previewDismissed(const QString& itemID);
    // The row left the screen: the tab changed, the row went, the panel closed.
    void viewDisappeared();

    std::optional<QString> previewItemID() const { return previewID; }
    bool isPreviewPending() const { return previewSource != nullptr; }

    // Drops on the row, and on its folder tiles.
    void rowDropTargeted(bool isTargeted);
    bool isDropTargeted() const { return dropTargeted; }
    void folderTileTargeted(const QString& itemID, std::optional<FolderDrop::Operation> operation);
    std::optional<QString> dropTargetTileID() const { return dropTileID; }
    std::optional<FolderDrop::Operation> dropTileOperation() const { return dropOperation; }
    bool acceptsDrops() const { return !rowProvider->acceptedDropTypes().isEmpty(); }
    // Whether the tile stands for a file, so files may be dropped into it when it is a folder.
    static bool hasFolderDropTarget(const RowItem& item);

    // The key of the one-line text of an empty row.
    QString emptyHintKey() const;
    TileStyle tileStyle() const;
    std::optional<WindowInfo> windowInfo(const RowItem& item) const;
    // The clipboard entry a clipboard tile draws, by the id in its user data.
    std::optional<QUuid> clipboardEntryID(const RowItem& item) const;
    bool loadsFileThumbnail() const;
    // What dragging the tile out carries: the file it previews, else nothing.
    static std::unique_ptr<QMimeData> dragData(const RowItem& item);
    // Whether the header offers adding hand-picked items (custom items rows only).
    bool offersAddingItems() const;
    // The files chosen to add to a custom items row.
    void addChosenItems(const QList<QUrl>& urls);

private:
    const RowItem* itemWithID(const std::optional<QString>& itemID) const;
    void cancelPreviewDelay();
    void setPreview(std::optional<QString> itemID);

    std::shared_ptr<RowProvider> rowProvider;
    int index;
    Panel panel;
    Executor& executor;

    std::optional<QString> previewID;
    std::optional<QString> hoverSelectedID;
    std::shared_ptr<CancellationSource> previewSource;
    bool dropTargeted = false;
    std::optional<QString> dropTileID;
    std::optional<FolderDrop::Operation> dropOperation;
    // Gone with the controller: callbacks into the panel may destroy it.
    std::shared_ptr<bool> isAlive = std::make_shared<bool>(true);
    // Last: ends first, so no task outlives what it touches.
    TaskGroup tasks;
};

} // namespace lumenfly
