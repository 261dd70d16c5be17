#include "widgets/WidgetWebView.h"

#include <QWheelEvent>

namespace lumenfly {

WidgetWebView::WidgetWebView(QWidget* parent) : QWidget(parent) {}

void WidgetWebView::wheelEvent(QWheelEvent* event)
{
    // Left to the row around the tile.
    event->ignore();
}

} // namespace lumenfly
