/*
 * Holds the interaction state of one row: which preview is open or pending, which tile a drag is
 * over, and whether a selection came from the pointer. Hovers and selection changes both lead to
 * `schedulePreview`, which waits and then calls `setPreview`, the one place that changes the open
 * preview and reports it. At most one wait is pending, held in `previewSource`. Callbacks to the
 * panel may destroy this object, so code that runs after them has to check first. The remaining
 * methods answer questions about the row from its provider's type or id.
 */
#include "rowviews/TabRowController.h"

#include "providers/files/CustomItemsProvider.h"
#include "providers/files/FolderProvider.h"
#include "providers/windows/AppWindowsProvider.h"
#include "runtime/Awaitables.h"

#include <QFileInfo>

#include <cmath>

namespace lumenfly {

TabRowController::TabRowController(std::shared_ptr<RowProvider> provider, int rowIndex, Panel panel, Executor& executor)
    : rowProvider(std::move(provider))
    , index(rowIndex)
    , panel(std::move(panel))
    , executor(executor)
{
}

TabRowController::~TabRowController()
{
    // The pending preview's wait ends now rather than at its time.
    cancelPreviewDelay();
}

// Gives null for no id and for an id this row does not hold. Callers use the pointer within their
// own call and keep only the id.
const RowItem* TabRowController::itemWithID(const std::optional<QString>& itemID) const
{
    if (!itemID)
        return nullptr;
    for (const RowItem& item : rowProvider->items()) {
        if (item.id == *itemID)
            return &item;
    }
    return nullptr;
}

// An item with a context menu is not activated: the menu is returned for the caller to show.
// Nothing returned means the click has been dealt with.
std::optional<Menu> TabRowController::tileClicked(const RowItem& item)
{
    if (auto menu = rowProvider->contextMenu(item))
        return menu;
    // From a copy: activating may rebuild the rows, this one with them.
    if (const auto activate = panel.onActivate)
        activate(RowItem(item));
    return std::nullopt;
}

void TabRowController::handleHover(const RowItem& item, bool isInside)
{
    // Leaving ends the pending wait whichever tile it was for, but closes an open preview only
    // when it is this tile's.
    if (!isInside) {
        if (previewID == item.id) {
            cancelPreviewDelay();
            setPreview(std::nullopt);
        } else {
            cancelPreviewDelay();
        }
        return;
    }
    // A pointer resting where it was at the last keyboard move leaves the keyboard's choice alone.
    if (const auto anchor = panel.keyboardSelectionMouseAnchor ? panel.keyboardSelectionMouseAnchor() : std::nullopt) {
        // The straight-line distance counts: from an anchor at (100, 100) to a pointer at (103,
        // 104) it is 5. Once the threshold is reached the anchor is cleared, so later hovers are
        // no longer held back by it.
        const QPointF moved = (panel.mouseLocation ? panel.mouseLocation() : QPointF()) - *anchor;
        if (std::hypot(moved.x(), moved.y()) < hoverThreshold)
            return;
        if (panel.clearKeyboardSelectionMouseAnchor)
            panel.clearKeyboardSelectionMouseAnchor();
    }
    // The mark is set only when the selection is about to change. Otherwise no change would follow
    // to use it up, and it could later suppress the scroll of a keyboard move to the same item.
    const auto selected = panel.selectedItemID ? panel.selectedItemID() : std::nullopt;
    if (selected != item.id)
        hoverSelectedID = item.id;
    // Moving the selection may rebuild the rows; this row goes on only while it stands.
    const RowItem hovered = item;
    // The weak pointer expires with the controller, so it can be tested after `select` without
    // touching a member. The item and the callback are copied for the same reason.
    const std::weak_ptr<bool> alive = isAlive;
    if (const auto select = panel.select)
        select(hovered.id);
    if (alive.expired())
        return;
    // Also reached when the item was already selected, so entering a tile starts its wait afresh.
    schedulePreview(hovered);
}

void TabRowController::selectionChanged(const std::optional<QString>& selectedItemID)
{
    // A hover never scrolls; a keyboard move brings the tile to the middle.
    const bool cameFromHover = selectedItemID && selectedItemID == hoverSelectedID;
    // The mark serves one change. A hover on "a" selects it without scrolling; a keyboard move to
    // "b" then finds no mark and scrolls.
    hoverSelectedID.reset();
    if (selectedItemID && !cameFromHover && onScrollTo)
        onScrollTo(*selectedItemID);

    if (const RowItem* item = itemWithID(selectedItemID)) {
        schedulePreview(*item);
        return;
    }
    // Reached when nothing is selected or the selected item is not in this row, so its preview
    // does not stay open beside another row's selection.
    cancelPreviewDelay();
    setPreview(std::nullopt);
}

void TabRowController::schedulePreview(const RowItem& item)
{
    // The old wait and the old preview end even if the new item has no preview or previews are
    // switched off.
    cancelPreviewDelay();
    setPreview(std::nullopt);
    if (!(panel.showPreviews && panel.showPreviews()) || !item.preview)
        return;
    // Shared by the controller and the task: the controller can cancel the wait, and the task can
    // still read its own source after `previewSource` has moved on.
    auto source = std::make_shared<CancellationSource>();
    previewSource = source;
    // Only the id crosses the wait, as the item may be gone by the time it ends.
    const QString itemID = item.id;
    tasks.start([this, source, itemID](CancellationToken rowGone) -> QCoro::Task<> {
        auto pause = sleepFor(executor, previewDelay, source->token());
        co_await pause;
        // Both are tested before any member is touched. A wait replaced by a newer one stops here
        // and so does not reset the newer `previewSource`.
        if (rowGone.isCancelled() || source->isCancelled())
            co_return;
        previewSource.reset();
        setPreview(itemID);
    });
}

void TabRowController::togglePreview()
{
    const auto selected = panel.selectedItemID ? panel.selectedItemID() : std::nullopt;
    const RowItem* item = itemWithID(selected);
    if (!item)
        return;
    // Ends a pending wait so it cannot reopen what is closed here. If the preview was still
    // waiting, it opens at once below.
    cancelPreviewDelay();
    // A file goes to Quick Look, which the panel opens.
    if (item->preview && item->preview->asFile()) {
        setPreview(std::nullopt);
        return;
    }
    if (previewID == item->id)
        setPreview(std::nullopt);
    else if (item->preview)
        setPreview(item->id);
}

void TabRowController::previewDismissed(const QString& itemID)
{
    // A dismissal that arrives after another item's preview has opened is ignored.
    if (previewID == itemID)
        setPreview(std::nullopt);
}

void TabRowController::viewDisappeared()
{
    cancelPreviewDelay();
    setPreview(std::nullopt);
}

void TabRowController::cancelPreviewDelay()
{
    if (previewSource)
        previewSource->cancel();
    previewSource.reset();
}

void TabRowController::setPreview(std::optional<QString> itemID)
{
    // Repeated requests for the same state are not reported, so callers may close a preview
    // without checking that one is open.
    if (previewID == itemID)
        return;
    // Stored before the callback, so a call back into the controller sees the new state.
    previewID = std::move(itemID);
    if (onPreviewChanged)
        onPreviewChanged(previewID);
}

void TabRowController::rowDropTargeted(bool isTargeted)
{
    dropTargeted = isTargeted;
}

void TabRowController::folderTileTargeted(const QString& itemID, std::optional<FolderDrop::Operation> operation)
{
    // When a drag moves from A to B, B's entry may come before A's exit. The entry stores B, and
    // the exit then names A, which no longer matches, so B stays the target.
    if (operation) {
        dropTileID = itemID;
        dropOperation = operation;
        return;
    }
    // A tile the drag already left must not clear the one now under it.
    if (dropTileID == itemID) {
        dropTileID.reset();
        dropOperation.reset();
    }
}

bool TabRowController::hasFolderDropTarget(const RowItem& item)
{
    return item.userData && item.userData->startsWith(QStringLiteral("file://"));
}

QString TabRowController::emptyHintKey() const
{
    // Refused access comes first, so such a folder is not described as merely empty. The cast
    // gives null for any other provider.
    if (const auto* folder = dynamic_cast<const FolderProvider*>(rowProvider.get()); folder && folder->accessDenied())
        return QStringLiteral("folder.noAccess");
    if (rowProvider->id() == TabRowType::launcher)
        return QStringLiteral("launcher.empty");
    return QStringLiteral("emptyRow.placeholder");
}

TabRowController::TileStyle TabRowController::tileStyle() const
{
    switch (rowProvider->id()) {
    case TabRowType::windows:
        return TileStyle::window;
    case TabRowType::clipboard:
        return TileStyle::clipboard;
    default:
        return TileStyle::icon;
    }
}

std::optional<WindowInfo> TabRowController::windowInfo(const RowItem& item) const
{
    if (const auto* windows = dynamic_cast<const AppWindowsProvider*>(rowProvider.get()))
        return windows->windowInfoForItemID(item.id);
    return std::nullopt;
}

std::optional<QUuid> TabRowController::clipboardEntryID(const RowItem& item) const
{
    if (rowProvider->id() != TabRowType::clipboard || !item.userData)
        return std::nullopt;
    // Malformed text parses to a null id, which the next test turns into no value.
    const QUuid id = QUuid::fromString(*item.userData);
    if (id.isNull())
        return std::nullopt;
    return id;
}

bool TabRowController::loadsFileThumbnail() const
{
    return rowProvider->id() == TabRowType::recentItems;
}

std::unique_ptr<QMimeData> TabRowController::dragData(const RowItem& item)
{
    // Never null: an item without a local file gives an empty object. The caller owns the result.
    auto data = std::make_unique<QMimeData>();
    const auto* file = item.preview ? item.preview->asFile() : nullptr;
    if (file && file->url.isLocalFile())
        data->setUrls({file->url});
    return data;
}

bool TabRowController::offersAddingItems() const
{
    return dynamic_cast<const CustomItemsProvider*>(rowProvider.get()) != nullptr;
}

void TabRowController::addChosenItems(const QList<QUrl>& urls)
{
    // Does nothing for another kind of provider or an empty list, so a cancelled choice needs no
    // test by the caller.
    if (auto* custom = dynamic_cast<CustomItemsProvider*>(rowProvider.get()); custom && !urls.isEmpty())
        custom->addItems(urls);
}

} // namespace lumenfly
