#pragma once

#include "shell/AppDelegate.h"
#include "shell/ShellEnvironment.h"

#include "model/Menu.h"
#include "runtime/Subscription.h"

#include <QUrl>

#include <functional>
#include <memory>

namespace lumenfly {

class SettingsWindowHost;

// The application as the user meets it: the tray item's menu and the settings window, around the
// application delegate, which hears when the application becomes active. Main thread only.
class ApplicationScene {
public:
    // `showPageNotShown` tells the user where a page is that no browser showed.
    ApplicationScene(const ShellEnvironment& environment, AppDelegate& delegate, SettingsWindowHost& settings,
        std::function<void(const QUrl&)> showPageNotShown = {});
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
    const ShellEnvironment environment;
    AppDelegate& appDelegate;
    SettingsWindowHost& settings;
    const std::function<void(const QUrl&)> showPageNotShown;
    // A browser's answer may come after the scene is gone.
    std::shared_ptr<int> lifetime = std::make_shared<int>();
    Subscription activeChanges;
};

} // namespace lumenfly
