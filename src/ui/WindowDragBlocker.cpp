#include "ui/WindowDragBlocker.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace lumenfly {
namespace {

// The blockers under the pointer, of every window; a destroyed one drops out by itself.
std::vector<QPointer<WindowDragBlocker>>& blockers()
{
    static std::vector<QPointer<WindowDragBlocker>> table;
    std::erase_if(table, [](const QPointer<WindowDragBlocker>& blocker) { return blocker.isNull(); });
    return table;
}

void forget(const WindowDragBlocker* blocker)
{
    std::erase_if(blockers(), [blocker](const QPointer<WindowDragBlocker>& held) { return held.data() == blocker; });
}

bool isInTable(const WindowDragBlocker* blocker)
{
    return std::ranges::any_of(blockers(), [blocker](const QPointer<WindowDragBlocker>& held) { return held.data() == blocker; });
}

} // namespace

WindowDragBlocker::WindowDragBlocker(QWidget* area, std::function<QPoint()> pointerPosition)
    : QObject(area)
    , area(area)
    , pointerPosition(std::move(pointerPosition))
{
    if (!this->pointerPosition)
        this->pointerPosition = [] { return QCursor::pos(); };
    area->installEventFilter(this);
}

WindowDragBlocker::~WindowDragBlocker()
{
    if (isWatchingReleases)
        qApp->removeEventFilter(this);
    const bool wasInTable = isBlocking();
    forget(this);
    // The window may be going away with the area: recomputed on the next turn, once it is either
    // whole or gone.
    if (wasInTable && blockedWindow) {
        QWidget* window = blockedWindow;
        QTimer::singleShot(0, window, [window] { updateWindowMovable(window); });
    }
}

bool WindowDragBlocker::isMovableByBackground(const QWidget* window)
{
    const QVariant movable = window ? window->property(movableProperty) : QVariant();
    return !movable.isValid() || movable.toBool();
}

void WindowDragBlocker::updateWindowMovable(QWidget* window)
{
    if (!window)
        return;
    const bool isBlocked = std::ranges::any_of(blockers(), [window](const QPointer<WindowDragBlocker>& blocker) {
        return blocker->area && blocker->area->window() == window;
    });
    window->setProperty(movableProperty, !isBlocked);
}

void WindowDragBlocker::resetWindow(QWidget* window)
{
    // Their release watches stay until their own blocking ends.
    std::erase_if(blockers(), [window](const QPointer<WindowDragBlocker>& blocker) {
        return !blocker->area || !blocker->area->isVisible() || blocker->area->window() == window;
    });
    if (window)
        window->setProperty(movableProperty, true);
}

bool WindowDragBlocker::isBlocking() const
{
    return isInTable(this);
}

void WindowDragBlocker::pointerEntered()
{
    if (!area)
        return;
    if (!isInTable(this))
        blockers().emplace_back(this);
    blockedWindow = area->window();
    updateWindowMovable(area->window());
    if (!isWatchingReleases) {
        // A drag that ends outside the area brings no leave event while the button is held.
        qApp->installEventFilter(this);
        isWatchingReleases = true;
    }
}

void WindowDragBlocker::pointerExited()
{
    endBlocking(area ? area->window() : nullptr);
}

void WindowDragBlocker::leftButtonReleased()
{
    if (isCheckPending)
        return;
    isCheckPending = true;
    QTimer::singleShot(0, this, [this] {
        isCheckPending = false;
        checkPointer(pointerPosition());
    });
}

void WindowDragBlocker::checkPointer(QPoint globalPosition)
{
    if (!area)
        return;
    if (!area->isVisible()) {
        endBlocking(nullptr);
        return;
    }
    if (!area->rect().contains(area->mapFromGlobal(globalPosition)))
        endBlocking(area->window());
}

void WindowDragBlocker::endBlocking(QWidget* window)
{
    if (isWatchingReleases) {
        qApp->removeEventFilter(this);
        isWatchingReleases = false;
    }
    forget(this);
    updateWindowMovable(window);
}

bool WindowDragBlocker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == area) {
        switch (event->type()) {
        case QEvent::Enter:
            pointerEntered();
            break;
        case QEvent::Leave:
            pointerExited();
            break;
        case QEvent::ParentAboutToChange:
            endBlocking(area->window());
            break;
        default:
            break;
        }
    }
    if (isWatchingReleases && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        leftButtonReleased();
    return false;
}

} // namespace lumenfly
