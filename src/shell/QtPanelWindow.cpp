#include "shell/QtPanelWindow.h"

#include "platform/ScreenCoordinates.h"
#include "ui/WindowDragBlocker.h"

#include <QEvent>
#include <QWidget>

#include <QLayout>

#include <cmath>

namespace lumenfly {

QtPanelWindow::QtPanelWindow(QWidget& widget, std::shared_ptr<void> owner, const Screens& screens)
    : owner(std::move(owner))
    , widget(widget)
    , screens(screens)
{
    widget.installEventFilter(this);
}

QtPanelWindow::~QtPanelWindow()
{
    widget.removeEventFilter(this);
}

RectF QtPanelWindow::frame() const
{
    return ScreenCoordinates::ofPrimaryScreen().fromQt(QRectF(widget.frameGeometry()));
}

std::optional<Screen> QtPanelWindow::screen() const
{
    return screenHolding(frame(), screens.screens());
}

void QtPanelWindow::fitToContent()
{
    // A window never shown has Qt's default size until its layout first runs.
    if (QLayout* layout = widget.layout())
        layout->activate();
    widget.adjustSize();
}

void QtPanelWindow::setFrameOrigin(PointF origin)
{
    const RectF current = frame();
    const QPointF topLeft = ScreenCoordinates::ofPrimaryScreen().toQt(RectF(origin, current.size)).topLeft();
    widget.move(int(std::lround(topLeft.x())), int(std::lround(topLeft.y())));
}

bool QtPanelWindow::isVisible() const
{
    return widget.isVisible();
}

void QtPanelWindow::orderFront()
{
    widget.show();
    widget.raise();
    widget.activateWindow();
}

void QtPanelWindow::orderOut()
{
    widget.hide();
}

void QtPanelWindow::setHasShadow(bool)
{
    // A frameless X11 window's shadow, if any, is the compositor's to draw; Qt has no switch for it.
}

void QtPanelWindow::resetDragBlocking()
{
    WindowDragBlocker::resetWindow(&widget);
}

void QtPanelWindow::raise()
{
    widget.raise();
}

bool QtPanelWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &widget) {
        if (event->type() == QEvent::Move && onMove)
            onMove();
        else if (event->type() == QEvent::Resize && onResize)
            onResize();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace lumenfly
