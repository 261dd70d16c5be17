#include "shell/ApplicationScene.h"

#include "shell/LumenflyCoordinator.h"
#include "shell/MenuBarMenu.h"
#include "shell/OverlayWindowService.h"
#include "shell/PanelShortcut.h"
#include "shell/SettingsRoot.h"
#include "shell/SettingsWindowPlacement.h"
#include "shell/UpdateManager.h"

#include "platform/ApplicationObject.h"
#include "platform/GlobalShortcuts.h"
#include "platform/ScreenCoordinates.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"
#include "runtime/BuildSettings.h"
#include "runtime/Executor.h"

#include <QWidget>

namespace lumenfly {

ApplicationScene::ApplicationScene(const ShellEnvironment& environment, AppDelegate::Launch launch, SettingsWindowMaker makeSettingsWindow)
    : environment(environment)
    , appDelegate(environment, std::move(launch))
    , makeSettingsWindow(std::move(makeSettingsWindow))
    , activeChanges(environment.seams.application.onActiveChanged([this](bool isActive) {
        if (isActive)
            appDelegate.applicationDidBecomeActive();
    }))
{
    appDelegate.openShortcutSettings = [this] { openShortcutSettings(); };
}

ApplicationScene::~ApplicationScene() = default;

Menu ApplicationScene::menu()
{
    MenuBarMenu menuBar {
        .permissions = appDelegate.permissions(),
        .onShow = [this] {
            if (auto* coordinator = appDelegate.coordinator())
                coordinator->toggle();
        },
        .onResetPosition = [this] {
            if (auto* coordinator = appDelegate.coordinator())
                coordinator->overlay().resetPosition();
        },
        .onQuit = [&application = environment.seams.application] { application.terminate(); },
        .onAbout = [&application = environment.seams.application] {
            application.activate();
            application.showAboutPanel();
        },
        .onSettings = makeSettingsWindow ? std::function<void()>([this] { openSettings(); }) : std::function<void()>(),
        .onCheckForUpdates = [this] {
            if (auto* updates = appDelegate.updateManager())
                updates->checkForUpdates();
        },
        .openURL = [&workspace = environment.platform.workspace](const QUrl& url) { workspace.open(url); },
        .showShortcut = heldPanelShortcut(environment.seams.shortcuts),
        .siteAddress = QStringLiteral(LUMENFLY_WEBSITE),
        .localization = environment.localization,
    };
    Menu menu = menuBar.menu();
    // Until there is a settings window, its entry is there but cannot be chosen.
    if (!makeSettingsWindow)
        for (MenuItem& item : menu.items)
            if (item.identifier == QStringLiteral("menubar.settings"))
                item.isEnabled = false;
    return menu;
}

void ApplicationScene::openSettings()
{
    if (!makeSettingsWindow)
        return;
    if (!settingsWindow)
        settingsWindow = makeSettingsWindow(appDelegate);
    settingsWindow->show();
    bringSettingsToFront();
}

void ApplicationScene::openShortcutSettings()
{
    openSettings();
    if (settingsWindow)
        showShortcutRecorder(*settingsWindow);
}

void ApplicationScene::bringSettingsToFront()
{
    environment.seams.application.activate();
    // Placed once the window is on screen and its frame is known.
    environment.executor.main().post([this, alive = std::weak_ptr<int>(lifetime)] {
        if (!alive.lock() || !settingsWindow || !settingsWindow->isVisible())
            return;
        const ScreenCoordinates coordinates = ScreenCoordinates::ofPrimaryScreen();
        const RectF frame = coordinates.fromQt(QRectF(settingsWindow->frameGeometry()));
        const auto screens = environment.platform.screens.screens();
        const auto current = screenHolding(frame, screens);
        if (const auto origin = SettingsWindowPlacement::placeOnPointerScreen(frame, current, screens, environment.platform.screens.pointerLocation())) {
            const QRectF moved = coordinates.toQt(RectF(*origin, frame.size));
            settingsWindow->move(moved.topLeft().toPoint());
        }
        settingsWindow->raise();
        settingsWindow->activateWindow();
    });
}

std::unique_ptr<ApplicationScene> launchLumenfly(
    const ShellEnvironment& environment, AppDelegate::Launch launch, ApplicationScene::SettingsWindowMaker makeSettingsWindow)
{
    auto scene = std::make_unique<ApplicationScene>(environment, std::move(launch), std::move(makeSettingsWindow));
    scene->delegate().applicationDidFinishLaunching();
    if (auto* coordinator = scene->delegate().coordinator())
        coordinator->openSettings = [scene = scene.get()] { scene->openSettings(); };
    return scene;
}

} // namespace lumenfly
