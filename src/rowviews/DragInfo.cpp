#include "rowviews/DragInfo.h"

#include <QDropEvent>
#include <QGuiApplication>

namespace lumenfly {

DragInfo DragInfo::from(const QDropEvent& event, std::int64_t sequenceNumber)
{
    return DragInfo {
        .mimeData = event.mimeData(),
        .position = event.position().toPoint(),
        .sequenceNumber = sequenceNumber,
        .sourceOperationMask = dragOperations(event.possibleActions()),
        .hasSourceInThisApplication = event.source() != nullptr,
    };
}

FolderDrop::DragOperations dragOperations(Qt::DropActions actions)
{
    FolderDrop::DragOperations operations = 0;
    if (actions & Qt::CopyAction)
        operations |= FolderDrop::DragOperation::copy;
    if (actions & Qt::MoveAction)
        operations |= FolderDrop::DragOperation::move;
    return operations;
}

Qt::DropAction dropAction(std::optional<FolderDrop::Operation> operation)
{
    if (!operation)
        return Qt::IgnoreAction;
    return *operation == FolderDrop::Operation::copy ? Qt::CopyAction : Qt::MoveAction;
}

ModifierFlags modifierFlags(Qt::KeyboardModifiers modifiers)
{
    // A Linux user holds Ctrl to copy and Shift to move, as in every file manager there: they stand
    // for the keys that force a copy (Option) and a move (Command) in the drop rules.
    ModifierFlags flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= ModifierFlag::option;
    if (modifiers & Qt::ShiftModifier)
        flags |= ModifierFlag::command;
    if (modifiers & Qt::MetaModifier)
        flags |= ModifierFlag::control;
    return flags;
}

ModifierFlags currentModifierFlags()
{
    return modifierFlags(QGuiApplication::queryKeyboardModifiers());
}

} // namespace lumenfly
