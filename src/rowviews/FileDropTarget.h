#pragma once

#include "rowviews/DragInfo.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QMimeData;

namespace lumenfly {

// Lets a row or a tile of the panel take files and images dragged in from other applications. It is a
// widget laid over or behind what it stands for, sized with it, drawing nothing and transparent to
// the mouse, so clicks, scrolling and hovering reach the tiles; drags reach it only through the
// panel drop layer, which routes each one to the deepest suitable target under the pointer.
class FileDropTarget : public QWidget {
    Q_OBJECT

public:
    // One dropped item in the form row providers take: a file URL, or image data under its type.
    using ItemProviders = std::vector<std::shared_ptr<const QMimeData>>;

    explicit FileDropTarget(QWidget* parent = nullptr);

    // Told whether a drag is over the target.
    void setOnTargeted(std::function<void(bool)> onTargeted);
    void setOnDrop(std::function<void(ItemProviders)> onDrop);

    // The MIME types the owner takes ("text/uri-list", image types); each drop target registers
    // what a drag must carry for them. Neither files nor images: it registers nothing and is never
    // a target.
    void setTypes(const QStringList& types);
    const QStringList& registeredTypes() const { return registered; }

    virtual bool acceptsDrag(const DragInfo& drag);
    virtual Qt::DropAction draggingEntered(const DragInfo& drag);
    virtual Qt::DropAction draggingUpdated(const DragInfo& drag);
    virtual void draggingExited();
    virtual void draggingEnded();
    virtual bool performDragOperation(const DragInfo& drag);

    // Per file URL one item holding that URL; with none, the first image type whose data the
    // drag gives, as one item holding that data. Empty when the drag has neither.
    static ItemProviders itemProviders(const QMimeData* mimeData);

    static const QString fileURLType;
    // Whether the drag carries that type; for file URLs, at least one local file (a web link in
    // the same list type is no file).
    static bool carries(const QMimeData& mimeData, const QString& type);
    // The image types Qt reads, in the order it lists them, then Qt's own in-process image.
    static const QStringList& imageTypes();

protected:
    void registerTypes(const QStringList& types);

private:
    std::function<void(bool)> onTargeted;
    std::function<void(ItemProviders)> onDrop;
    QStringList registered;
};

} // namespace lumenfly
