#pragma once

namespace lumenfly {

class ApplicationObject;
class DesktopNotifications;
class EventMonitors;
class GlobalShortcuts;
class LoginItem;
class Updater;

// What the application shell reaches the desktop through, beside the platform's seams. The owner
// outlives everything holding these references.
struct ShellSeams {
    GlobalShortcuts& shortcuts;
    EventMonitors& eventMonitors;
    LoginItem& loginItem;
    Updater& updater;
    ApplicationObject& application;
    DesktopNotifications& notifications;
};

} // namespace lumenfly
