#include "shell/SettingsWindowHost.h"

#include "shell/SettingsRoot.h"
#include "shell/SettingsWindowPlacement.h"

#include "platform/ApplicationObject.h"
#include "platform/ScreenCoordinates.h"
#include "platform/Screens.h"
#include "runtime/Executor.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace lumenfly {

SettingsWindowHost::SettingsWindowHost(const ShellEnvironment& environment, Maker makeWindow)
    : environment(environment)
    , makeWindow(std::move(makeWindow))
{
}

SettingsWindowHost::~SettingsWindowHost()
{
    if (window)
        window->removeEventFilter(this);
}

void SettingsWindowHost::open()
{
    if (!makeWindow)
        return;
    const bool isNew = !window;
    if (!window) {
        window = makeWindow();
        window->installEventFilter(this);
    }
    // Placed before it shows, as a position of the program's own: a window manager placing it
    // by itself may leave its bottom below the work area (openbox on a 768-pixel screen).
    if (!window->isVisible()) {
        if (isNew)
            window->adjustSize();
        place(isNew);
    }
    window->show();
    bringToFront();
}

void SettingsWindowHost::place(bool isNew)
{
    const ScreenCoordinates coordinates = ScreenCoordinates::ofPrimaryScreen();
    const QRect qtFrame = !window->isVisible() && frameWhenHidden ? *frameWhenHidden : window->frameGeometry();
    const RectF frame = coordinates.fromQt(QRectF(qtFrame));
    const auto screens = environment.platform.screens.screens();
    // A new window is on no screen yet: it goes to the middle of the pointer's.
    const auto current = isNew ? std::nullopt : screenHolding(frame, screens);
    auto origin = SettingsWindowPlacement::placeOnPointerScreen(frame, current, screens, environment.platform.screens.pointerLocation());
    // Whole on its screen, its title bar reachable: left where it is only while that holds.
    if (!origin && current)
        origin = SettingsWindowPlacement::keepInside(frame, current->visibleFrame);
    if (origin) {
        const QRectF moved = coordinates.toQt(RectF(*origin, frame.size));
        window->move(moved.topLeft().toPoint());
    }
}

bool SettingsWindowHost::eventFilter(QObject* watched, QEvent* event)
{
    // The native window's: the widget's frame margins may be older than its last move.
    if (watched == window.get() && event->type() == QEvent::Hide && window->windowHandle())
        frameWhenHidden = window->windowHandle()->frameGeometry();
    return false;
}

void SettingsWindowHost::openShortcutSettings()
{
    open();
    if (window)
        showShortcutRecorder(*window);
}

void SettingsWindowHost::bringToFront()
{
    environment.seams.application.activate();
    // Placed once the window is on screen and its frame is known.
    environment.executor.main().post([this, alive = std::weak_ptr<int>(lifetime)] {
        if (!alive.lock() || !window || !window->isVisible())
            return;
        place(false);
        window->raise();
        window->activateWindow();
    });
}

} // namespace lumenfly
