#pragma once

#include "runtime/Subscription.h"

#include <functional>

namespace lumenfly {

class GlobalShortcuts;

// Hands the panel shortcut's key-downs to whoever toggles the panel. Main thread only.
class HotkeyService {
public:
    // Set once at start, before registerKeyDown.
    std::function<void()> onToggle;

    // Listens for key-downs of toggleLumenfly for as long as the service lives; registered even
    // when the user has cleared the shortcut, so a later recording works at once.
    void registerKeyDown(GlobalShortcuts& shortcuts);
    void handleShortcut();

private:
    Subscription keyDownRegistration;
};

} // namespace lumenfly
