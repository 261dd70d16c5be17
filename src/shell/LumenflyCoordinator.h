#pragma once

#include "shell/ModifierReleaseGate.h"

#include "panel/OverlayController.h"
#include "runtime/Clock.h"
#include "runtime/Geometry.h"
#include "runtime/NotificationCenter.h"
#include "runtime/Subscription.h"
#include "search/AppIndex.h"
#include "services/RunningAppInfo.h"

#include <QHash>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

class ApplicationObject;
class ClipboardCapture;
class ConfigurationStore;
class DoubleCommandHotkeyController;
class EventMonitors;
class Executor;
class FileWatcher;
class FrontApplication;
class GlobalShortcuts;
class HotCornerController;
class HotkeyService;
class OverlayWindowService;
class PanelMaker;
class PanelWindow;
class PasteboardWatcher;
struct PasteboardCopy;
class QuickLookController;
class RowRegistry;
class SettingsWindowHost;
class Workspace;
class WorkspaceService;
struct InputEvent;
struct RunningApplication;

// Opens, re-shows and hides the panel on the shortcut, the tray menu, the hot corner, modifier
// releases and outside clicks, keeps the front application and the paste target, and records
// copies. Made once at launch and started once. Closures it hands to longer-lived objects hold it
// weakly. Main thread only.
class LumenflyCoordinator : public std::enable_shared_from_this<LumenflyCoordinator> {
public:
    // What it works with, all of which outlives it.
    struct Services {
        ConfigurationStore& store;
        RowRegistry& registry;
        OverlayWindowService& windowService;
        QuickLookController& quickLook;
        HotkeyService& hotkeys;
        DoubleCommandHotkeyController& doubleCommand;
        HotCornerController& hotCorner;
        PasteboardWatcher& watcher;
        ClipboardCapture& clipboardCapture;
        WorkspaceService& workspaceService;
        FrontApplication& front;
        NotificationCenter& notifications;
        Workspace& workspace;
        EventMonitors& eventMonitors;
        GlobalShortcuts& shortcuts;
        ApplicationObject& application;
        Executor& executor;
        // The application's caches folder, which holds the shelf rows' folders.
        QString cachesFolder;
        // Where type-to-search finds the installed applications, and how it reads them.
        FileWatcher& files;
        std::vector<QUrl> searchRoots;
        AppIndex::Scan scanInstalledApps;
        PanelMaker& panels;
        // What the panel's settings button opens.
        SettingsWindowHost& settings;
    };

    static std::shared_ptr<LumenflyCoordinator> create(Services services);
    ~LumenflyCoordinator();
    LumenflyCoordinator(const LumenflyCoordinator&) = delete;
    LumenflyCoordinator& operator=(const LumenflyCoordinator&) = delete;

    // Loads the rows and starts hearing the shortcut, the hot corner, copies, activations,
    // modifiers and outside clicks; again does nothing.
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
    NotificationCenter& notifications() { return services.notifications; }

    RowRegistry& registry() const { return services.registry; }
    OverlayWindowService& overlay() const { return services.windowService; }
    HotCornerController& hotCorner() const { return services.hotCorner; }
    const std::optional<RunningAppInfo>& capturedFrontmost() const;
    std::optional<std::int32_t> pasteTarget() const;
    const QHash<std::int32_t, WallTime>& activationTimes() const;
    const ModifierReleaseGate& releaseGate() const { return gate; }
    const std::shared_ptr<AppIndex>& appIndex() const { return index; }
    bool isStarted() const { return hasStarted; }

private:
    explicit LumenflyCoordinator(Services services);
    std::unique_ptr<PanelWindow> makeOverlayView();

    const Services services;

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
