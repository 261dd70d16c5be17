#include "shell/LumenflyCoordinator.h"

#include "shell/DoubleCommandHotkeyController.h"
#include "shell/HotCornerController.h"
#include "shell/HotkeyService.h"
#include "shell/SystemHotCornerMonitor.h"
#include "shell/OverlayWindowService.h"
#include "shell/PanelShortcut.h"
#include "shell/QtBackdropWindow.h"
#include "shell/QtPanelWindow.h"

#include "Glassmith/ModuleContext.h"
#include "Glassmith/facade/Glassmith.h"
#include "clipboard/ClipboardCapture.h"
#include "clipboard/PasteService.h"
#include "clipboard/PasteboardWatcher.h"
#include "model/ConfigurationStore.h"
#include "model/PanelTab.h"
#include "model/RowRegistry.h"
#include "model/TabRow.h"
#include "panel/OverlayPanel.h"
#include "panel/OverlayPanelWindow.h"
#include "rowviews/TilePictureCache.h"
#include "platform/ApplicationObject.h"
#include "platform/DesktopApplications.h"
#include "platform/EventMonitors.h"
#include "platform/GlobalShortcuts.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "plugins/PluginApproval.h"
#include "plugins/PluginFileActions.h"
#include "plugins/PluginRunner.h"
#include "providers/DefaultProviderFactory.h"
#include "providers/files/ShelfProvider.h"
#include "providers/windows/AppWindowsProvider.h"
#include "rowviews/TileLoaders.h"
#include "runtime/AppLog.h"
#include "runtime/BuildSettings.h"
#include "runtime/Executor.h"
#include "search/AppIndex.h"
#include "services/AXBruteForceService.h"
#include "services/AccessibilityService.h"
#include "services/CaptureLimiter.h"
#include "services/DockReader.h"
#include "services/PermissionsService.h"
#include "services/PreviewService.h"
#include "services/QuickLookController.h"
#include "services/RecentItemsReader.h"
#include "services/RunningAppsService.h"
#include "services/SkyLightLoader.h"
#include "services/SkyLightWindowService.h"
#include "services/ThumbnailGenerator.h"
#include "services/WindowActivation.h"
#include "services/WindowActivationRegistry.h"
#include "services/WorkspaceService.h"
#include "services/XbelRecentItems.h"

#include <QCoreApplication>

#include <cmath>

namespace lumenfly {

namespace {

// A click that moves this far or more before its release is a drag, not a click.
constexpr double outsideDragDistance = 4.0;

using T = InputEventType;
constexpr InputEventMask buttonDowns = eventMaskOf(T::leftMouseDown) | eventMaskOf(T::rightMouseDown);
constexpr InputEventMask buttonDrags = eventMaskOf(T::leftMouseDragged) | eventMaskOf(T::rightMouseDragged);
constexpr InputEventMask buttonUps = eventMaskOf(T::leftMouseUp) | eventMaskOf(T::rightMouseUp);

} // namespace

std::shared_ptr<LumenflyCoordinator> LumenflyCoordinator::create(
    ConfigurationStore& store, std::shared_ptr<ModelContext> context, PermissionsService& permissions, const ShellEnvironment& environment)
{
    std::shared_ptr<LumenflyCoordinator> coordinator(new LumenflyCoordinator(store, std::move(context), permissions, environment));
    // The closures handed out hold the coordinator weakly, which needs it owned first.
    coordinator->build();
    return coordinator;
}

LumenflyCoordinator::LumenflyCoordinator(
    ConfigurationStore& store, std::shared_ptr<ModelContext> context, PermissionsService& permissions, const ShellEnvironment& environment)
    : permissions(permissions)
    , store(store)
    , environment(environment)
    , modelContext(std::move(context))
{
}

LumenflyCoordinator::~LumenflyCoordinator()
{
    // Nothing else stops the monitors: they call back into this object.
    auto& monitors = environment.seams.eventMonitors;
    for (const auto token : outsideClickMonitors)
        monitors.removeMonitor(token);
    if (flagsMonitorGlobal)
        monitors.removeMonitor(*flagsMonitorGlobal);
    if (flagsMonitorLocal)
        monitors.removeMonitor(*flagsMonitorLocal);
    if (windowService)
        windowService->hide();
    rowRegistry.reset();
    if (glassmith)
        glassmith->stop();
}

void LumenflyCoordinator::build()
{
    const Platform& platform = environment.platform;
    Executor& executor = environment.executor;
    const std::weak_ptr<LumenflyCoordinator> weak = weak_from_this();

    glassmith::ModuleContext& moduleContext = environment.windowModule;
    loader = std::make_unique<SkyLightLoader>(moduleContext);
    glassmith = glassmith::Glassmith::create(moduleContext);
    skyLight = std::make_unique<SkyLightWindowService>(moduleContext, *loader);
    workspaceService = std::make_unique<WorkspaceService>(moduleContext, *loader, environment.applicationsFolders);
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
    previews = std::make_unique<PreviewService>(*thumbnails, platform.fileThumbnailer, executor);
    quickLook = std::make_unique<QuickLookController>(environment.quickLookPanel);
    hotkeyService = std::make_unique<HotkeyService>();
    doubleCommand = std::make_unique<DoubleCommandHotkeyController>();
    hotCornerMonitor = std::make_unique<SystemHotCornerMonitor>(environment.seams.eventMonitors, environment.seams.application, executor);
    hotCornerController = std::make_unique<HotCornerController>(*hotCornerMonitor, executor, platform.screens);
    const Screens& screens = platform.screens;

    // What is on the pasteboard at launch is not captured: the watcher starts from its count.
    watcher = std::make_unique<PasteboardWatcher>(executor, platform.pasteboard, platform.workspace);
    watcher->frontmostBundleIDProvider = [&workspace = platform.workspace]() -> std::optional<QString> {
        const auto front = workspace.frontmostApplication();
        return front ? front->bundleIdentifier : std::nullopt;
    };
    pasteService = std::make_unique<PasteService>(executor, platform.workspace, platform.accessibility, platform.keyStrokes, platform.pasteboard);

    windowService = std::make_unique<OverlayWindowService>(executor, screens, environment.seams.application,
        environment.seams.eventMonitors, [&store = store] { return &store.preferences(); },
        [] { return std::make_unique<QtBackdropWindow>(); });
    windowService->onPositionChanged = [&store = store] { store.save(); };

    pluginRunner = std::make_unique<SystemPluginRunner>(executor, platform.processLauncher, QStringLiteral("/bin/zsh"));
    pluginAlerts = std::make_unique<SystemPluginAlertPresenter>(environment.localization, executor.main());
    pluginFileActions = std::make_unique<SystemPluginFileActions>(*workspaceService, executor.main(), environment.localization);

    const PluginTrustRecords trust = PluginTrustRecords::over(store);
    DefaultProviderFactory::Callbacks callbacks;
    callbacks.recencyProvider = [weak](std::int32_t pid) -> std::optional<WallTime> {
        const auto coordinator = weak.lock();
        if (!coordinator)
            return std::nullopt;
        const auto found = coordinator->activations.constFind(pid);
        return found == coordinator->activations.constEnd() ? std::nullopt : std::optional(*found);
    };
    callbacks.onCustomItemsChanged = [&store = store] { store.save(); };
    callbacks.shouldPasteOnSelect = [&store = store] { return store.preferences().pasteOnSelect.get(); };
    callbacks.pasteTargetProvider = [weak]() -> std::optional<std::int32_t> {
        const auto coordinator = weak.lock();
        return coordinator ? coordinator->target : std::nullopt;
    };
    callbacks.pasteIntoApp = [weak](std::int32_t pid) {
        if (const auto coordinator = weak.lock())
            coordinator->pasteService->pasteIntoApp(pid);
    };
    callbacks.onWindowsProviderCreated = [weak](std::weak_ptr<AppWindowsProvider> provider) {
        const auto coordinator = weak.lock();
        if (!coordinator)
            return;
        coordinator->previews->windowInfoProvider = [provider](std::uint32_t window) -> std::optional<WindowInfo> {
            const auto windows = provider.lock();
            return windows ? windows->windowInfoForWindowID(window) : std::nullopt;
        };
    };
    callbacks.occupiedFolderPaths = [&store = store](TabRowType type, const QUuid& rowID) {
        QStringList paths;
        for (const QString& path : store.occupiedFolderPaths(type, rowID))
            paths << path;
        return paths;
    };
    callbacks.pluginAllowlistProvider = trust.pluginAllowlistProvider;
    callbacks.onPluginApproved = trust.onPluginApproved;
    callbacks.markPluginUserCreated = trust.markPluginUserCreated;
    callbacks.unmarkPluginUserCreated = trust.unmarkPluginUserCreated;
    auto factory = std::make_shared<DefaultProviderFactory>(
        DefaultProviderFactory::Services {*workspaceService, platform.workspace, *ax, *windowActivation, *bruteForce, *dockReader,
            *recentReader, *desktopRecents, *desktopApplications, platform.defaults.standard(), platform.fileWatcher, executor,
            platform.pasteboard, environment.paths.applicationCachesFolder(), environment.localization, *pluginRunner, *pluginAlerts,
            *pluginFileActions, environment.commandLauncher},
        std::move(callbacks), environment.paths.applicationSupportFolder());
    rowRegistry = std::make_unique<RowRegistry>(store, modelContext, std::move(factory));
    clipboardCapture = std::make_unique<ClipboardCapture>(modelContext, store.preferences(), executor);
}

void LumenflyCoordinator::start()
{
    if (hasStarted)
        return;
    hasStarted = true;
    const std::weak_ptr<LumenflyCoordinator> weak = weak_from_this();
    const Preferences& preferences = store.preferences();

    glassmith->start();
    activationRegistry->start();
    rowRegistry->reload();
    if (preferences.typeToSearch.get())
        buildAppIndex();

    hotkeyService->onToggle = [weak] {
        if (const auto coordinator = weak.lock())
            coordinator->toggle();
    };
    hotkeyService->registerKeyDown(environment.seams.shortcuts);
    doubleCommand->onFire = [weak] {
        if (const auto coordinator = weak.lock())
            coordinator->toggle();
    };
    hotCornerController->onOpen = [weak] {
        if (const auto coordinator = weak.lock())
            coordinator->openFromHotCorner();
    };
    windowService->onBackdropClick = [weak] {
        if (const auto coordinator = weak.lock())
            coordinator->hide();
    };
    hotCornerController->panelVisible = [weak] {
        const auto coordinator = weak.lock();
        return !coordinator || coordinator->windowService->window() != nullptr;
    };
    hotCornerController->apply(preferences.hotCorner.get());

    watcher->excludeBundleIDsProvider = [weak]() -> std::vector<QString> {
        const auto coordinator = weak.lock();
        return coordinator ? coordinator->store.preferences().clipboardExcludeBundleIDs.get() : std::vector<QString> {};
    };
    watcher->onCapture = [weak](PasteboardCopy copy) {
        if (const auto coordinator = weak.lock())
            coordinator->captureClipboard(std::move(copy));
    };
    watcher->start();

    observeAppActivation();
    installFlagsMonitors();
    installOutsideClickMonitors();
    recordActivation(environment.platform.workspace.frontmostApplication());
}

void LumenflyCoordinator::observeAppActivation()
{
    const std::weak_ptr<LumenflyCoordinator> weak = weak_from_this();
    Queue& main = environment.executor.main();
    workspaceObserver = environment.platform.workspace.notifications().subscribe([weak, &main](const WorkspaceEvent& event) {
        if (event.kind != WorkspaceEvent::Kind::didActivateApplication || !event.application)
            return;
        // Recorded shortly after the notification, not inside its delivery.
        main.post([weak, application = *event.application] {
            if (const auto coordinator = weak.lock())
                coordinator->recordActivation(application);
        });
    });
}

void LumenflyCoordinator::recordActivation(const std::optional<RunningApplication>& application)
{
    if (!application)
        return;
    activations.insert(application->pid, environment.executor.clock().now());
    const bool isThisApplication = application->pid == QCoreApplication::applicationPid()
        || application->bundleIdentifier.value_or(QString()) == QStringLiteral(LUMENFLY_BUNDLE_ID);
    if (isThisApplication)
        return;
    frontmost = RunningAppInfo {application->pid, application->bundleIdentifier,
        application->localizedName.value_or(QStringLiteral("Unknown")), application->bundleURL, application->isActive};
}

void LumenflyCoordinator::installFlagsMonitors()
{
    const std::weak_ptr<LumenflyCoordinator> weak = weak_from_this();
    auto& monitors = environment.seams.eventMonitors;
    const InputEventMask mask = eventMaskOf(InputEventType::flagsChanged);
    flagsMonitorGlobal = monitors.addGlobalMonitor(mask, [weak](const InputEvent& event) {
        if (const auto coordinator = weak.lock())
            coordinator->handleFlagsChanged(event);
    });
    flagsMonitorLocal = monitors.addLocalMonitor(mask, [weak](const InputEvent& event) -> std::optional<InputEvent> {
        if (const auto coordinator = weak.lock())
            coordinator->handleFlagsChanged(event);
        return event;
    });
}

void LumenflyCoordinator::installOutsideClickMonitors()
{
    if (!outsideClickMonitors.empty())
        return;
    const std::weak_ptr<LumenflyCoordinator> weak = weak_from_this();
    const auto install = [&](InputEventMask mask, void (LumenflyCoordinator::*handler)(const InputEvent&)) {
        const auto token = environment.seams.eventMonitors.addGlobalMonitor(mask, [weak, handler](const InputEvent& event) {
            if (const auto coordinator = weak.lock())
                (coordinator.get()->*handler)(event);
        });
        if (token)
            outsideClickMonitors.push_back(*token);
    };
    install(buttonDowns, &LumenflyCoordinator::handleOutsideMouseDown);
    install(buttonDrags, &LumenflyCoordinator::handleOutsideMouseDragged);
    install(buttonUps, &LumenflyCoordinator::handleOutsideMouseUp);
}

void LumenflyCoordinator::toggle()
{
    if (windowService->window()) {
        windowService->showExisting();
        notificationCenter.post(advanceSelectionNotification());
        return;
    }
    target = frontmost ? std::optional(frontmost->pid) : std::nullopt;
    // The rows are made before they hear that the panel shows: the old ones would rebuild for nothing.
    rowRegistry->reload();
    rowRegistry->setOverlayVisible(true);
    if (!store.preferences().typeToSearch.get())
        index.reset();
    windowService->show([this] { return makeOverlayView(); });
    const auto shortcut = environment.seams.shortcuts.shortcut(toggleLumenfly());
    // The modifiers as the key events handled so far leave them, not as the shortcut's press had
    // them: they may have come up before it was handled. A release still on its way comes to
    // handleFlagsChanged after this.
    gate.arm(shortcut ? shortcut->modifierFlags : 0, environment.seams.eventMonitors.modifierFlags());
    outsideMouseDown.reset();
    outsideMouseDragged = false;
}

void LumenflyCoordinator::openFromHotCorner()
{
    if (!windowService->window())
        toggle();
}

void LumenflyCoordinator::hide()
{
    gate.disarm();
    outsideMouseDown.reset();
    outsideMouseDragged = false;
    quickLook->close();
    rowRegistry->setOverlayVisible(false);
    // Only a configuration read whole may decide which shelf folders no row owns.
    if (store.holdsLoadedConfiguration())
        ShelfProvider::removeOrphanedShelfFolders(store, environment.paths.applicationCachesFolder());
    windowService->hide();
}

std::unique_ptr<PanelWindow> LumenflyCoordinator::makeOverlayView()
{
    const std::weak_ptr<LumenflyCoordinator> weak = weak_from_this();
    const Screens& screens = environment.platform.screens;
    OverlayController::Callbacks callbacks;
    callbacks.screenProvider = [weak]() -> std::optional<Screen> {
        const auto coordinator = weak.lock();
        return coordinator ? coordinator->windowService->targetScreen() : std::nullopt;
    };
    callbacks.onClose = [weak] {
        if (const auto coordinator = weak.lock())
            coordinator->hide();
    };
    callbacks.searchApps = [weak]() -> std::vector<IndexedApp> {
        const auto coordinator = weak.lock();
        return coordinator ? coordinator->buildAppIndex()->apps() : std::vector<IndexedApp> {};
    };
    callbacks.onLaunchApp = [weak](const QUrl& application) {
        if (const auto coordinator = weak.lock())
            coordinator->workspaceService->open(application);
    };
    callbacks.openSettings = [weak] {
        if (const auto coordinator = weak.lock(); coordinator && coordinator->openSettings)
            coordinator->openSettings();
    };
    OverlayView::Inputs inputs;
    inputs.previewService = previews.get();
    inputs.loaders = TileLoaders::over(environment.executor, *limiter, *thumbnails, environment.platform.fileThumbnailer);
    inputs.loaders.pictures = tilePictures.get();
    inputs.isTranslucent = screens.isCompositing();
    const bool isTranslucent = inputs.isTranslucent;
    auto panel = std::make_shared<OverlayPanel>(
        OverlayPanel::Services {store, *rowRegistry, environment.executor, notificationCenter, *quickLook, screens, environment.localization},
        std::move(callbacks), std::move(inputs));
    // Translucency is fixed when the native window is made.
    if (!panelWindow || panelWindow->testAttribute(Qt::WA_TranslucentBackground) != isTranslucent)
        panelWindow = std::make_shared<OverlayPanelWindow>(isTranslucent);
    QWidget& content = panel->window();
    return std::make_unique<QtPanelWindow>(panelWindow, content, std::move(panel), screens);
}

void LumenflyCoordinator::handleFlagsChanged(const InputEvent& event)
{
    if (!windowService->window())
        return;
    if (!store.preferences().activateOnModifierRelease.get())
        return;
    if (gate.releaseCheck(event.modifierFlags))
        notificationCenter.post(activateSelectionNotification());
}

// Where each event happened, not where the pointer is by the time it is handled: a press, drag
// and release handled together would all be where the drag ended.
void LumenflyCoordinator::handleOutsideMouseDown(const InputEvent& event)
{
    if (!windowService->window())
        return;
    outsideMouseDown = event.location;
    outsideMouseDragged = false;
}

void LumenflyCoordinator::handleOutsideMouseDragged(const InputEvent& event)
{
    if (!outsideMouseDown)
        return;
    if (std::hypot(event.location.x - outsideMouseDown->x, event.location.y - outsideMouseDown->y) >= outsideDragDistance)
        outsideMouseDragged = true;
}

void LumenflyCoordinator::handleOutsideMouseUp(const InputEvent& event)
{
    if (!outsideMouseDown)
        return;
    // Moves folded into fewer reports may leave no drag between the press and the release.
    handleOutsideMouseDragged(event);
    const bool wasDrag = outsideMouseDragged;
    outsideMouseDown.reset();
    outsideMouseDragged = false;
    if (windowService->window() && !wasDrag && !environment.seams.application.hasModalWindow())
        hide();
}

void LumenflyCoordinator::captureClipboard(PasteboardCopy copy)
{
    clipboardCapture->captureClipboard(std::move(copy));
}

std::shared_ptr<AppIndex> LumenflyCoordinator::buildAppIndex()
{
    if (index)
        return index;
    auto running = std::make_shared<RunningAppsService>(environment.platform.workspace);
    index = AppIndex::create(environment.executor, environment.platform.fileWatcher, environment.searchRoots, std::move(running),
        environment.scanInstalledApps);
    index->onChange = AppIndex::postingSearchIndexChanged(notificationCenter);
    index->reload();
    return index;
}

} // namespace lumenfly
