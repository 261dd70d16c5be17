#pragma once

#include "platform/LauncherEntries.h"
#include "platform/Platform.h"
#include "platform/ShellSeams.h"
#include "platform/sim/SimApplicationObject.h"
#include "platform/sim/SimDesktopNotifications.h"
#include "platform/sim/SimEventMonitors.h"
#include "platform/sim/SimFileThumbnailer.h"
#include "platform/sim/SimFileWatcher.h"
#include "platform/sim/SimGlobalShortcuts.h"
#include "platform/sim/SimKeyStrokePoster.h"
#include "platform/sim/SimLoginItem.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPinnedApplications.h"
#include "platform/sim/SimProcessLauncher.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimSystemLocale.h"
#include "platform/sim/SimUpdater.h"
#include "platform/sim/SimUserDefaults.h"
#include "platform/sim/SimWindowSystem.h"
#include "platform/sim/SimWorkspace.h"
#include "runtime/NotificationCenter.h"

namespace lumenfly {

// One deterministic, in-memory desktop behind every seam, kept consistent across them: what a
// helper does shows in every seam it touches, with the notifications the real system would post.
// The window system, the workspace and the private libraries may be called from any thread, as the
// window module's queues do; the rest belongs to the test's thread.
class SimDesktop {
public:
    using LaunchSpec = SimWorkspace::LaunchSpec;
    using WindowSpec = SimWindowSystem::WindowSpec;

    struct CopyOptions {
        // The application the copy is made in; it comes to the front first, as the user would
        // have to bring it there.
        std::optional<std::int32_t> from;
        // Extra types on the first item, with empty data ("org.nspasteboard.ConcealedType", ...).
        QStringList markerTypes;
    };
    struct SleepOptions {
        // Every accessibility observer that exists when the machine sleeps stops delivering for
        // good; observers made afterwards work.
        bool observersDie = false;
    };

    SimDesktop();
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    const Platform& platform() const { return handles; }
    // The shell's seams, all of them simulated here.
    ShellSeams shellSeams();

    std::int32_t launchApp(const LaunchSpec& spec) { return simWorkspace.launch(spec); }
    void quitApp(std::int32_t pid) { simWorkspace.quit(pid); }
    bool activateApp(std::int32_t pid) { return simWorkspace.activateApp(pid); }
    bool hideApp(std::int32_t pid) { return simWorkspace.hideApp(pid); }
    bool unhideApp(std::int32_t pid) { return simWorkspace.unhideApp(pid); }
    // What the system does without telling anyone.
    void setActivationPolicy(std::int32_t pid, ActivationPolicy policy) { simWorkspace.setActivationPolicy(pid, policy); }
    std::int32_t launchSilently(const LaunchSpec& spec) { return simWorkspace.launchSilently(spec); }
    // Its windows go from the window server too.
    void vanish(std::int32_t pid) { simWorkspace.vanish(pid); }
    // Finder, with one window on the shown Space: what the accessibility canary asks. It stops
    // answering with hangApp(pid) and answers again with hangApp(pid, false).
    std::int32_t launchFileManager();

    // A window shows at once in the window server, the application's elements and the capture listing.
    std::uint32_t createWindow(const WindowSpec& spec) { return simWindows.createWindow(spec); }
    std::uint32_t makeGhostWindow(const WindowSpec& spec) { return simWindows.makeGhostWindow(spec); }
    void closeWindow(std::uint32_t window) { simWindows.closeWindow(window); }
    void minimize(std::uint32_t window, bool isMinimized = true) { simWindows.minimize(window, isMinimized); }
    void move(std::uint32_t window, const RectF& frame) { simWindows.move(window, frame); }
    void retitle(std::uint32_t window, std::optional<QString> title) { simWindows.retitle(window, std::move(title)); }
    std::uint64_t addSpace() { return simWindows.addSpace(); }
    // Posts the Space change, as the real workspace does.
    void switchSpace(std::uint64_t space);
    void hangApp(std::int32_t pid, bool isHung = true) { simWindows.hangApp(pid, isHung); }

    void copyText(const QString& text, const CopyOptions& options = {});
    // One item per file, in the given order.
    void copyFiles(const QStringList& paths, const CopyOptions& options = {});
    void copyImage(const QByteArray& data, const QString& type = PasteboardType::png, const CopyOptions& options = {});

    void sleepAndWake() { sleepAndWake(SleepOptions {}); }
    void sleepAndWake(const SleepOptions& options);
    // The broadcasts of the screen locking and the screen saver, as the system posts them.
    void lockScreen() { simDistributed.post(QStringLiteral("com.apple.screenIsLocked")); }
    void unlockScreen() { simDistributed.post(QStringLiteral("com.apple.screenIsUnlocked")); }
    void startScreenSaver() { simDistributed.post(QStringLiteral("com.apple.screensaver.didStart")); }
    void stopScreenSaver() { simDistributed.post(QStringLiteral("com.apple.screensaver.didStop")); }
    void setPointer(PointF location) { simScreens.setPointerLocation(location); }
    void setScreens(std::vector<Screen> screens) { simScreens.setScreens(std::move(screens)); }
    void setPreferredLanguages(QStringList languages) { simLocale.setPreferredLanguages(std::move(languages)); }

    using InputTarget = SimEventMonitors::Target;
    // A left click: the pointer moves there, the button goes down and up.
    void click(PointF location, InputTarget target);
    // The left button goes down at `from`, the pointer moves to `to` in a few dragged steps, and the
    // button goes up there.
    void drag(PointF from, PointF to, InputTarget target);

    SimWorkspace& workspace() { return simWorkspace; }
    SimPasteboard& pasteboard() { return simPasteboard; }
    SimKeyStrokePoster& keyStrokes() { return simKeyStrokes; }
    SimScreens& screens() { return simScreens; }
    SimFileWatcher& fileWatcher() { return simFileWatcher; }
    SimUserDefaultsSuites& defaults() { return simDefaults; }
    SimSystemLocale& locale() { return simLocale; }
    SimWindowSystem& windows() { return simWindows; }
    SimPrivateLibraries& privateLibraries() { return simLibraries; }
    // Attach a clock before anything waits on its processes.
    SimProcessLauncher& processes() { return simProcesses; }
    SimFileThumbnailer& fileThumbnailer() { return simThumbnailer; }
    SimPinnedApplications& pinnedApplications() { return simPinned; }
    // Send an update to play an application telling the launcher its count.
    LauncherEntries& launcherEntries() { return simLauncherEntries; }
    // The recordings are kept in defaults().standard().
    SimGlobalShortcuts& shortcuts() { return simShortcuts; }
    SimEventMonitors& eventMonitors() { return simMonitors; }
    SimLoginItem& loginItem() { return simLoginItem; }
    SimUpdater& updater() { return simUpdater; }
    SimApplicationObject& application() { return simApplication; }
    SimDesktopNotifications& notifications() { return simNotifications; }

private:
    void copy(std::vector<PasteboardItem> items, const CopyOptions& options);

    SimWorkspace simWorkspace;
    SimPasteboard simPasteboard;
    SimKeyStrokePoster simKeyStrokes;
    SimScreens simScreens;
    SimFileWatcher simFileWatcher;
    SimUserDefaultsSuites simDefaults;
    SimSystemLocale simLocale;
    SimWindowSystem simWindows {simWorkspace, simScreens};
    SimPrivateLibraries simLibraries;
    SimProcessLauncher simProcesses;
    NotificationCenter simDistributed;
    SimFileThumbnailer simThumbnailer;
    SimPinnedApplications simPinned;
    LauncherEntries simLauncherEntries;
    SimGlobalShortcuts simShortcuts {simDefaults.standard()};
    SimEventMonitors simMonitors {simScreens};
    SimLoginItem simLoginItem;
    SimUpdater simUpdater;
    SimApplicationObject simApplication;
    SimDesktopNotifications simNotifications;
    Platform handles;
};

} // namespace lumenfly
