#include "shell/QtPanelWindow.h"

#include "platform/ScreenCoordinates.h"
#include "ui/WindowDragBlocker.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace lumenfly {

QtPanelWindow::QtPanelWindow(std::shared_ptr<QWidget> window, QWidget& content, std::shared_ptr<void> owner, const Screens& screens)
    : keptWindow(std::move(window))
    , owner(std::move(owner))
    , widget(*keptWindow)
    , content(content)
    , screens(screens)
{
    // The last opening's panel may still wait for its turn to go.
    for (QWidget* child : widget.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            child->hide();
    content.setParent(&widget, Qt::Widget);
    content.move(0, 0);
    content.show();
    // The window is always as large as its panel, which sizes itself to what it shows.
    content.installEventFilter(this);
    widget.installEventFilter(this);
}

QtPanelWindow::~QtPanelWindow()
{
    widget.removeEventFilter(this);
    content.removeEventFilter(this);
    if (watchedNative)
        watchedNative->removeEventFilter(this);
    // Still the window's panel: the window goes off screen with it, as a window of its own would.
    if (!content.isHidden())
        widget.hide();
    // Out of the window, which would otherwise delete it with itself.
    content.hide();
    content.setParent(nullptr);
    // The windows the panel opened over the window, its alerts, went with a window made for each
    // opening: they go with the panel now, their answers having nowhere to go.
    for (QWidget* child : widget.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isWindow())
            delete child;
}

QWindow* QtPanelWindow::shownNative() const
{
    return widget.isVisible() ? widget.windowHandle() : nullptr;
}

RectF QtPanelWindow::frame() const
{
    // Shown, where Qt has the native window, which is where it maps the panel's menus and drops
    // from. Frameless, so no frame margins: Qt reads those off the window manager's frame, which
    // may still be a placeholder then, and keeps them until the window is reparented again.
    const QWindow* native = shownNative();
    return ScreenCoordinates::ofPrimaryScreen().fromQt(QRectF(native ? native->geometry() : widget.geometry()));
}

std::optional<Screen> QtPanelWindow::screen() const
{
    return screenHolding(frame(), screens.screens());
}

void QtPanelWindow::fitToContent()
{
    // A panel never shown has Qt's default size until its layout first runs.
    if (QLayout* layout = content.layout())
        layout->activate();
    else
        content.adjustSize();
    widget.setFixedSize(content.size());
}

void QtPanelWindow::setFrameOrigin(PointF origin)
{
    const RectF current = frame();
    const QPointF topLeft = ScreenCoordinates::ofPrimaryScreen().toQt(RectF(origin, current.size)).topLeft();
    const QPoint point(int(std::lround(topLeft.x())), int(std::lround(topLeft.y())));
    // Through the native window when shown: the widget may believe it stands there already while
    // the native window has been reported elsewhere, and it would then ask for nothing.
    if (QWindow* native = shownNative())
        native->setPosition(point);
    else
        widget.move(point);
}

bool QtPanelWindow::isVisible() const
{
    return content.isVisible();
}

void QtPanelWindow::orderFront()
{
    widget.show();
    widget.raise();
    widget.activateWindow();
    // The native window's moves are the ones to follow: the widget's may lag behind them.
    if (QWindow* native = widget.windowHandle(); native != watchedNative) {
        if (watchedNative)
            watchedNative->removeEventFilter(this);
        watchedNative = native;
        if (native)
            native->installEventFilter(this);
    }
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
    if (watched == &content && event->type() == QEvent::Resize && !content.isHidden())
        widget.setFixedSize(content.size());
    // Moves of the native window once it is known, else of the widget.
    const QObject* moving = watchedNative ? static_cast<QObject*>(watchedNative) : &widget;
    if (watched == moving && event->type() == QEvent::Move && onMove)
        onMove();
    else if (watched == &widget && event->type() == QEvent::Resize && onResize)
        onResize();
    return QObject::eventFilter(watched, event);
}

} // namespace lumenfly
