#include "widgets/WidgetPageView.h"

#include "widgets/WidgetWebView.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QWheelEvent>

namespace lumenfly {

WidgetPageView::WidgetPageView(WidgetWebView& holder)
    : QWebEngineView(&holder)
    , holder(&holder)
{
}

bool WidgetPageView::event(QEvent* event)
{
    // The page's input arrives at a child the engine adds, not at this view.
    if (event->type() == QEvent::ChildAdded) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
    }
    return QWebEngineView::event(event);
}

bool WidgetPageView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        // Unaccepted, the wheel goes on up through this view to the row around the tile.
        event->ignore();
        return true;
    }
    return QWebEngineView::eventFilter(watched, event);
}

void WidgetPageView::contextMenuEvent(QContextMenuEvent* event)
{
    if (holder->showTileMenu && holder->showTileMenu(event->globalPos())) {
        event->accept();
        return;
    }
    QWebEngineView::contextMenuEvent(event);
}

void WidgetPageView::wheelEvent(QWheelEvent* event)
{
    // Left to the row around the tile.
    event->ignore();
}

} // namespace lumenfly
