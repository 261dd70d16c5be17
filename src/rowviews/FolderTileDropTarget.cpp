/*
 * Decides whether files dragged over a folder's tile can go into that folder, and starts the move
 * or copy when they are dropped. Each question about a drag goes through currentPlan, which
 * answers from the cache or starts one background planning and answers with nothing meanwhile. The
 * ready plan is then combined with the keys held at that moment, so the answer can change during a
 * drag without planning again. The cache and loadingSequence are both tied to the drag's sequence
 * number and are dropped when the tile's folder changes.
 */
#include "rowviews/FolderTileDropTarget.h"

#include <QApplication>
#include <QMimeData>

namespace lumenfly {

namespace {

std::optional<QString> folderText(const std::optional<RowItem>& item)
{
    return item ? item->userData : std::nullopt;
}

} // namespace

FolderTileDropTarget::FolderTileDropTarget(Executor& executor, QWidget* parent, std::function<ModifierFlags()> modifierFlags,
    std::function<void()> beep, DropFileOperations fileOperations)
    : FileDropTarget(parent)
    , executor(executor)
    , modifierFlags(std::move(modifierFlags))
    , beep(std::move(beep))
    , fileOperations(std::move(fileOperations))
{
    registerTypes({fileURLType});
}

void FolderTileDropTarget::systemBeep()
{
    QApplication::beep();
}

void FolderTileDropTarget::setItem(std::optional<RowItem> item)
{
    // Only the folder text counts: a refreshed item for the same folder keeps its plan. For
    // another folder, clearing loadingSequence makes a running planning discard its result and
    // lets the same drag be planned anew.
    if (folderText(tileItem) != folderText(item)) {
        cache.reset();
        loadingSequence.reset();
    }
    tileItem = std::move(item);
}

void FolderTileDropTarget::setOnTargetedOperation(OnTargetedOperation callback)
{
    onTargetedOperation = std::move(callback);
}

std::vector<QUrl> FolderTileDropTarget::fileURLs(const QMimeData* mimeData)
{
    std::vector<QUrl> urls;
    if (!mimeData || !mimeData->hasUrls())
        return urls;
    for (const QUrl& url : mimeData->urls()) {
        if (url.isLocalFile())
            urls.push_back(url);
    }
    return urls;
}

std::optional<FolderDrop::Plan> FolderTileDropTarget::currentPlan(const DragInfo& drag)
{
    // The panel's own tiles are never dropped onto its folder tiles.
    if (drag.hasSourceInThisApplication)
        return std::nullopt;
    const std::optional<QString> folder = folderText(tileItem);
    if (!folder)
        return std::nullopt;
    // The kept plan may itself be empty, meaning refused. It is returned as it is, so a refused
    // drag isn't planned again at each pointer movement.
    if (cache && cache->sequence == drag.sequenceNumber)
        return cache->plan;
    // Planning for this drag is already running. An empty loadingSequence equals no number, so an
    // idle target passes on to the start below.
    if (loadingSequence == drag.sequenceNumber)
        return std::nullopt;
    loadingSequence = drag.sequenceNumber;
    // The URLs are copied out now because the drag's data may be gone by the time the background
    // work reads them.
    FolderDrop::DraggingInfo planned {drag.sequenceNumber, drag.sourceOperationMask, fileURLs(drag.mimeData), 0};
    tasks.start([this, folder, planned = std::move(planned)](CancellationToken token) -> QCoro::Task<> {
        auto planning = FolderDrop::planInBackground(executor, *folder, planned);
        // Anything may have changed during this wait. The check after it tests the token first, so
        // a cancelled task ends before it reads a member of the target.
        FolderDrop::DragPlan result = co_await std::move(planning);
        // A newer drag, another folder or a target that is gone: the plan answers nobody. The
        // folder is compared too, since a new folder may plan the same drag while this one runs.
        if (token.isCancelled() || loadingSequence != result.sequenceNumber || folderText(tileItem) != folder)
            co_return;
        cache = Cache {result.sequenceNumber, std::move(result.plan)};
        loadingSequence.reset();
    });
    return std::nullopt;
}

std::optional<FolderDrop::Operation> FolderTileDropTarget::operation(const DragInfo& drag)
{
    // An empty plan covers a drag that is refused, still being planned or started by this
    // application's own tiles; they all give no operation.
    const std::optional<FolderDrop::Plan> plan = currentPlan(drag);
    if (!plan)
        return std::nullopt;
    return FolderDrop::operation(*plan, modifierFlags ? modifierFlags() : 0, drag.sourceOperationMask);
}

void FolderTileDropTarget::report(std::optional<FolderDrop::Operation> operation)
{
    if (onTargetedOperation)
        onTargetedOperation(operation);
}

bool FolderTileDropTarget::acceptsDrag(const DragInfo& drag)
{
    // The first question about a drag is normally answered with no, but it starts the planning, so
    // a later one can be answered with yes.
    return operation(drag).has_value();
}

Qt::DropAction FolderTileDropTarget::draggingOperation(const DragInfo& drag)
{
    const std::optional<FolderDrop::Operation> planned = operation(drag);
    // The tile hears the same operation that the drag source gets, none included, so its highlight
    // matches what a drop would do.
    report(planned);
    return dropAction(planned);
}

Qt::DropAction FolderTileDropTarget::draggingEntered(const DragInfo& drag)
{
    return draggingOperation(drag);
}

Qt::DropAction FolderTileDropTarget::draggingUpdated(const DragInfo& drag)
{
    return draggingOperation(drag);
}

void FolderTileDropTarget::draggingExited()
{
    report(std::nullopt);
}

void FolderTileDropTarget::draggingEnded()
{
    report(std::nullopt);
}

bool FolderTileDropTarget::performDragOperation(const DragInfo& drag)
{
    // Reported before the outcome is known, so the highlight clears on the refused paths as well.
    report(std::nullopt);
    // A drop that comes before the plan is ready is refused rather than made to wait.
    const std::optional<FolderDrop::Plan> plan = currentPlan(drag);
    if (!plan)
        return false;
    // The keys are read again here, so those held at release decide, not those of the last
    // movement.
    const std::optional<FolderDrop::Operation> planned =
        FolderDrop::operation(*plan, modifierFlags ? modifierFlags() : 0, drag.sourceOperationMask);
    if (!planned)
        return false;
    // Touches nothing of this target: the row may rebuild its tiles before the files have moved.
    tasks.start([&executor = executor, operation = *planned, sources = plan->sources, folder = plan->folder, beep = beep,
                    fileOperations = fileOperations](CancellationToken) -> QCoro::Task<> {
        auto performing = FolderDrop::performInBackground(executor, operation, sources, folder, beep, fileOperations);
        co_await std::move(performing);
    });
    return true;
}

} // namespace lumenfly
