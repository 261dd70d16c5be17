#include "shell/SettingsWindowHost.h"

#include "shell/SettingsRoot.h"
#include "shell/SettingsWindowPlacement.h"

#include "platform/ApplicationObject.h"
#include "platform/ScreenCoordinates.h"
#include "platform/Screens.h"
#include "runtime/Executor.h"

#include <QWidget>

namespace lumenfly {

SettingsWindowHost::SettingsWindowHost(const ShellEnvironment& environment, Maker makeWindow)
    : environment(environment)
    , makeWindow(std::move(makeWindow))
{
}

SettingsWindowHost::~SettingsWindowHost() = default;

void SettingsWindowHost::open()
{
    if (!makeWindow)
        return;
    if (!window)
        window = makeWindow();
    window->show();
    bringToFront();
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
        const ScreenCoordinates coordinates = ScreenCoordinates::ofPrimaryScreen();
        const RectF frame = coordinates.fromQt(QRectF(window->frameGeometry()));
        const auto screens = environment.platform.screens.screens();
        const auto current = screenHolding(frame, screens);
        if (const auto origin = SettingsWindowPlacement::placeOnPointerScreen(frame, current, screens, environment.platform.screens.pointerLocation())) {
            const QRectF moved = coordinates.toQt(RectF(*origin, frame.size));
            window->move(moved.topLeft().toPoint());
        }
        window->raise();
        window->activateWindow();
    });
}

} // namespace lumenfly
