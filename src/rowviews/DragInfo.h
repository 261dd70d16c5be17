#pragma once

#include "platform/ModifierFlags.h"
#include "providers/files/FolderDrop.h"

#include <QPoint>

#include <cstdint>

class QDropEvent;
class QMimeData;

namespace lumenfly {

// What a drop target is told of the drag over it, read from Qt's drag events by the panel drop
// layer, so targets and their tests need no live drag.
struct DragInfo {
    // Owned by the drag; valid only during the call that received it.
    const QMimeData* mimeData = nullptr;
    // In the coordinates of the widget the drop layer watches.
    QPoint position;
    // Counted per entry of a drag into the panel.
    std::int64_t sequenceNumber = 0;
    FolderDrop::DragOperations sourceOperationMask = 0;
    // Our own tiles being dragged: Qt names a source only for drags started in this process.
    bool hasSourceInThisApplication = false;

    static DragInfo from(const QDropEvent& event, std::int64_t sequenceNumber);
};

// Qt's drop actions as the drag-operation bits FolderDrop decides with; a link is neither.
FolderDrop::DragOperations dragOperations(Qt::DropActions actions);

// What a target answers for a planned operation: a generic drag counts as a move.
Qt::DropAction dropAction(std::optional<FolderDrop::Operation> operation);

// The keys held during a drop as the flags the drop rules read: Ctrl (copy) as Option, Shift (move)
// as Command, Super as Control.
ModifierFlags modifierFlags(Qt::KeyboardModifiers modifiers);

// The keys held right now, not those the drag event carried.
ModifierFlags currentModifierFlags();

} // namespace lumenfly
