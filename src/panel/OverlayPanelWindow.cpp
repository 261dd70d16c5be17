#include "panel/OverlayPanelWindow.h"

#include <QMouseEvent>
#include <QWindow>

namespace lumenfly {

std::function<void(QWindow&)> OverlayPanelWindow::onEveryDesktop;

OverlayPanelWindow::OverlayPanelWindow(bool isTranslucent, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("panel"));
    setAccessibleName(QStringLiteral("panel"));
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (isTranslucent)
        setAttribute(Qt::WA_TranslucentBackground);
}

void OverlayPanelWindow::setActivation(std::function<void()> newActivation)
{
    activation = std::move(newActivation);
}

void OverlayPanelWindow::activate()
{
    if (activation) {
        activation();
        return;
    }
    activateWindow();
    raise();
}

void OverlayPanelWindow::setShape(const QRegion& shape)
{
    // Shown inside another panel window, at its top left, that one is the native window to shape;
    // its frames are not this widget's to wait for.
    if (!isWindow()) {
        for (QWidget* shaped : {static_cast<QWidget*>(this), window()}) {
            if (shape.isEmpty())
                shaped->clearMask();
            else
                shaped->setMask(shape);
        }
        return;
    }
    const QRegion whole(rect());
    const QRegion shown = mask().isEmpty() ? whole : mask();
    const QRegion wanted = shape.isEmpty() ? whole : shape;
    if (isVisible() && wanted != shown && (wanted - shown).isEmpty()) {
        pendingShape = shape;
        update(shown - wanted);
        return;
    }
    pendingShape.reset();
    if (shape.isEmpty())
        clearMask();
    else
        setMask(shape);
}

bool OverlayPanelWindow::event(QEvent* event)
{
    const bool isFrame = event->type() == QEvent::UpdateRequest;
    const bool result = QWidget::event(event);
    if (isFrame && pendingShape) {
        const QRegion shape = *std::exchange(pendingShape, std::nullopt);
        if (shape.isEmpty())
            clearMask();
        else
            setMask(shape);
    }
    return result;
}

void OverlayPanelWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown inside another panel window, that one is the window.
    if (!isWindow())
        return;
    // Presses reach the native window before Qt hands them to the widget under the pointer, so
    // that is where the first click is caught.
    if (QWindow* window = windowHandle(); window && window != watchedWindow) {
        if (watchedWindow)
            watchedWindow->removeEventFilter(this);
        watchedWindow = window;
        window->installEventFilter(this);
    }
    if (watchedWindow && onEveryDesktop)
        onEveryDesktop(*watchedWindow);
    activate();
}

bool OverlayPanelWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow && event->type() == QEvent::MouseButtonPress) {
        const auto button = static_cast<QMouseEvent*>(event)->button();
        if ((button == Qt::LeftButton || button == Qt::RightButton) && !isActiveWindow())
            activate();
    }
    // Never consumed: the same press goes on to its widget.
    return QWidget::eventFilter(watched, event);
}

} // namespace lumenfly
