/*
 * Builds the desktop's services on one X server connection and lends them out through a Platform.
 * open connects first and passes a failure back before any service exists; on success Parts
 * constructs the event pump, the picture of the desktop and the services, handing earlier members
 * to later ones. over then puts five of those services into a copy of another Platform's seams,
 * while showOnEveryDesktop writes to the server itself over the same connection.
 */
#include "platform/x11/X11Desktop.h"

#include "platform/DesktopApplications.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11Applications.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/X11KeyStrokePoster.h"
#include "platform/x11/X11ScreenCapture.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/X11Workspace.h"
#include "platform/x11/XCompositingWatch.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/XDesktopPicture.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XPinger.h"
#include "platform/x11/XServerTime.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"

#include <QLocale>

namespace lumenfly {

// In the order they depend on each other, so they end in reverse.
struct X11Desktop::Parts {
    // Members are initialised in the order they are declared below, whatever the order here, so a
    // new part must be declared after everything its initialiser uses. For example, screenCapture
    // takes windowServer, applications and capture, and so follows all three. The pinger is given
    // the display's name instead of the connection.
    Parts(std::unique_ptr<XConnection> opened, Workspace& opener, const QString& displayName)
        : connection(std::move(opened))
        , pump(*connection)
        , time(pump)
        , compositing(*connection, pump)
        , picture(*connection, pump)
        , pinger(displayName)
        , capture(*connection)
        , windowServer(*connection, capture, &pump, &picture)
        , applications(*connection, ApplicationIdentity::read(DesktopApplications(), QLocale().name()), &picture, &time)
        , workspace(*connection, picture, applications, opener)
        , accessibility(*connection, picture, pinger, applications)
        , screenCapture(*connection, windowServer, applications, capture, &pump)
        , keyStrokes(*connection, &pump, &picture, &applications)
    {
    }

    // Stays first: the initialisers below dereference it, and being destroyed last it outlives the
    // parts built on it.
    std::unique_ptr<XConnection> connection;
    XEventPump pump;
    XServerTime time;
    XCompositingWatch compositing;
    XDesktopPicture picture;
    XPinger pinger;
    X11Capture capture;
    X11WindowServer windowServer;
    X11Applications applications;
    X11Workspace workspace;
    X11Accessibility accessibility;
    X11ScreenCapture screenCapture;
    X11KeyStrokePoster keyStrokes;
};

std::expected<std::unique_ptr<X11Desktop>, QString> X11Desktop::open(Workspace& opener, const QString& displayName)
{
    auto connection = XConnection::open(displayName);
    if (!connection)
        return std::unexpected(connection.error());
    // Plain new because the constructor is private, out of reach of std::make_unique.
    return std::unique_ptr<X11Desktop>(new X11Desktop(std::make_unique<Parts>(std::move(*connection), opener, displayName)));
}

X11Desktop::X11Desktop(std::unique_ptr<Parts> parts) : parts(std::move(parts)) {}

// Defined here, where Parts is complete: the unique_ptr has to see its destructor to delete it.
X11Desktop::~X11Desktop() = default;

Platform X11Desktop::over(const Platform& base) const
{
    // Designated initialisers must keep the order in which Platform declares its members.
    return Platform {
        .workspace = parts->workspace,
        .pasteboard = base.pasteboard,
        .keyStrokes = parts->keyStrokes,
        .screens = base.screens,
        .fileWatcher = base.fileWatcher,
        .defaults = base.defaults,
        .locale = base.locale,
        .accessibility = parts->accessibility,
        .windowServer = parts->windowServer,
        .privateLibraries = base.privateLibraries,
        .screenCapture = parts->screenCapture,
        .processLauncher = base.processLauncher,
        .distributedNotifications = base.distributedNotifications,
        .fileThumbnailer = base.fileThumbnailer,
        .pinnedApplications = base.pinnedApplications,
        .launcherEntries = base.launcherEntries,
    };
}

void X11Desktop::setHardwareCaptureBound(QSize bound) const
{
    parts->windowServer.setHardwareCaptureBound(bound);
}

bool X11Desktop::hasCompositingManager() const
{
    return parts->compositing.isCompositing();
}

bool X11Desktop::isPictureComplete() const
{
    return parts->picture.state()->isSettled;
}

void X11Desktop::setActivationTimeout(std::chrono::milliseconds timeout) const
{
    parts->applications.setActivationTimeout(timeout);
}

void X11Desktop::showOnEveryDesktop(xcb_window_t window) const
{
    const XConnection& connection = *parts->connection;
    // Window managers read the property when the window is mapped and forget it when it goes.
    const std::uint32_t everyDesktop = XWindowFacts::allDesktops;
    // Both steps are taken without asking whether the window is mapped: the property serves one
    // still to be mapped, the request below one already on a desktop.
    xcb_change_property(connection.handle(), XCB_PROP_MODE_REPLACE, window, connection.atoms().netWmDesktop, XCB_ATOM_CARDINAL, 32, 1,
        &everyDesktop);
    XWindowCommands(connection).moveToDesktop(window, everyDesktop);
    // xcb only queues requests, so without the flush these could sit in the buffer until something
    // else sends it.
    xcb_flush(connection.handle());
}

void X11Desktop::stopCaptures() const
{
    parts->screenCapture.stop();
}

void X11Desktop::checkForWake() const
{
    parts->workspace.checkForWake();
}

const XConnection& X11Desktop::connection() const
{
    return *parts->connection;
}

XEventPump& X11Desktop::pump() const
{
    return parts->pump;
}

} // namespace lumenfly
