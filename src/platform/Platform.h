#pragma once

namespace lumenfly {

class Accessibility;
class FileThumbnailer;
class FileWatcher;
class KeyStrokePoster;
class LauncherEntries;
class NotificationCenter;
class Pasteboard;
class PinnedApplications;
class PrivateLibraries;
class ProcessLauncher;
class ScreenCaptureContent;
class Screens;
class SystemLocale;
class UserDefaultsSuites;
class WindowServer;
class Workspace;

// Every seam the application reaches the system through, handed down at construction. None is
// ever missing: a facility the system lacks is there as its Unavailable* implementation. The owner
// (SimDesktop, LinuxPlatform) outlives everything that holds these references.
struct Platform {
    Workspace& workspace;
    Pasteboard& pasteboard;
    KeyStrokePoster& keyStrokes;
    Screens& screens;
    FileWatcher& fileWatcher;
    UserDefaultsSuites& defaults;
    SystemLocale& locale;
    Accessibility& accessibility;
    WindowServer& windowServer;
    PrivateLibraries& privateLibraries;
    ScreenCaptureContent& screenCapture;
    ProcessLauncher& processLauncher;
    // Notifications other processes broadcast by name (the screen locking, the screen saver),
    // delivered on the main thread.
    NotificationCenter& distributedNotifications;
    FileThumbnailer& fileThumbnailer;
    PinnedApplications& pinnedApplications;
    // What applications ask the desktop's launcher to show on their icons.
    LauncherEntries& launcherEntries;
};

} // namespace lumenfly
