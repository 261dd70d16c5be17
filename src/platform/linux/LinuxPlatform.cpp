/*
 * Builds one Linux implementation for each part of the platform and hands them out as two bundles,
 * the Platform handles and the shell's seams. Construction first tries to open an X11 desktop;
 * what depends on its connection and event pump is made only if that succeeds, and the rest is
 * made either way. Whether `x11` is null then decides, for the life of the object, which
 * implementations are handed out and whether the window calls do anything. A failed attempt is no
 * error to the caller: it is logged, and its reason is kept for desktopError().
 */
#include "platform/linux/LinuxPlatform.h"

#include "platform/AppLanguage.h"
#include "platform/LauncherEntries.h"
#include "platform/UnavailableAccessibility.h"
#include "platform/UnavailableGlobalShortcuts.h"
#include "platform/UnavailableKeyStrokePoster.h"
#include "platform/UnavailablePrivateLibraries.h"
#include "platform/UnavailableScreenCapture.h"
#include "platform/UnavailableWindowServer.h"
#include "platform/linux/AutostartLoginItem.h"
#include "platform/linux/DBusNotifications.h"
#include "platform/linux/DesktopIconTheme.h"
#include "platform/linux/GSettingsPinnedApplications.h"
#include "platform/linux/LinuxFileThumbnailer.h"
#include "platform/linux/LinuxFileWatcher.h"
#include "platform/linux/LinuxPasteboard.h"
#include "platform/linux/LinuxProcessLauncher.h"
#include "platform/linux/LinuxScreens.h"
#include "platform/linux/LinuxSystemLocale.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/PackageManagedUpdater.h"
#include "platform/linux/QtEventMonitors.h"
#include "platform/linux/SessionLockWatcher.h"
#include "platform/linux/UnityLauncherEntries.h"
#include "platform/linux/QSettingsUserDefaults.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11GlobalShortcuts.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XInputMonitors.h"
#include "runtime/AppLog.h"
#include "runtime/Localization.h"
#include "runtime/NotificationCenter.h"
#include "runtime/Paths.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>

namespace lumenfly {

// Members are built in the order they are declared and destroyed in reverse. The constructor's
// closures hold plain pointers to `x11`, `x11Shortcuts` and `xinput`, so those three are set once
// and not replaced afterwards.
struct LinuxPlatform::Implementations {
    // The application object has to exist by now, as the login item is given the path of its
    // executable.
    explicit Implementations(const Paths& paths)
        : defaults(paths)
        , fileThumbnailer(QDir(paths.cachesFolder()).filePath(QStringLiteral("thumbnails")))
        , loginItem(paths, QCoreApplication::applicationFilePath())
    {
        if (auto desktop = X11Desktop::open(workspace)) {
            x11 = std::move(*desktop);
            // An error here does not undo the desktop: it is logged, and the steps below go on
            // with the same connection.
            if (auto reading = pasteboard.readOffMainThread(); !reading)
                AppLog::coordinator().error("The clipboard is read on the main thread: %{public}@", {reading.error()});
            screens.setCompositingProbe([desktop = x11.get()] { return desktop->hasCompositingManager(); });
            // Takes the same connection and pump as the input monitors below, so both have to be
            // destroyed before the desktop that owns them.
            x11Shortcuts = std::make_unique<X11GlobalShortcuts>(x11->connection(), x11->pump(), defaults.standard(), interfaceLanguage);
            screens.setPointerOfInput([shortcuts = x11Shortcuts.get()]() -> std::optional<PointF> {
                // The shortcuts know the pointer in the X server's pixels, while the screens work
                // in the application's points on Qt's screens. With no pointer recorded for a
                // press the answer is empty rather than a point at 0, 0.
                if (const auto pixel = shortcuts->pointerAtPress())
                    return XInputMonitors::applicationPointOnQtScreens(*pixel);
                return std::nullopt;
            });
            // Can fail on its own while the desktop stays. `xinput` is then null, and the event
            // monitors below are made without global input.
            if (auto input = XInputMonitors::open(x11->connection(), x11->pump()))
                xinput = std::move(*input);
            else
                AppLog::coordinator().error("No global input monitors: %{public}@", {input.error()});
        } else {
            desktopError = desktop.error();
            AppLog::coordinator().error("No X11 desktop, windows and other applications stay out of reach: %{public}@",
                {*desktopError});
        }
        // Has to come after the attempt above, since the theme name from XSETTINGS is read over
        // the desktop's connection; without one the theme is chosen with no such name.
        DesktopIconTheme::use(Paths::processEnvironment(),
            x11 ? DesktopIconTheme::xsettingsIconThemeName(x11->connection()) : std::nullopt);
        // Stays an empty function without `xinput`, which the monitors receive as it is.
        QtEventMonitors::SelectGlobalInput selectGlobalInput;
        if (xinput)
            selectGlobalInput = [input = xinput.get()](InputEventMask mask, QtEventMonitors::OnGlobalInput onEvent) {
                input->select(mask, std::move(onEvent));
            };
        eventMonitors = std::make_unique<QtEventMonitors>(std::move(selectGlobalInput));
        // Both queries are set only with `xinput`; otherwise the monitors keep what they were made
        // with.
        if (xinput) {
            eventMonitors->queryPressedButtons = [input = xinput.get()] { return input->pressedMouseButtons(); };
            eventMonitors->queryModifierFlags = [input = xinput.get()] { return input->heldModifierFlags(); };
        }
        // Made with or without X11, so the closure may hold a null desktop and tests it at each
        // call.
        lockWatcher = std::make_unique<SessionLockWatcher>(distributedNotifications, QDBusConnection::systemBus(),
            QDBusConnection::sessionBus(), qEnvironmentVariable("XDG_SESSION_ID"), [desktop = x11.get()] {
                if (desktop)
                    desktop->checkForWake();
            });
        notifications = std::make_unique<DBusNotifications>(QDBusConnection::sessionBus());
        launcherEntriesHeard = std::make_unique<UnityLauncherEntries>(launcherEntries, QDBusConnection::sessionBus());
    }

    Platform platform()
    {
        // Designated initializers have to follow the order in which Platform declares its fields.
        const Platform own {
            .workspace = workspace,
            .pasteboard = pasteboard,
            .keyStrokes = keyStrokes,
            .screens = screens,
            .fileWatcher = fileWatcher,
            .defaults = defaults,
            .locale = locale,
            .accessibility = accessibility,
            .windowServer = windowServer,
            .privateLibraries = privateLibraries,
            .screenCapture = screenCapture,
            .processLauncher = processLauncher,
            .distributedNotifications = distributedNotifications,
            .fileThumbnailer = fileThumbnailer,
            .pinnedApplications = pinnedApplications,
            .launcherEntries = launcherEntries,
        };
        // Chosen once, when LinuxPlatform is made: losing the X server later does not bring the
        // unavailable implementations back.
        return x11 ? x11->over(own) : own;
    }

    LinuxWorkspace workspace;
    LinuxPasteboard pasteboard;
    // Where there is no X11 desktop; its own types through XTest.
    UnavailableKeyStrokePoster keyStrokes;
    LinuxScreens screens;
    LinuxFileWatcher fileWatcher;
    // Has to stay above `interfaceLanguage` and `shortcuts`: the initializer of `shortcuts` calls
    // standard() while this object is still being built.
    QSettingsUserDefaultsSuites defaults;
    LinuxSystemLocale locale;
    // What the seams that word a sentence of their own speak.
    Localization interfaceLanguage {[this] { return AppLanguage::effectiveCode(defaults.standard(), locale); }};
    LinuxProcessLauncher processLauncher;
    LinuxFileThumbnailer fileThumbnailer;
    GSettingsPinnedApplications pinnedApplications;
    LauncherEntries launcherEntries;
    // The screen-lock broadcasts, from logind and the screen saver.
    NotificationCenter distributedNotifications;
    UnavailablePrivateLibraries privateLibraries;
    // Where there is no X11 desktop (a Wayland session without XWayland).
    UnavailableAccessibility accessibility;
    UnavailableWindowServer windowServer;
    UnavailableScreenCapture screenCapture;
    // Where there is no X11 desktop to grab keys on.
    UnavailableGlobalShortcuts shortcuts {defaults.standard(), interfaceLanguage};
    AutostartLoginItem loginItem;
    PackageManagedUpdater updater;
    // Last, and in this order: the desktop refers to the workspace above as the one that opens
    // files and applications; the input source reads the desktop's connection; the monitors feed
    // on the input source.
    std::unique_ptr<X11Desktop> x11;
    std::unique_ptr<X11GlobalShortcuts> x11Shortcuts;
    // Null without X11 and also when the monitors could not be opened.
    std::unique_ptr<XInputMonitors> xinput;
    std::unique_ptr<QtEventMonitors> eventMonitors;
    // Posts into the notifications above and wakes the desktop.
    std::unique_ptr<SessionLockWatcher> lockWatcher;
    std::unique_ptr<DBusNotifications> notifications;
    // Sends into the launcher entries above.
    std::unique_ptr<UnityLauncherEntries> launcherEntriesHeard;
    // Empty exactly when the X11 desktop was opened.
    std::optional<QString> desktopError;
};

// `implementations` is declared before `handles` in the class, so it is ready when platform() is
// called on it, and goes after them.
LinuxPlatform::LinuxPlatform(const Paths& paths)
    : implementations(std::make_unique<Implementations>(paths))
    , handles(implementations->platform())
{
}

// Defined here because deleting Implementations needs its complete type, which the header only
// declares.
LinuxPlatform::~LinuxPlatform() = default;

ShellSeams LinuxPlatform::shellSeams(ApplicationObject& application, DesktopNotifications& notifications) const
{
    // The cast gives both branches the common type GlobalShortcuts&, so the choice yields a
    // reference to an existing object. `eventMonitors` needs no test, as the constructor makes it
    // on every path.
    return {
        .shortcuts = implementations->x11Shortcuts ? static_cast<GlobalShortcuts&>(*implementations->x11Shortcuts)
                                                  : implementations->shortcuts,
        .eventMonitors = *implementations->eventMonitors,
        .loginItem = implementations->loginItem,
        .updater = implementations->updater,
        .application = application,
        .notifications = notifications,
    };
}

DesktopNotifications& LinuxPlatform::notifications() const
{
    return *implementations->notifications;
}

void LinuxPlatform::showOnEveryDesktop(unsigned long long window) const
{
    // The cast keeps the low 32 bits, which is the whole of an X window id: 0x3a00007 passes
    // unchanged.
    if (implementations->x11)
        implementations->x11->showOnEveryDesktop(static_cast<xcb_window_t>(window));
}

void LinuxPlatform::setWindowPictureBound(QSize bound) const
{
    if (implementations->x11)
        implementations->x11->setHardwareCaptureBound(bound);
}

void LinuxPlatform::finishBackgroundWork() const
{
    if (implementations->x11)
        implementations->x11->stopCaptures();
}

const std::optional<QString>& LinuxPlatform::desktopError() const
{
    return implementations->desktopError;
}

bool LinuxPlatform::isDesktopPictureComplete() const
{
    return implementations->x11 && implementations->x11->isPictureComplete();
}

Subscription LinuxPlatform::onDesktopLost(std::function<void()> onLost) const
{
    // The callback is dropped and the caller gets an empty subscription.
    if (!implementations->x11)
        return {};
    // The pump's events come as one variant type, so the closure picks out the lost connection and
    // ignores the others.
    return implementations->x11->pump().subscribe([onLost = std::move(onLost)](const XEvent& event) {
        if (std::holds_alternative<XConnectionLost>(event))
            onLost();
    });
}

} // namespace lumenfly
