#include "widgets/WidgetWebView.h"

#include <QContextMenuEvent>
#include <QWheelEvent>

namespace lumenfly {

WidgetWebView::WidgetWebView(QWidget* parent)
    : QWebEngineView(parent)
{
}

void WidgetWebView::contextMenuEvent(QContextMenuEvent* event)
{
    if (showTileMenu && showTileMenu(event->globalPos())) {
        event->accept();
        return;
    }
    QWebEngineView::contextMenuEvent(event);
}

void WidgetWebView::wheelEvent(QWheelEvent* event)
{
    // Left to the row around the tile.
    event->ignore();
}

} // namespace lumenfly
