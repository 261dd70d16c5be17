/*
 * Plays user and system actions on the simulated parts, in an order that lets whoever is notified
 * find the new state already in place. The constructor and shellSeams() hand those same parts out
 * as seams, so what a helper changes is what the code under test reads. The copy helpers build
 * pasteboard items and all end in copy().
 */
#include "platform/sim/SimDesktop.h"

namespace lumenfly {

// One window system stands behind accessibility, the window server and screen capture, which is
// why a window created once appears in all three. The handles are declared as the last member, so
// the parts they are given are constructed before them.
SimDesktop::SimDesktop()
    : handles {
        .workspace = simWorkspace,
        .pasteboard = simPasteboard,
        .keyStrokes = simKeyStrokes,
        .screens = simScreens,
        .fileWatcher = simFileWatcher,
        .defaults = simDefaults,
        .locale = simLocale,
        .accessibility = simWindows,
        .windowServer = simWindows,
        .privateLibraries = simLibraries,
        .screenCapture = simWindows,
        .processLauncher = simProcesses,
        .distributedNotifications = simDistributed,
        .fileThumbnailer = simThumbnailer,
        .pinnedApplications = simPinned,
        .launcherEntries = simLauncherEntries,
    }
{
}

ShellSeams SimDesktop::shellSeams()
{
    return {
        .shortcuts = simShortcuts,
        .eventMonitors = simMonitors,
        .loginItem = simLoginItem,
        .updater = simUpdater,
        .application = simApplication,
        .notifications = simNotifications,
    };
}

void SimDesktop::click(PointF location, InputTarget target)
{
    // Read once, so that the press and the release carry the same modifiers.
    const auto flags = simMonitors.modifierFlags();
    simMonitors.post({InputEventType::leftMouseDown, location, flags}, target);
    simMonitors.post({InputEventType::leftMouseUp, location, flags}, target);
}

void SimDesktop::drag(PointF from, PointF to, InputTarget target)
{
    constexpr int steps = 4;
    const auto flags = simMonitors.modifierFlags();
    simMonitors.post({InputEventType::leftMouseDown, from, flags}, target);
    for (int step = 1; step <= steps; ++step) {
        // Converted to double first; an integer division would stay 0 until the last step.
        const double fraction = double(step) / steps;
        // From (0, 0) to (8, 4) this gives (2, 1), (4, 2), (6, 3) and (8, 4), so the last drag is
        // already at the point of release.
        const PointF along {from.x + (to.x - from.x) * fraction, from.y + (to.y - from.y) * fraction};
        simMonitors.post({InputEventType::leftMouseDragged, along, flags}, target);
    }
    simMonitors.post({InputEventType::leftMouseUp, to, flags}, target);
}

void SimDesktop::switchSpace(std::uint64_t space)
{
    // Switched before the notification, so a handler that asks for windows sees the new Space.
    simWindows.switchSpace(space);
    simWorkspace.notifications().send({WorkspaceEvent::Kind::activeSpaceDidChange, std::nullopt});
}

std::int32_t SimDesktop::launchFileManager()
{
    const auto pid = simWorkspace.launch({
        .bundleIdentifier = QStringLiteral("com.apple.finder"),
        .localizedName = QStringLiteral("Finder"),
        .bundleURL = QUrl::fromLocalFile(QStringLiteral("/System/Library/CoreServices/Finder.app")),
    });
    WindowSpec window;
    window.pid = pid;
    window.title = QStringLiteral("Recents");
    simWindows.createWindow(window);
    return pid;
}

void SimDesktop::sleepAndWake(const SleepOptions& options)
{
    // Silenced before the wake is posted: observers made in answer to the wake keep working.
    if (options.observersDie)
        simWindows.silenceObservers();
    simWorkspace.postWake();
}

void SimDesktop::copyText(const QString& text, const CopyOptions& options)
{
    copy({PasteboardItem::withString(text)}, options);
}

void SimDesktop::copyFiles(const QStringList& paths, const CopyOptions& options)
{
    std::vector<PasteboardItem> items;
    for (const auto& path : paths)
        items.push_back(PasteboardItem::withFileURL(QUrl::fromLocalFile(path)));
    copy(std::move(items), options);
}

void SimDesktop::copyImage(const QByteArray& data, const QString& type, const CopyOptions& options)
{
    copy({PasteboardItem::withData(type, data)}, options);
}

void SimDesktop::copy(std::vector<PasteboardItem> items, const CopyOptions& options)
{
    // Brought to the front before the write, so the source is already active when the contents
    // change.
    if (options.from)
        simWorkspace.activateApp(*options.from);
    if (!options.markerTypes.isEmpty()) {
        // Markers need an item to sit on, and copying an empty list of files brings none. Without
        // markers the empty list is written as it is.
        if (items.empty())
            items.emplace_back();
        for (const auto& marker : options.markerTypes)
            items.front().setData(marker, {});
    }
    // Contents and markers go in one write, so no reader finds the one without the other.
    simPasteboard.writeItems(items);
}

} // namespace lumenfly
