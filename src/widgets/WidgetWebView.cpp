#include "widgets/WidgetWebView.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QQuickWidget>
#include <QWheelEvent>

namespace lumenfly {

WidgetWebView::WidgetWebView(QWidget* parent)
    : QWebEngineView(parent)
{
}

void WidgetWebView::prepareWindowForPages(QWidget& widget)
{
    // The engine draws through a Qt Quick widget; Qt makes a window for them when it finds one
    // among the window's widgets as it makes it. A hidden one stands in until the pages come.
    static const QString name = QStringLiteral("pageCompositorMarker");
    if (widget.findChild<QQuickWidget*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* marker = new QQuickWidget(&widget);
    marker->setObjectName(name);
    marker->setFocusPolicy(Qt::NoFocus);
    marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    marker->resize(0, 0);
    marker->hide();
}

bool WidgetWebView::event(QEvent* event)
{
    // The page's input arrives at a child the engine adds, not at this view.
    if (event->type() == QEvent::ChildAdded) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
    }
    return QWebEngineView::event(event);
}

void WidgetWebView::changeEvent(QEvent* event)
{
    QWebEngineView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && onLookChange)
        onLookChange();
}

bool WidgetWebView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        // Unaccepted, the wheel goes on up through this view to the row around the tile.
        event->ignore();
        return true;
    }
    return QWebEngineView::eventFilter(watched, event);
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
