#include "widgets/WidgetWebView.h"

#include <QWheelEvent>
#if LUMENFLY_WEB_WIDGETS
#include <QOpenGLWidget>
#endif

namespace lumenfly {

WidgetWebView::WidgetWebView(QWidget* parent) : QWidget(parent) {}

void WidgetWebView::prepareWindowForPages([[maybe_unused]] QWidget& widget)
{
#if LUMENFLY_WEB_WIDGETS
    // Qt makes a window for GL-drawn widgets when it finds one among the window's widgets as it
    // makes it. A hidden one stands in until the pages come, without loading the engine.
    static const QString name = QStringLiteral("pageCompositorMarker");
    if (widget.findChild<QOpenGLWidget*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* marker = new QOpenGLWidget(&widget);
    marker->setObjectName(name);
    marker->setFocusPolicy(Qt::NoFocus);
    marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    marker->resize(0, 0);
    marker->hide();
#endif
}

void WidgetWebView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && onLookChange)
        onLookChange();
}

void WidgetWebView::wheelEvent(QWheelEvent* event)
{
    // Left to the row around the tile.
    event->ignore();
}

} // namespace lumenfly
