#pragma once

#include "rowviews/DragInfo.h"
#include "rowviews/FileDropTarget.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <cstdint>

class QWidget;

namespace lumenfly {

// Takes every drag that enters a panel window and hands it, event by event, to the deepest
// suitable drop target under the pointer, so that a row and the folder tiles inside it share one
// drag: as the pointer moves, the drag leaves one target and enters the next. The targets are
// transparent to the mouse, so Qt alone would never deliver a drag to them. One per panel
// window, made on its content widget (which then takes drops) and living as long as it; it
// filters only drag events, so clicks, scrolling and hovering are untouched.
class PanelDropLayer : public QObject {
    Q_OBJECT

public:
    explicit PanelDropLayer(QWidget* content);

    // What a drag must carry for the layer to take it: file URLs, then the image types.
    static QStringList acceptedTypes();

    // The target for the drag: children from front to back, each subtree before the widget
    // itself; none when no target there is shown, registered for what the drag carries, under
    // the pointer in its visible part and willing to take the drag.
    FileDropTarget* dropTarget(QWidget* view, const DragInfo& drag) const;

    // Entering and moving: the target's answer, or no action.
    Qt::DropAction routeDrag(const DragInfo& drag);
    void dragExited();
    void dragEnded();
    bool performDrop(const DragInfo& drag);

    FileDropTarget* current() const { return currentTarget; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool carriesAcceptedType(const QMimeData* mimeData) const;
    Qt::DropAction route(const DragInfo& drag);

    QWidget* content;
    // A target that goes away mid-drag simply stops being current.
    QPointer<FileDropTarget> currentTarget;
    std::int64_t sequenceNumber = 0;
    Qt::DropAction answeredAction = Qt::IgnoreAction;
};

} // namespace lumenfly
