#include "shell/CompositionRoot.h"

#include "shell/AppDelegate.h"
#include "shell/ApplicationScene.h"
#include "shell/DoubleCommandHotkeyController.h"
#include "shell/HotCornerController.h"
#include "shell/HotkeyService.h"
#include "shell/LaunchAtLogin.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OnboardingPresenter.h"
#include "shell/OverlayWindowService.h"
#include "shell/PanelMaker.h"
#include "shell/PanelShortcut.h"
#include "shell/QtBackdropWindow.h"
#include "shell/SettingsWindowHost.h"
#include "shell/ShortcutRefusalNotice.h"
#include "shell/SystemHotCornerMonitor.h"
#include "shell/UpdateManager.h"

#include "Glassmith/ModuleContext.h"
#include "Glassmith/facade/Glassmith.h"
#include "clipboard/ClipboardCapture.h"
#include "clipboard/PasteService.h"
#include "clipboard/PasteboardWatcher.h"
#include "model/ConfigurationStorage.h"
#include "model/ConfigurationStore.h"
#include "model/RowRegistry.h"
#include "platform/ApplicationObject.h"
#include "platform/DesktopApplications.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "plugins/LumenflyURLHandler.h"
#include "plugins/PluginApproval.h"
#include "plugins/PluginFileActions.h"
#include "plugins/PluginRunner.h"
#if LUMENFLY_WEB_WIDGETS
#include "widgets/SystemWidgetPluginBridge.h"
#include "widgets/WidgetAlertPresenter.h"
#include "widgets/WidgetWeb.h"
#endif
#include "providers/ApplicationEntry.h"
#include "providers/DefaultProviderFactory.h"
#include "providers/files/ThemeIconReader.h"
#include "providers/windows/AppWindowsProvider.h"
#include "rowviews/TilePictureCache.h"
#include "runtime/Executor.h"
#include "services/AXBruteForceService.h"
#include "services/AccessibilityService.h"
#include "services/CaptureLimiter.h"
#include "services/DockReader.h"
#include "services/PermissionsService.h"
#include "services/PreviewService.h"
#include "services/QuickLookController.h"
#include "services/RecentItemsReader.h"
#include "services/SkyLightLoader.h"
#include "services/SkyLightWindowService.h"
#include "services/ThumbnailGenerator.h"
#include "services/WindowActivation.h"
#include "services/WindowActivationRegistry.h"
#include "services/WorkspaceService.h"
#include "services/XbelRecentItems.h"
#include "ui/ApplyAppearance.h"

#include <QCoreApplication>

namespace lumenfly {

// Start-up, bottom-up, each made from what is made before it and let go in the reverse:
//  0. the application becomes an accessory; the host of the settings window (made at its first
//     opening), the permissions, the notice of a taken shortcut, the update manager, the
//     clipboard history and the configuration, whose launch-at-login and appearance are applied
//     at once;
//  1. the window module and the window services on it (loader, module, SkyLight, workspace,
//     accessibility, activation, the brute-force search);
//  2. what the rows read: desktop applications, the Dock's pins, the recent lists, captures,
//     thumbnails, previews and Quick Look;
//  3. the ways in: the shortcut, the double-command key, the hot corner;
//  4. the clipboard: the watcher (from the pasteboard's count at launch) and paste;
//  5. the panel's window service;
//  6. the plugins' runner, alerts and file actions; the widgets' plugin bridge, pages and questions;
//  7. the row providers' factory, the rows' registry, the clipboard's capture and the panel's maker;
//  8. the coordinator on all of them, and the handler of the application's links;
//  9. the first-run wizard, the delegate and the scene (the tray's menu).
// start() then starts the window module and the activation registry, then the coordinator.
CompositionRoot::CompositionRoot(const ShellEnvironment& environment, const Launch& launch) : environment(environment)
{
    environment.seams.application.setActivationPolicy(ActivationPolicy::accessory);
    SettingsWindowHost::Maker makeSettingsWindow;
    if (launch.makeSettingsWindow)
        makeSettingsWindow = [this, make = launch.makeSettingsWindow] { return make(*appDelegate); };
    settingsHost = std::make_unique<SettingsWindowHost>(environment, std::move(makeSettingsWindow));
    permissionsService = std::make_unique<PermissionsService>(environment.executor,
        PermissionsService::Seams {environment.platform.workspace, environment.platform.accessibility, environment.platform.windowServer,
            environment.platform.screenCapture},
        std::int32_t(QCoreApplication::applicationPid()), environment.paths.homeFolder());
    shortcutNotice = std::make_unique<ShortcutRefusalNotice>(environment.seams.shortcuts, toggleLumenfly(), environment.seams.notifications,
        environment.localization, [&settings = *settingsHost] { settings.openShortcutSettings(); });
    updates = std::make_unique<UpdateManager>(environment.seams.updater, environment.seams.application);
    updates->onManagedByInstaller = launch.showUpdatesManagedByInstaller;
    modelContext = launch.bootstrapModelContainer();
    configuration = std::make_unique<ConfigurationStore>(
        launch.makeConfigurationStorage(), std::shared_ptr<const Clock>(std::shared_ptr<void>(), &environment.executor.clock()));
    ConfigurationStore& store = *configuration;
    syncLaunchAtLogin(store.preferences(), environment.seams.loginItem);
    applyAppearance(store.preferences().appearance.get());

    const Platform& platform = environment.platform;
    Executor& executor = environment.executor;

    glassmith::ModuleContext& moduleContext = environment.windowModule;
    loader = std::make_unique<SkyLightLoader>(moduleContext);
    glassmith = glassmith::Glassmith::create(moduleContext);
    skyLight = std::make_unique<SkyLightWindowService>(moduleContext, *loader);
    workspaceService = std::make_unique<WorkspaceService>(moduleContext, *loader, environment.applicationsFolders);
    applicationIconsWatch = keepApplicationIconsWhileUnchanged(platform.fileWatcher, environment.applicationsFolders);
    ax = std::make_unique<AccessibilityService>(glassmith, *skyLight, *loader);
    activationRegistry = std::make_shared<WindowActivationRegistry>(glassmith, executor.clock());
    windowActivation = std::make_unique<WindowActivation>(moduleContext, *loader, activationRegistry);
    bruteForce = std::make_unique<AXBruteForceService>(moduleContext, *loader);

    desktopApplications = std::make_unique<DesktopApplications>(environment.applicationsFolders);
    dockReader = std::make_unique<DockReader>(platform.pinnedApplications, *desktopApplications, environment.localization);
    recentReader = std::make_unique<RecentItemsReader>(environment.paths);
    desktopRecents = std::make_unique<XbelRecentItems>(environment.paths);
    limiter = std::make_unique<CaptureLimiter>(executor);
    thumbnails = std::make_unique<ThumbnailGenerator>(glassmith, *ax);
    tilePictures = std::make_unique<TilePictureCache>();
    // The platform has told Qt the desktop's icon theme by now.
    themeIcons = std::make_unique<ThemeIconReader>(executor, ThemeIconReader::Setup::ofApplication());
    previews = std::make_unique<PreviewService>(*thumbnails, platform.fileThumbnailer, executor);
    quickLook = std::make_unique<QuickLookController>(environment.quickLookPanel);

    hotkeyService = std::make_unique<HotkeyService>();
    doubleCommand = std::make_unique<DoubleCommandHotkeyController>();
    hotCornerMonitor = std::make_unique<SystemHotCornerMonitor>(environment.seams.eventMonitors, environment.seams.application, executor);
    hotCornerController = std::make_unique<HotCornerController>(*hotCornerMonitor, executor, platform.screens);

    // What is on the pasteboard at launch is not captured: the watcher starts from its count.
    watcher = std::make_unique<PasteboardWatcher>(executor, platform.pasteboard, platform.workspace);
    watcher->frontmostBundleIDProvider = [&workspace = platform.workspace]() -> std::optional<QString> {
        const auto front = workspace.frontmostApplication();
        return front ? front->bundleIdentifier : std::nullopt;
    };
    watcher->excludeBundleIDsProvider = [&store = store] { return store.preferences().clipboardExcludeBundleIDs.get(); };
    pasteService = std::make_unique<PasteService>(executor, platform.workspace, platform.accessibility, platform.keyStrokes, platform.pasteboard);

    windowService = std::make_unique<OverlayWindowService>(executor, platform.screens, environment.seams.application,
        environment.seams.eventMonitors, [&store = store] { return &store.preferences(); }, [] { return std::make_unique<QtBackdropWindow>(); });
    windowService->onPositionChanged = [&store = store] { store.save(); };

    pluginRunner = std::make_unique<SystemPluginRunner>(executor, platform.processLauncher, QStringLiteral("/bin/zsh"));
    pluginAlerts = std::make_unique<SystemPluginAlertPresenter>(environment.localization, executor.main());
    pluginFileActions = std::make_unique<SystemPluginFileActions>(*workspaceService, executor.main(), environment.localization);
#if LUMENFLY_WEB_WIDGETS
    widgetPluginBridge = std::make_unique<SystemWidgetPluginBridge>(
        [&store = store] {
            // Each plugins row's folder once, in tab and row order.
            QStringList folders;
            for (const QString& folder : store.occupiedFolderPaths(TabRowType::plugins, QUuid()))
                if (!folder.isEmpty() && !folders.contains(folder))
                    folders << folder;
            return folders;
        },
        PluginTrustRecords::over(store).pluginAllowlistProvider, environment.paths.applicationCachesFolder() + QStringLiteral("/Plugins"),
        *pluginRunner, Seconds(30.0), executor);
    widgetWeb = std::make_unique<WidgetWeb>(executor);
    widgetWeb->setURLOpener([&workspace = *workspaceService](const QUrl& link) { workspace.open(link); });
    widgetWeb->setLanguage([localization = environment.localization] { return localization.languageCode(); });
    // Asked now, on a worker, so that the first panel already knows whether its pages may run.
    widgetWeb->sandbox();
    widgetAlerts = std::make_unique<SystemWidgetAlertPresenter>(environment.localization, executor.main());
#endif

    rowRegistry = std::make_unique<RowRegistry>(store, modelContext, makeProviderFactory());
    clipboardCapture = std::make_unique<ClipboardCapture>(modelContext, store.preferences(), executor);
    panels = std::make_unique<PanelMaker>(PanelMaker::Services {
        .panel = {store, *rowRegistry, executor, notificationCenter, *quickLook, platform.screens, environment.localization},
        .previews = *previews,
        .limiter = *limiter,
        .thumbnails = *thumbnails,
        .fileThumbnailer = platform.fileThumbnailer,
        .pictures = *tilePictures,
        .themeIcons = *themeIcons,
    });

    coordinatorObject = LumenflyCoordinator::create(LumenflyCoordinator::Services {
        .store = store,
        .registry = *rowRegistry,
        .windowService = *windowService,
        .quickLook = *quickLook,
        .hotkeys = *hotkeyService,
        .doubleCommand = *doubleCommand,
        .hotCorner = *hotCornerController,
        .watcher = *watcher,
        .clipboardCapture = *clipboardCapture,
        .workspaceService = *workspaceService,
        .front = front,
        .notifications = notificationCenter,
        .workspace = platform.workspace,
        .eventMonitors = environment.seams.eventMonitors,
        .shortcuts = environment.seams.shortcuts,
        .application = environment.seams.application,
        .executor = executor,
        .cachesFolder = environment.paths.applicationCachesFolder(),
        .files = platform.fileWatcher,
        .searchRoots = environment.searchRoots,
        .scanInstalledApps = environment.scanInstalledApps,
        .panels = *panels,
        .settings = *settingsHost,
    });
    links = std::make_unique<LumenflyURLHandler>(executor.clock());

    onboardingPresenter = launch.makeOnboarding(environment);
    appDelegate = std::make_unique<AppDelegate>(*this, *onboardingPresenter);
    applicationScene = std::make_unique<ApplicationScene>(environment, *appDelegate, *settingsHost, launch.showPageWithoutBrowser);
}

CompositionRoot::~CompositionRoot()
{
    // What the user meets goes first: the wizard and the settings window read every service. The
    // coordinator hides the panel as it goes; the rows go before the window module stops.
    applicationScene.reset();
    appDelegate.reset();
    onboardingPresenter.reset();
    settingsHost.reset();
    coordinatorObject.reset();
    rowRegistry.reset();
    glassmith->stop();
}

void CompositionRoot::start()
{
    if (coordinatorObject->isStarted())
        return;
    glassmith->start();
    activationRegistry->start();
    coordinatorObject->start();
}

// What the rows are made from: the services above and the state the root keeps for them.
std::shared_ptr<DefaultProviderFactory> CompositionRoot::makeProviderFactory()
{
    const Platform& platform = environment.platform;
    ConfigurationStore& store = *configuration;
    const PluginTrustRecords trust = PluginTrustRecords::over(store);
    DefaultProviderFactory::Callbacks callbacks;
    callbacks.recencyProvider = [&front = front](std::int32_t pid) { return front.lastActivation(pid); };
    callbacks.onCustomItemsChanged = [&store] { store.save(); };
    callbacks.shouldPasteOnSelect = [&store] { return store.preferences().pasteOnSelect.get(); };
    callbacks.pasteTargetProvider = [&front = front] { return front.pasteTarget(); };
    callbacks.pasteIntoApp = [&paste = *pasteService](std::int32_t pid) { paste.pasteIntoApp(pid); };
    callbacks.onWindowsProviderCreated = [&previews = *previews](std::weak_ptr<AppWindowsProvider> provider) {
        previews.windowInfoProvider = [provider](std::uint32_t window) -> std::optional<WindowInfo> {
            const auto windows = provider.lock();
            return windows ? windows->windowInfoForWindowID(window) : std::nullopt;
        };
    };
    callbacks.occupiedFolderPaths = [&store](TabRowType type, const QUuid& rowID) {
        QStringList paths;
        for (const QString& path : store.occupiedFolderPaths(type, rowID))
            paths << path;
        return paths;
    };
    callbacks.pluginAllowlistProvider = trust.pluginAllowlistProvider;
    callbacks.onPluginApproved = trust.onPluginApproved;
    callbacks.markPluginUserCreated = trust.markPluginUserCreated;
    callbacks.unmarkPluginUserCreated = trust.unmarkPluginUserCreated;
    return std::make_shared<DefaultProviderFactory>(
        DefaultProviderFactory::Services {
            .workspace = *workspaceService,
            .platformWorkspace = platform.workspace,
            .ax = *ax,
            .windowActivation = *windowActivation,
            .bruteForce = *bruteForce,
            .dockReader = *dockReader,
            .recentReader = *recentReader,
            .desktopRecents = *desktopRecents,
            .desktopApplications = *desktopApplications,
            .standardDefaults = platform.defaults.standard(),
            .files = platform.fileWatcher,
            .executor = environment.executor,
            .generalPasteboard = platform.pasteboard,
            .cachesFolder = environment.paths.applicationCachesFolder(),
            .localization = environment.localization,
            .pluginRunner = *pluginRunner,
            .pluginAlerts = *pluginAlerts,
            .pluginFileActions = *pluginFileActions,
            .commandLauncher = environment.commandLauncher,
#if LUMENFLY_WEB_WIDGETS
            .widgetPluginBridge = *widgetPluginBridge,
            .widgetWeb = *widgetWeb,
            .widgetAlerts = *widgetAlerts,
#endif
        },
        std::move(callbacks), environment.paths.applicationSupportFolder());
}

std::unique_ptr<CompositionRoot> launchLumenfly(const ShellEnvironment& environment, CompositionRoot::Launch launch)
{
    auto root = std::make_unique<CompositionRoot>(environment, launch);
    root->delegate().applicationDidFinishLaunching();
    return root;
}

} // namespace lumenfly
