#pragma once

#include "model/RowItem.h"
#include "providers/files/FolderDrop.h"
#include "rowviews/FileDropTarget.h"
#include "runtime/Executor.h"
#include "runtime/TaskGroup.h"

#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace lumenfly {

// Sits behind a tile that may stand for a folder and drops files from other applications into
// that folder, telling the tile whether a drop would move or copy. Dragging asks for the operation
// at every pointer movement, so the plan is made once per drag, off the main thread, and kept for
// that drag only; a tile whose plan is not ready or refused passes the drag to the target behind it.
class FolderTileDropTarget : public FileDropTarget {
    Q_OBJECT

public:
    using OnTargetedOperation = std::function<void(std::optional<FolderDrop::Operation>)>;

    // The modifier keys and the beep are read and played through the callables so that tests can
    // hold keys and count beeps.
    explicit FolderTileDropTarget(Executor& executor, QWidget* parent = nullptr,
        std::function<ModifierFlags()> modifierFlags = currentModifierFlags,
        std::function<void()> beep = systemBeep,
        DropFileOperations fileOperations = DropFileOperations());

    // The folder is named by the item's userData, a URL text; another folder forgets the plan.
    void setItem(std::optional<RowItem> item);
    const std::optional<RowItem>& item() const { return tileItem; }
    // Told the operation a drop would perform now, or none.
    void setOnTargetedOperation(OnTargetedOperation callback);

    bool acceptsDrag(const DragInfo& drag) override;
    Qt::DropAction draggingEntered(const DragInfo& drag) override;
    Qt::DropAction draggingUpdated(const DragInfo& drag) override;
    void draggingExited() override;
    void draggingEnded() override;
    // Answers at once; the files are moved or copied afterwards, off the main thread.
    bool performDragOperation(const DragInfo& drag) override;

    // The drag's plan when it is ready; the first question of a drag starts planning.
    std::optional<FolderDrop::Plan> currentPlan(const DragInfo& drag);

    // The file URLs the drag carries; other URLs are left out.
    static std::vector<QUrl> fileURLs(const QMimeData* mimeData);

    static void systemBeep();

private:
    struct Cache {
        std::int64_t sequence = 0;
        std::optional<FolderDrop::Plan> plan;
    };

    std::optional<FolderDrop::Operation> operation(const DragInfo& drag);
    Qt::DropAction draggingOperation(const DragInfo& drag);
    void report(std::optional<FolderDrop::Operation> operation);

    Executor& executor;
    std::function<ModifierFlags()> modifierFlags;
    std::function<void()> beep;
    DropFileOperations fileOperations;
    std::optional<RowItem> tileItem;
    OnTargetedOperation onTargetedOperation;
    std::optional<Cache> cache;
    std::optional<std::int64_t> loadingSequence;
    TaskGroup tasks;
};

} // namespace lumenfly
