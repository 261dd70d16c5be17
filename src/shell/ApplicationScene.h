#pragma once

#include "shell/AppDelegate.h"

#include "model/Menu.h"
#include "runtime/Subscription.h"


#include <memory>

class QWidget;

namespace lumenfly {

// The application as the user meets it: the tray item with its menu and the settings window,
// around the one application delegate, which it launches. Main thread only.
class ApplicationScene {
public:
    // What the settings window is made of; absent, there is no settings window to open.
    using SettingsWindowMaker = std::function<std::unique_ptr<QWidget>(AppDelegate& delegate)>;

    ApplicationScene(const ShellEnvironment& environment, AppDelegate::Launch launch, SettingsWindowMaker makeSettingsWindow);
    ~ApplicationScene();
    ApplicationScene(const ApplicationScene&) = delete;
    ApplicationScene& operator=(const ApplicationScene&) = delete;

    AppDelegate& delegate() { return appDelegate; }
    // The tray item's menu, built afresh each time it opens.
    Menu menu();
    // Brings the settings window up on the pointer's screen.
    void openSettings();
    // The same, on the general pane with the keyboard on the shortcut recorder.
    void openShortcutSettings();

private:
    void bringSettingsToFront();

    const ShellEnvironment environment;
    AppDelegate appDelegate;
    SettingsWindowMaker makeSettingsWindow;
    std::unique_ptr<QWidget> settingsWindow;
    Subscription activeChanges;
    std::shared_ptr<int> lifetime = std::make_shared<int>();
};

// Starts the application: the scene, then the delegate's launch. What main() calls, on the real
// desktop, and what tests call on the simulated one.
std::unique_ptr<ApplicationScene> launchLumenfly(
    const ShellEnvironment& environment, AppDelegate::Launch launch, ApplicationScene::SettingsWindowMaker makeSettingsWindow = {});

} // namespace lumenfly
