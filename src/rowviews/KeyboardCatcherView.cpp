#include "rowviews/KeyboardCatcherView.h"

#include "ui/MenuTracking.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

namespace lumenfly {

KeyboardCatcherView::KeyboardCatcherView(KeyboardCatcher::OnKey onKey, KeyboardCatcher::OnText onText, QWidget* parent)
    : QWidget(parent), catcher(std::move(onKey), std::move(onText))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Focus comes only from the widget itself, never from the Tab chain.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(0, 0);
}

KeyboardCatcherView::~KeyboardCatcherView()
{
    removeMonitor();
}

void KeyboardCatcherView::setCallbacks(KeyboardCatcher::OnKey onKey, KeyboardCatcher::OnText onText)
{
    catcher.setCallbacks(std::move(onKey), std::move(onText));
}

void KeyboardCatcherView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    installMonitor();
    // The window may still be settling its own focus while it shows; ask once it has.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            setFocus(Qt::OtherFocusReason);
    });
}

void KeyboardCatcherView::hideEvent(QHideEvent* event)
{
    removeMonitor();
    QWidget::hideEvent(event);
}

void KeyboardCatcherView::keyPressEvent(QKeyEvent* event)
{
    if (catcher.handleKey(*event, window()->focusWidget()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void KeyboardCatcherView::installMonitor()
{
    removeMonitor();
    observeMenuTracking();
    qApp->installEventFilter(this);
    isMonitoring = true;
}

void KeyboardCatcherView::removeMonitor()
{
    if (!isMonitoring)
        return;
    qApp->removeEventFilter(this);
    isMonitoring = false;
}

bool KeyboardCatcherView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    return handleMonitoredEvent(watched, *static_cast<QKeyEvent*>(event));
}

// Qt hands a key press first to the QWindow and then to the focused widget, so the same event
// may come by twice; the answer is the same both times.
bool KeyboardCatcherView::handleMonitoredEvent(QObject* receiver, QKeyEvent& event)
{
    // Popups such as a combo box's list or a completer are this platform's menus.
    if (isMenuTracking() || QApplication::activePopupWidget())
        return false;
    if (!isVisible())
        return false;
    QWidget* ownWindow = window();
    bool isOwnWindow = false;
    if (receiver->isWidgetType())
        isOwnWindow = static_cast<QWidget*>(receiver)->window() == ownWindow;
    else if (auto* qtWindow = qobject_cast<QWindow*>(receiver))
        isOwnWindow = qtWindow == ownWindow->windowHandle();
    if (!isOwnWindow && !ownWindow->isActiveWindow())
        return false;
    if (!catcher.handleKey(event, ownWindow->focusWidget()))
        return false;
    event.accept();
    return true;
}

} // namespace lumenfly
