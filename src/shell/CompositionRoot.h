#pragma once

#include "shell/FrontApplication.h"
#include "shell/ShellEnvironment.h"

#include "panel/OverlayController.h"
#include "runtime/NotificationCenter.h"

#include <functional>
#include <memory>

namespace glassmith {
class Glassmith;
} // namespace glassmith

namespace lumenfly {

class AXBruteForceService;
class AccessibilityService;
class CaptureLimiter;
class ClipboardCapture;
class ConfigurationStorage;
class ConfigurationStore;
class DesktopApplications;
class DockReader;
class DoubleCommandHotkeyController;
class HotCornerController;
class HotkeyService;
class LumenflyCoordinator;
class LumenflyURLHandler;
class ModelContext;
class OverlayPanelWindow;
class OverlayWindowService;
class PanelWindow;
class PasteService;
class PermissionsService;
class PasteboardWatcher;
class PluginAlertPresenter;
class PluginFileActions;
class PluginRunner;
class PreviewService;
class QuickLookController;
class RecentItemsReader;
class RowRegistry;
class SkyLightLoader;
class ShortcutRefusalNotice;
class SkyLightWindowService;
class SystemHotCornerMonitor;
class ThumbnailGenerator;
class TilePictureCache;
class UpdateManager;
class WindowActivation;
class WindowActivationRegistry;
class WorkspaceService;
class XbelRecentItems;

// Makes and owns every service of the running shell and the coordinator on them, each handed
// only what it uses. Made at launch; it opens the clipboard history and the configuration and
// starts nothing. Main thread only.
class CompositionRoot {
public:
    // What launching opens and tells the user through, replaceable in tests.
    struct Launch {
        std::function<std::shared_ptr<ModelContext>()> bootstrapModelContainer;
        std::function<std::unique_ptr<ConfigurationStorage>()> makeConfigurationStorage;
        // Tells the user that updates come from whatever installed the application.
        std::function<void()> showUpdatesManagedByInstaller;
        // What the action of the notice that the panel's shortcut is taken does.
        std::function<void()> openShortcutSettings;
    };

    CompositionRoot(const ShellEnvironment& environment, const Launch& launch);
    ~CompositionRoot();
    CompositionRoot(const CompositionRoot&) = delete;
    CompositionRoot& operator=(const CompositionRoot&) = delete;

    // Switches the window module and the coordinator on; again does nothing.
    void start();

    LumenflyCoordinator& coordinator() const { return *coordinatorObject; }
    PermissionsService& permissions() const { return *permissionsService; }
    // The desktop's shortcuts as the settings and the wizard use them: a refusal of the panel's
    // shortcut is told to the user.
    ShortcutRefusalNotice& shortcuts() const { return *shortcutNotice; }
    const std::shared_ptr<ModelContext>& container() const { return modelContext; }
    ConfigurationStore& store() const { return *configuration; }
    UpdateManager& updateManager() const { return *updates; }
    LumenflyURLHandler& urlHandler() const { return *links; }

private:
    // The open panel: a new panel, its view and its window, around the services above.
    std::unique_ptr<PanelWindow> makePanel(OverlayController::Callbacks callbacks);

    const ShellEnvironment environment;
    std::unique_ptr<PermissionsService> permissionsService;
    std::unique_ptr<ShortcutRefusalNotice> shortcutNotice;
    std::unique_ptr<UpdateManager> updates;
    std::shared_ptr<ModelContext> modelContext;
    std::unique_ptr<ConfigurationStore> configuration;
    NotificationCenter notificationCenter;
    FrontApplication front;

    std::unique_ptr<SkyLightLoader> loader;
    std::shared_ptr<glassmith::Glassmith> glassmith;
    std::unique_ptr<SkyLightWindowService> skyLight;
    std::unique_ptr<WorkspaceService> workspaceService;
    std::unique_ptr<AccessibilityService> ax;
    std::shared_ptr<WindowActivationRegistry> activationRegistry;
    std::unique_ptr<WindowActivation> windowActivation;
    std::unique_ptr<AXBruteForceService> bruteForce;
    std::unique_ptr<DesktopApplications> desktopApplications;
    std::unique_ptr<DockReader> dockReader;
    std::unique_ptr<RecentItemsReader> recentReader;
    std::unique_ptr<XbelRecentItems> desktopRecents;
    std::unique_ptr<CaptureLimiter> limiter;
    std::unique_ptr<ThumbnailGenerator> thumbnails;
    // Outlives the panel, whose tiles draw from it.
    std::unique_ptr<TilePictureCache> tilePictures;
    std::unique_ptr<PreviewService> previews;
    std::unique_ptr<QuickLookController> quickLook;
    std::unique_ptr<HotkeyService> hotkeyService;
    std::unique_ptr<DoubleCommandHotkeyController> doubleCommand;
    std::unique_ptr<SystemHotCornerMonitor> hotCornerMonitor;
    std::unique_ptr<HotCornerController> hotCornerController;
    std::unique_ptr<PasteboardWatcher> watcher;
    std::unique_ptr<PasteService> pasteService;
    std::unique_ptr<PluginRunner> pluginRunner;
    std::unique_ptr<PluginAlertPresenter> pluginAlerts;
    std::unique_ptr<PluginFileActions> pluginFileActions;
    std::unique_ptr<ClipboardCapture> clipboardCapture;
    std::unique_ptr<RowRegistry> rowRegistry;
    // Every opening's panel is shown in this one window, made at the first.
    std::shared_ptr<OverlayPanelWindow> panelWindow;
    // After the registry: the open panel reads it until the panel goes.
    std::unique_ptr<OverlayWindowService> windowService;
    // Last: it hears every service above until it goes.
    std::shared_ptr<LumenflyCoordinator> coordinatorObject;
    std::unique_ptr<LumenflyURLHandler> links;
};

} // namespace lumenfly
