#pragma once

#include "platform/GlobalShortcuts.h"
#include "runtime/Paths.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace lumenfly {

class ApplicationObject;
class ConfigurationStore;
class Executor;
class Localization;
class ModelContext;
class NotificationCenter;
class PermissionsService;
class Screens;
class UserDefaults;

// What the settings window and the first-run wizard work on. Everything referenced outlives them.
struct SettingsContext {
    ConfigurationStore& store;
    PermissionsService& permissions;
    const Localization& localization;
    // Where lumenFlyLanguageChanged is posted and heard.
    NotificationCenter& notifications;
    // The application's standard defaults: the remembered pane and the interface language.
    UserDefaults& defaults;
    GlobalShortcuts& shortcuts;
    // The name the panel's shortcut is recorded under.
    ShortcutName panelShortcut;
    const Screens& screens;
    ApplicationObject& application;
    // The main queue and its clock: the wizard's delayed advance runs there.
    Executor& executor;
    // Where the older version's state file is looked for.
    Paths paths;
    // The folders of desktop entries: the applications whose copies can be kept out of the history.
    QStringList applicationsFolders;
    // The clipboard history the clipboard pane clears.
    std::shared_ptr<ModelContext> clipboard;
    // Registers or unregisters the login item; answers the state it is in afterwards.
    std::function<bool(bool enabled)> setLaunchAtLogin;
    // Asks the system to let the application read and arrange windows; the answer comes through
    // the permissions service.
    std::function<void()> promptForAccessibility;
    // Whether the system has settings pages for the permissions to open (Linux has none).
    bool canOpenSystemSettings = false;
};

// What the panes tell the running application, after the matching change. Each may be empty.
struct SettingsCallbacks {
    // Rebuilds the active tab's row providers.
    std::function<void()> onConfigsChanged;
    // Restyles a shown panel and its dimming backdrop.
    std::function<void()> onPanelStyleChanged;
    std::function<void()> onDoubleCommandChanged;
    // Makes the hot corner watcher use the corner now stored.
    std::function<void()> onHotCornerChanged;
};

} // namespace lumenfly
