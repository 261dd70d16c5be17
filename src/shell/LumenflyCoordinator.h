#pragma once

#include "shell/ModifierReleaseGate.h"
#include "shell/ShellEnvironment.h"

#include "runtime/Clock.h"
#include "runtime/Geometry.h"
#include "runtime/NotificationCenter.h"
#include "runtime/Subscription.h"
#include "services/RunningAppInfo.h"

#include <QHash>

#include <memory>
#include <optional>
#include <vector>

namespace glassmith {
class Glassmith;
class ModuleContext;
} // namespace glassmith

namespace lumenfly {

class AXBruteForceService;
class AccessibilityService;
class AppIndex;
class CaptureLimiter;
class ClipboardCapture;
class ConfigurationStore;
class DesktopApplications;
class DockReader;
class DoubleCommandHotkeyController;
class HotCornerController;
class HotkeyService;
class SystemHotCornerMonitor;
class ModelContext;
class OverlayPanelWindow;
class OverlayWindowService;
class PasteService;
class PasteboardWatcher;
struct PasteboardCopy;
class PermissionsService;
class PluginAlertPresenter;
class PluginFileActions;
class PluginRunner;
class PreviewService;
class QuickLookController;
class RecentItemsReader;
class RowRegistry;
class SkyLightLoader;
class SkyLightWindowService;
class ThumbnailGenerator;
class TilePictureCache;
class WindowActivation;
class WindowActivationRegistry;
class WorkspaceService;
class XbelRecentItems;
struct InputEvent;
struct RunningApplication;

// The one object that makes and wires every service of the application, then opens, re-shows
// and hides the panel on the shortcut, the tray menu, the hot corner, modifier releases and
// outside clicks. Made once at launch and started once; it lives until the process exits.
// Closures it hands to longer-lived objects hold it weakly. Main thread only.
class LumenflyCoordinator : public std::enable_shared_from_this<LumenflyCoordinator> {
public:
    // Builds every service; starts nothing.
    static std::shared_ptr<LumenflyCoordinator> create(
        ConfigurationStore& store, std::shared_ptr<ModelContext> context, PermissionsService& permissions, const ShellEnvironment& environment);
    ~LumenflyCoordinator();
    LumenflyCoordinator(const LumenflyCoordinator&) = delete;
    LumenflyCoordinator& operator=(const LumenflyCoordinator&) = delete;

    // Switches everything on; called once.
    void start();

    // Opens a closed panel, or re-shows an open one and moves its selection on.
    void toggle();
    // Opens a closed panel; does nothing to an open one.
    void openFromHotCorner();
    void hide();

    // Steps of start().
    void observeAppActivation();
    void installFlagsMonitors();
    void installOutsideClickMonitors();
    void recordActivation(const std::optional<RunningApplication>& application);

    void handleFlagsChanged(const InputEvent& event);
    void handleOutsideMouseDown(const InputEvent& event);
    void handleOutsideMouseDragged(const InputEvent& event);
    void handleOutsideMouseUp(const InputEvent& event);

    void captureClipboard(PasteboardCopy copy);
    // The existing index, or a new one whose first scan has started.
    std::shared_ptr<AppIndex> buildAppIndex();

    // Where the open panel hears the advance, activate and search-index notifications.
    NotificationCenter& notifications() { return notificationCenter; }
    // What opening the panel's settings button and the tray's settings entry do.
    std::function<void()> openSettings;

    PermissionsService& permissions;
    ConfigurationStore& store;
    RowRegistry& registry() const { return *rowRegistry; }
    OverlayWindowService& overlay() const { return *windowService; }
    HotCornerController& hotCorner() const { return *hotCornerController; }
    const std::optional<RunningAppInfo>& capturedFrontmost() const { return frontmost; }
    std::optional<std::int32_t> pasteTarget() const { return target; }
    const QHash<std::int32_t, WallTime>& activationTimes() const { return activations; }
    const ModifierReleaseGate& releaseGate() const { return gate; }
    const std::shared_ptr<AppIndex>& appIndex() const { return index; }
    bool isStarted() const { return hasStarted; }

private:
    LumenflyCoordinator(
        ConfigurationStore& store, std::shared_ptr<ModelContext> context, PermissionsService& permissions, const ShellEnvironment& environment);
    void build();
    // The open panel: a new panel, its view and its window, around the coordinator's services.
    std::unique_ptr<class PanelWindow> makeOverlayView();

    const ShellEnvironment environment;
    std::shared_ptr<ModelContext> modelContext;
    NotificationCenter notificationCenter;

    // The window module and the services on it, in the order they are made.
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

    std::optional<RunningAppInfo> frontmost;
    std::optional<std::int32_t> target;
    QHash<std::int32_t, WallTime> activations;
    std::optional<Subscription> workspaceObserver;
    std::optional<std::uint64_t> flagsMonitorGlobal;
    std::optional<std::uint64_t> flagsMonitorLocal;
    std::vector<std::uint64_t> outsideClickMonitors;
    std::optional<PointF> outsideMouseDown;
    bool outsideMouseDragged = false;
    ModifierReleaseGate gate;
    std::shared_ptr<AppIndex> index;
    bool hasStarted = false;
};

} // namespace lumenfly
