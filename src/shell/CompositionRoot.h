#pragma once

#include "shell/FrontApplication.h"
#include "shell/ShellEnvironment.h"

#include "runtime/NotificationCenter.h"
#include "runtime/Subscription.h"

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace glassmith {
class Glassmith;
} // namespace glassmith

namespace lumenfly {

class AXBruteForceService;
class AccessibilityService;
class AppDelegate;
class ApplicationScene;
class CaptureLimiter;
class ClipboardCapture;
class ConfigurationStorage;
class ConfigurationStore;
class DefaultProviderFactory;
class DesktopApplications;
class DockReader;
class DoubleCommandHotkeyController;
class HotCornerController;
class HotkeyService;
class LumenflyCoordinator;
class LumenflyURLHandler;
class ModelContext;
class OnboardingPresenter;
class OverlayWindowService;
class PanelMaker;
class PasteService;
class PermissionsService;
class PasteboardWatcher;
class PluginAlertPresenter;
class PluginFileActions;
class PluginRunner;
class WidgetAlertPresenter;
class WidgetPluginBridge;
class WidgetWeb;
class PreviewService;
class QuickLookController;
class RecentItemsReader;
class RowRegistry;
class SettingsWindowHost;
class SkyLightLoader;
class ShortcutRefusalNotice;
class SkyLightWindowService;
class SystemHotCornerMonitor;
class ThemeIconReader;
class ThumbnailGenerator;
class TilePictureCache;
class UpdateManager;
class WindowActivation;
class WindowActivationRegistry;
class WorkspaceService;
class XbelRecentItems;

// Makes and owns every service of the running shell, the coordinator on them and the application
// as the user meets it (the delegate, the tray's menu, the settings window and the first-run
// wizard), each handed only what it uses. Made at launch, over the desktop the environment holds;
// it opens the clipboard history and the configuration and starts nothing. Main thread only.
class CompositionRoot {
public:
    // What launching opens and tells the user through, replaceable in tests.
    struct Launch {
        std::function<std::shared_ptr<ModelContext>()> bootstrapModelContainer;
        std::function<std::unique_ptr<ConfigurationStorage>()> makeConfigurationStorage;
        // Tells the user that updates come from whatever installed the application.
        std::function<void()> showUpdatesManagedByInstaller;
        // Tells the user where a web page is that no browser showed.
        std::function<void(const QUrl&)> showPageWithoutBrowser;
        std::function<std::unique_ptr<OnboardingPresenter>(const ShellEnvironment& environment)> makeOnboarding;
        // Absent, there is no settings window to open.
        std::function<std::unique_ptr<QWidget>(AppDelegate& delegate)> makeSettingsWindow;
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
    AppDelegate& delegate() const { return *appDelegate; }
    ApplicationScene& scene() const { return *applicationScene; }
    OnboardingPresenter& onboarding() const { return *onboardingPresenter; }

private:
    std::shared_ptr<DefaultProviderFactory> makeProviderFactory();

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
    std::optional<Subscription> applicationIconsWatch;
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
    std::unique_ptr<ThemeIconReader> themeIcons;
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
#if LUMENFLY_WEB_WIDGETS
    std::unique_ptr<WidgetPluginBridge> widgetPluginBridge;
    // Outlives the rows' hosts; the pages still open and the profile go with it.
    std::unique_ptr<WidgetWeb> widgetWeb;
    std::unique_ptr<WidgetAlertPresenter> widgetAlerts;
#endif
    std::unique_ptr<ClipboardCapture> clipboardCapture;
    std::unique_ptr<RowRegistry> rowRegistry;
    std::unique_ptr<PanelMaker> panels;
    // After the registry: the open panel reads it until the panel goes.
    std::unique_ptr<OverlayWindowService> windowService;
    // It hears every service above until it goes.
    std::shared_ptr<LumenflyCoordinator> coordinatorObject;
    std::unique_ptr<LumenflyURLHandler> links;
    // Made first, for the notice and the coordinator to open; its window, made at the first opening,
    // reads the services above, so it goes before them.
    std::unique_ptr<SettingsWindowHost> settingsHost;
    std::unique_ptr<OnboardingPresenter> onboardingPresenter;
    std::unique_ptr<AppDelegate> appDelegate;
    std::unique_ptr<ApplicationScene> applicationScene;
};

// Starts the application over the environment's desktop: the root, then the delegate's launch.
// What the application's own start calls, on the real desktop, and what tests and benchmarks call
// on the simulated one.
std::unique_ptr<CompositionRoot> launchLumenfly(const ShellEnvironment& environment, CompositionRoot::Launch launch);

} // namespace lumenfly
