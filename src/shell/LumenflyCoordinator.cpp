/*
 * Turns shortcut key-downs, hot corner dwells, modifier releases and clicks over other
 * applications into opening, stepping through, activating and closing one panel. start wires the
 * services and monitors once; after that toggle opens the panel or advances its selection, and
 * hide closes it. Whether a panel is open is not stored here: windowService.window() is asked each
 * time. The modifier gate and the outside press belong to one opening, set afresh by toggle and
 * cleared by hide. The closures start wires hold the coordinator weakly, so they do not keep it
 * alive.
 */
#include "shell/LumenflyCoordinator.h"

#include "shell/DoubleCommandHotkeyController.h"
#include "shell/FrontApplication.h"
#include "shell/HotCornerController.h"
#include "shell/HotkeyService.h"
#include "shell/OverlayWindowService.h"
#include "shell/PanelMaker.h"
#include "shell/PanelShortcut.h"
#include "shell/SettingsWindowHost.h"
#include "shell/PanelWindow.h"

#include "clipboard/ClipboardCapture.h"
#include "clipboard/PasteboardWatcher.h"
#include "model/ConfigurationStore.h"
#include "model/RowRegistry.h"
#include "platform/ApplicationObject.h"
#include "platform/EventMonitors.h"
#include "platform/GlobalShortcuts.h"
#include "platform/Workspace.h"
#include "providers/files/ShelfProvider.h"
#include "runtime/Executor.h"
#include "services/QuickLookController.h"
#include "services/RunningAppsService.h"
#include "services/WorkspaceService.h"

#include <cmath>

namespace lumenfly {

namespace {

// A click that moves this far or more before its release is a drag, not a click.
constexpr double outsideDragDistance = 4.0;

using T = InputEventType;
// Left and right buttons share the masks and a single press record, so a press of one replaces a
// press of the other.
constexpr InputEventMask buttonDowns = eventMaskOf(T::leftMouseDown) | eventMaskOf(T::rightMouseDown);
constexpr InputEventMask buttonDrags = eventMaskOf(T::leftMouseDragged) | eventMaskOf(T::rightMouseDragged);
constexpr InputEventMask buttonUps = eventMaskOf(T::leftMouseUp) | eventMaskOf(T::rightMouseUp);

} // namespace

std::shared_ptr<LumenflyCoordinator> LumenflyCoordinator::create(Services services)
{
    // The closures it hands out hold it weakly, which needs it owned first.
    return std::shared_ptr<LumenflyCoordinator>(new LumenflyCoordinator(std::move(services)));
}

LumenflyCoordinator::LumenflyCoordinator(Services services) : services(std::move(services)) {}

LumenflyCoordinator::~LumenflyCoordinator()
{
    // Nothing else stops the monitors: they call back into this object.
    auto& monitors = services.eventMonitors;
    for (const auto token : outsideClickMonitors)
        monitors.removeMonitor(token);
    if (flagsMonitorGlobal)
        monitors.removeMonitor(*flagsMonitorGlobal);
    if (flagsMonitorLocal)
        monitors.removeMonitor(*flagsMonitorLocal);
    // Only the window goes here. The rest of hide(), such as closing Quick Look and removing
    // orphaned shelf folders, does not run.
    services.windowService.hide();
}

void LumenflyCoordinator::start()
{
    // A second run would subscribe and install the flags monitors again, losing the tokens of the
    // first ones, which the destructor needs to remove them.
    if (hasStarted)
        return;
    hasStarted = true;
    const std::weak_ptr<LumenflyCoordinator> weak = weak_from_this();
    const Preferences& preferences = services.store.preferences();

    services.registry.reload();
    // Begins the index before the first opening. With the preference off, it is made when the
    // panel's searchApps first asks for it.
    if (preferences.typeToSearch.get())
        buildAppIndex();

    services.hotkeys.onToggle = [weak] {
        if (const auto coordinator = weak.lock())
            coordinator->toggle();
    };
    services.hotkeys.registerKeyDown(services.shortcuts);
    services.doubleCommand.onFire = [weak] {
        if (const auto coordinator = weak.lock())
            coordinator->toggle();
    };
    services.hotCorner.onOpen = [weak] {
        if (const auto coordinator = weak.lock())
            coordinator->openFromHotCorner();
    };
    services.windowService.onBackdropClick = [weak] {
        if (const auto coordinator = weak.lock())
            coordinator->hide();
    };
    services.hotCorner.panelVisible = [weak] {
        const auto coordinator = weak.lock();
        // Once the coordinator is gone the answer is true, which keeps the corner from starting a
        // wait or calling onOpen.
        return !coordinator || coordinator->services.windowService.window() != nullptr;
    };
    // Comes after onOpen and panelVisible are set, because applying a corner installs the monitor
    // and the first sample can arrive at once.
    services.hotCorner.apply(preferences.hotCorner.get());

    services.watcher.onCapture = [weak](PasteboardCopy copy) {
        if (const auto coordinator = weak.lock())
            coordinator->captureClipboard(std::move(copy));
    };
    services.watcher.start();

    observeAppActivation();
    installFlagsMonitors();
    installOutsideClickMonitors();
    // The observer hears only later activations, so the application already in front is recorded
    // by hand; otherwise the first opening could have no paste target.
    recordActivation(services.workspace.frontmostApplication());
}

void LumenflyCoordinator::observeAppActivation()
{
    const std::weak_ptr<LumenflyCoordinator> weak = weak_from_this();
    Queue& main = services.executor.main();
    workspaceObserver = services.workspace.notifications().subscribe([weak, &main](const WorkspaceEvent& event) {
        // An activation without its application has no process to record.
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
    // The time is that of the recording, a little after the activation itself when it comes
    // through the observer's post.
    if (application)
        services.front.recordActivation(*application, services.executor.clock().now());
}

const std::optional<RunningAppInfo>& LumenflyCoordinator::capturedFrontmost() const
{
    return services.front.captured();
}

std::optional<std::int32_t> LumenflyCoordinator::pasteTarget() const
{
    return services.front.pasteTarget();
}

const QHash<std::int32_t, WallTime>& LumenflyCoordinator::activationTimes() const
{
    return services.front.activationTimes();
}

// Needs two monitors, since a global one does not see events of this application's own windows:
// the modifiers may be released over either, and both lead to handleFlagsChanged.
void LumenflyCoordinator::installFlagsMonitors()
{
    const std::weak_ptr<LumenflyCoordinator> weak = weak_from_this();
    auto& monitors = services.eventMonitors;
    const InputEventMask mask = eventMaskOf(InputEventType::flagsChanged);
    flagsMonitorGlobal = monitors.addGlobalMonitor(mask, [weak](const InputEvent& event) {
        if (const auto coordinator = weak.lock())
            coordinator->handleFlagsChanged(event);
    });
    flagsMonitorLocal = monitors.addLocalMonitor(mask, [weak](const InputEvent& event) -> std::optional<InputEvent> {
        if (const auto coordinator = weak.lock())
            coordinator->handleFlagsChanged(event);
        // Answered unchanged: this monitor only listens and swallows nothing.
        return event;
    });
}

void LumenflyCoordinator::installOutsideClickMonitors()
{
    // Installing twice would handle each press and release twice. The list stays empty if every
    // installation failed, so a later call tries again.
    if (!outsideClickMonitors.empty())
        return;
    const std::weak_ptr<LumenflyCoordinator> weak = weak_from_this();
    const auto install = [&](InputEventMask mask, void (LumenflyCoordinator::*handler)(const InputEvent&)) {
        const auto token = services.eventMonitors.addGlobalMonitor(mask, [weak, handler](const InputEvent& event) {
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

// A press while the panel is open does not close it: the panel is brought up as it is and its
// selection moves on. Only with no window does the rest run and make a new panel.
void LumenflyCoordinator::toggle()
{
    if (services.windowService.window()) {
        services.windowService.showExisting();
        services.notifications.post(advanceSelectionNotification());
        return;
    }
    // Fixed for the whole opening: activations recorded later change the captured front
    // application but not this target.
    services.front.takePasteTarget();
    // The rows are made before they hear that the panel shows: the old ones would rebuild for nothing.
    services.registry.reload();
    services.registry.setOverlayVisible(true);
    // Drops an index left from when the preference was on; buildAppIndex makes a new one if it is
    // asked for again.
    if (!services.store.preferences().typeToSearch.get())
        index.reset();
    services.windowService.show([this] { return makeOverlayView(); });
    // A cleared shortcut arms the gate with no modifiers, as when the panel opens from the hot
    // corner and none is set.
    const auto shortcut = services.shortcuts.shortcut(toggleLumenfly());
    // The modifiers as the key events handled so far leave them, not as the shortcut's press had
    // them: they may have come up before it was handled. A release still on its way comes to
    // handleFlagsChanged after this.
    gate.arm(shortcut ? shortcut->modifierFlags : 0, services.eventMonitors.modifierFlags());
    // A press left from before this opening must not let its release close the new panel.
    outsideMouseDown.reset();
    outsideMouseDragged = false;
}

void LumenflyCoordinator::openFromHotCorner()
{
    // Checked first because toggle on an open panel would advance the selection, which a resting
    // pointer must not do.
    if (!services.windowService.window())
        toggle();
}

void LumenflyCoordinator::hide()
{
    // The gate goes first: the window still counts as open until the last line, and until then
    // handleFlagsChanged would consult it.
    gate.disarm();
    outsideMouseDown.reset();
    outsideMouseDragged = false;
    services.quickLook.close();
    services.registry.setOverlayVisible(false);
    // Only a configuration read whole may decide which shelf folders no row owns.
    if (services.store.holdsLoadedConfiguration())
        ShelfProvider::removeOrphanedShelfFolders(services.store, services.cachesFolder);
    services.windowService.hide();
}

// Makes the panel for one opening. Its callbacks hold the coordinator weakly, so the panel does
// not keep it alive, and a call after its end gets an empty answer or does nothing.
std::unique_ptr<PanelWindow> LumenflyCoordinator::makeOverlayView()
{
    const std::weak_ptr<LumenflyCoordinator> weak = weak_from_this();
    OverlayController::Callbacks callbacks;
    callbacks.screenProvider = [weak]() -> std::optional<Screen> {
        const auto coordinator = weak.lock();
        return coordinator ? coordinator->services.windowService.targetScreen() : std::nullopt;
    };
    callbacks.onClose = [weak] {
        if (const auto coordinator = weak.lock())
            coordinator->hide();
    };
    // The index's own list, not a copy of it at each letter; the coordinator keeps the index.
    callbacks.searchApps = [weak]() -> const std::vector<IndexedApp>& {
        // Static because the callback answers a reference, which has to stay valid after the call
        // returns.
        static const std::vector<IndexedApp> none;
        const auto coordinator = weak.lock();
        // The list belongs to the index held by the member, so the reference holds until toggle
        // drops that index or the coordinator goes.
        return coordinator ? coordinator->buildAppIndex()->apps() : none;
    };
    callbacks.onLaunchApp = [weak](const QUrl& application) {
        if (const auto coordinator = weak.lock())
            coordinator->services.workspaceService.open(application);
    };
    callbacks.openSettings = [weak] {
        if (const auto coordinator = weak.lock())
            coordinator->services.settings.open();
    };
    return services.panels.make(std::move(callbacks));
}

void LumenflyCoordinator::handleFlagsChanged(const InputEvent& event)
{
    if (!services.windowService.window())
        return;
    // Read at each event, so a changed setting counts for the panel that is already open.
    if (!services.store.preferences().activateOnModifierRelease.get())
        return;
    if (gate.releaseCheck(event.modifierFlags))
        services.notifications.post(activateSelectionNotification());
}

// Where each event happened, not where the pointer is by the time it is handled: a press, drag
// and release handled together would all be where the drag ended.
void LumenflyCoordinator::handleOutsideMouseDown(const InputEvent& event)
{
    // Presses are noted only while a panel is open, so in the two handlers below an empty
    // outsideMouseDown means there is nothing to follow.
    if (!services.windowService.window())
        return;
    outsideMouseDown = event.location;
    outsideMouseDragged = false;
}

void LumenflyCoordinator::handleOutsideMouseDragged(const InputEvent& event)
{
    if (!outsideMouseDown)
        return;
    // Measured from the press, not from the last report: from (100, 100), a move to (103, 102) is
    // about 3.6 and still a click, while (104, 100) is 4 and a drag. Once set, the flag stays,
    // even if the pointer comes back to where it started.
    if (std::hypot(event.location.x - outsideMouseDown->x, event.location.y - outsideMouseDown->y) >= outsideDragDistance)
        outsideMouseDragged = true;
}

void LumenflyCoordinator::handleOutsideMouseUp(const InputEvent& event)
{
    if (!outsideMouseDown)
        return;
    // Moves folded into fewer reports may leave no drag between the press and the release.
    handleOutsideMouseDragged(event);
    // Copied before the reset, which clears the press whether or not the panel closes, so the next
    // click is judged alone.
    const bool wasDrag = outsideMouseDragged;
    outsideMouseDown.reset();
    outsideMouseDragged = false;
    // The window is asked again because the panel may have closed between the press and the
    // release. A modal window of this application also keeps the panel open.
    if (services.windowService.window() && !wasDrag && !services.application.hasModalWindow())
        hide();
}

void LumenflyCoordinator::captureClipboard(PasteboardCopy copy)
{
    services.clipboardCapture.captureClipboard(std::move(copy));
}

std::shared_ptr<AppIndex> LumenflyCoordinator::buildAppIndex()
{
    // One index serves all callers until toggle drops it, so repeated searches do not scan the
    // applications again.
    if (index)
        return index;
    index = AppIndex::create(services.executor, services.files, services.searchRoots,
        std::make_shared<RunningAppsService>(services.workspace), services.scanInstalledApps);
    // Set before the reload, so that a change the reload reports at once is posted too.
    index->onChange = AppIndex::postingSearchIndexChanged(services.notifications);
    index->reload();
    return index;
}

} // namespace lumenfly
