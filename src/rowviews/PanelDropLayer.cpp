/*
 * Turns the drag events Qt sends to the content widget into calls on the drop targets nested
 * inside it. The event filter packs each event into a DragInfo, routeDrag() searches the widget
 * tree for the target at that position, and a change of target is told as an exit from the old one
 * and an entry into the new. currentTarget carries the drag from event to event, and
 * answeredAction its latest answer. A drop is routed once more, then performed, then ended, in
 * that order, as ending clears the current target.
 */
#include "rowviews/PanelDropLayer.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <algorithm>
#include <ranges>
#include <utility>

namespace lumenfly {

namespace {

// Drags are counted across every panel window the application makes, so a tile that outlives a
// window never takes a new drag for an old one.
std::int64_t lastSequenceNumber = 0;

// The part of the widget its ancestors up to the root do not clip away, in the root's coordinates.
QRect visibleRect(const QWidget* widget, const QWidget* root)
{
    // A row at y 80 and 40 high, inside a container at y 0 and 100 high, comes out 20 high, so a
    // pointer at y 110 misses it.
    QRect visible(widget->mapTo(root, QPoint(0, 0)), widget->size());
    for (const QWidget* ancestor = widget->parentWidget(); ancestor && ancestor != root; ancestor = ancestor->parentWidget())
        visible &= QRect(ancestor->mapTo(root, QPoint(0, 0)), ancestor->size());
    return visible & root->rect();
}

} // namespace

PanelDropLayer::PanelDropLayer(QWidget* content) : QObject(content), content(content)
{
    content->setAcceptDrops(true);
    content->installEventFilter(this);
}

QStringList PanelDropLayer::acceptedTypes()
{
    QStringList types {FileDropTarget::fileURLType};
    types.append(FileDropTarget::imageTypes());
    return types;
}

bool PanelDropLayer::carriesAcceptedType(const QMimeData* mimeData) const
{
    if (!mimeData)
        return false;
    return std::ranges::any_of(acceptedTypes(), [mimeData](const QString& type) { return FileDropTarget::carries(*mimeData, type); });
}

FileDropTarget* PanelDropLayer::dropTarget(QWidget* view, const DragInfo& drag) const
{
    if (!view)
        return nullptr;
    const QObjectList& children = view->children();
    // Qt keeps the front-most child last, so the list is walked backwards. A subtree without a
    // taker yields null, and the search goes on with the sibling behind it.
    for (QObject* child : children | std::views::reverse) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Popups and dialogs are windows of their own, not part of this one.
        if (!widget || widget->isWindow())
            continue;
        if (FileDropTarget* found = dropTarget(widget, drag))
            return found;
    }
    auto* target = qobject_cast<FileDropTarget*>(view);
    if (!target || !target->isVisibleTo(content))
        return nullptr;
    const QStringList& types = target->registeredTypes();
    if (!drag.mimeData || std::ranges::none_of(types, [&drag](const QString& type) { return FileDropTarget::carries(*drag.mimeData, type); }))
        return nullptr;
    const QRect visible = visibleRect(target, content);
    if (visible.isEmpty() || !visible.contains(drag.position))
        return nullptr;
    if (!target->acceptsDrag(drag))
        return nullptr;
    return target;
}

Qt::DropAction PanelDropLayer::routeDrag(const DragInfo& drag)
{
    answeredAction = route(drag);
    return answeredAction;
}

Qt::DropAction PanelDropLayer::route(const DragInfo& drag)
{
    FileDropTarget* target = dropTarget(content, drag);
    // The null test matters: with neither a current nor a found target the two would compare
    // equal. A target destroyed mid-drag reads as null too, so the next one is entered without an
    // exit.
    if (currentTarget && currentTarget == target)
        return currentTarget->draggingUpdated(drag);
    if (!currentTarget && !target)
        return Qt::IgnoreAction;
    if (currentTarget)
        currentTarget->draggingExited();
    currentTarget = target;
    if (!target)
        return Qt::IgnoreAction;
    return target->draggingEntered(drag);
}

void PanelDropLayer::dragExited()
{
    // Cleared before the call, so current() is already null while the target reacts, and a second
    // call does nothing.
    if (FileDropTarget* target = std::exchange(currentTarget, nullptr))
        target->draggingExited();
}

void PanelDropLayer::dragEnded()
{
    if (FileDropTarget* target = std::exchange(currentTarget, nullptr))
        target->draggingEnded();
}

bool PanelDropLayer::performDrop(const DragInfo& drag)
{
    // The pointer may have moved since the last move event, so this may enter another target,
    // whose answer then decides.
    const Qt::DropAction action = routeDrag(drag);
    if (!currentTarget || action == Qt::IgnoreAction)
        return false;
    return currentTarget->performDragOperation(drag);
}

bool PanelDropLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != content)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        if (!carriesAcceptedType(enter->mimeData())) {
            enter->ignore();
            return true;
        }
        // Each entry is a new drag for the targets, whose plans are kept per drag.
        sequenceNumber = ++lastSequenceNumber;
        const Qt::DropAction action = routeDrag(DragInfo::from(*enter, sequenceNumber));
        // Taken even while no target wants it, so the moves that may reach one keep coming.
        enter->setDropAction(action);
        // accept() keeps the action just set, where acceptProposedAction() would replace it with
        // the proposed one.
        enter->accept();
        return true;
    }
    case QEvent::DragMove: {
        auto* move = static_cast<QDragMoveEvent*>(event);
        const Qt::DropAction action = routeDrag(DragInfo::from(*move, sequenceNumber));
        move->setDropAction(action);
        move->setAccepted(action != Qt::IgnoreAction);
        return true;
    }
    case QEvent::DragLeave:
        dragExited();
        event->accept();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const DragInfo drag = DragInfo::from(*drop, sequenceNumber);
        const bool isDropped = performDrop(drag);
        dragEnded();
        // A target that answered with a move but then failed reports no action, so the source does
        // not take its files for moved.
        drop->setDropAction(isDropped ? answeredAction : Qt::IgnoreAction);
        drop->setAccepted(isDropped);
        return true;
    }
    default:
        return false;
    }
}

} // namespace lumenfly
