#pragma once

namespace lumenfly {

class FileWatcher;
class KeyStrokePoster;
class Pasteboard;
class Screens;
class SystemLocale;
class UserDefaultsSuites;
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
    // To come with their own work: the window server (window lists, Spaces, capture), accessibility
    // elements and observers, screen-capture content, and private libraries.
};

} // namespace lumenfly
