/*
 * Builds the tray menu by binding its entries to the delegate, the coordinator, the application
 * and the settings window's host, and passes activation on to the delegate. Most of the work
 * happens later, when an entry is chosen, so the objects behind the closures must still exist
 * then.
 */
#include "shell/ApplicationScene.h"

#include "shell/AppDelegate.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/MenuBarMenu.h"
#include "shell/OverlayWindowService.h"
#include "shell/PanelShortcut.h"
#include "shell/SettingsWindowHost.h"
#include "shell/UpdateManager.h"

#include "platform/ApplicationObject.h"
#include "platform/GlobalShortcuts.h"
#include "platform/Workspace.h"
#include "runtime/BuildSettings.h"

namespace lumenfly {

ApplicationScene::ApplicationScene(const ShellEnvironment& environment, AppDelegate& delegate, SettingsWindowHost& settings,
    std::function<void(const QUrl&)> showPageNotShown)
    : environment(environment)
    , appDelegate(delegate)
    , settings(settings)
    , showPageNotShown(std::move(showPageNotShown))
    , activeChanges(environment.seams.application.onActiveChanged([&delegate](bool isActive) {
        // Only gaining activation matters here; losing it is ignored. The handler captures the
        // delegate and not the scene.
        if (isActive)
            delegate.applicationDidBecomeActive();
    }))
{
}

ApplicationScene::~ApplicationScene() = default;

Menu ApplicationScene::menu()
{
    // Whether a settings window exists is read while the menu is built, both for the action, left
    // empty without one, and for the entry's enabled state below.
    MenuBarMenu menuBar {
        .permissions = appDelegate.permissions(),
        .onShow = [this] { appDelegate.coordinator()->toggle(); },
        .onResetPosition = [this] { appDelegate.coordinator()->overlay().resetPosition(); },
        .onQuit = [&application = environment.seams.application] { application.terminate(); },
        .onAbout = [&application = environment.seams.application] {
            // Activation comes first because the application runs as an accessory and may not be
            // the active one when the menu is used.
            application.activate();
            application.showAboutPanel();
        },
        .onSettings = settings.exists() ? std::function<void()>([this] { openSettings(); }) : std::function<void()>(),
        .onCheckForUpdates = [this] { appDelegate.updateManager()->checkForUpdates(); },
        .openWebPage = [&workspace = environment.platform.workspace](const QUrl& url, std::function<void(bool)> done) {
            workspace.openWebPage(url, std::move(done));
        },
        .onPageNotShown = [this, alive = std::weak_ptr(lifetime)](const QUrl& url) {
            // The lifetime is tested before showPageNotShown, which is itself a member of the
            // scene and can't be read once the scene is gone.
            if (alive.lock() && showPageNotShown)
                showPageNotShown(url);
        },
        .showShortcut = heldPanelShortcut(environment.seams.shortcuts),
        .siteAddress = QStringLiteral(LUMENFLY_WEBSITE),
        .localization = environment.localization,
    };
    Menu menu = menuBar.menu();
    // Until there is a settings window, its entry is there but cannot be chosen.
    if (!settings.exists())
        for (MenuItem& item : menu.items)
            if (item.identifier == QStringLiteral("menubar.settings"))
                item.isEnabled = false;
    return menu;
}

void ApplicationScene::openSettings()
{
    settings.open();
}

// The notice of a refused shortcut calls the settings host directly, so a change made only here
// would not reach it.
void ApplicationScene::openShortcutSettings()
{
    settings.openShortcutSettings();
}

} // namespace lumenfly
