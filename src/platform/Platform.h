#pragma once

namespace lumenfly {

class Accessibility;
class FileWatcher;
class KeyStrokePoster;
class Pasteboard;
class PrivateLibraries;
class ProcessLauncher;
class ScreenCaptureContent;
class Screens;
class SystemLocale;
class UserDefaultsSuites;
class WindowServer;
class Workspace;

// Every seam the application reaches the system through, handed down at construction. The owner
// (SimDesktop, LinuxPlatform) outlives everything that holds these pointers.
struct Platform {
    Workspace* workspace = nullptr;
    Pasteboard* pasteboard = nullptr;
    KeyStrokePoster* keyStrokes = nullptr;
    Screens* screens = nullptr;
    FileWatcher* fileWatcher = nullptr;
    UserDefaultsSuites* defaults = nullptr;
    SystemLocale* locale = nullptr;
    Accessibility* accessibility = nullptr;
    WindowServer* windowServer = nullptr;
    PrivateLibraries* privateLibraries = nullptr;
    ScreenCaptureContent* screenCapture = nullptr;
    ProcessLauncher* processLauncher = nullptr;
};

} // namespace lumenfly
