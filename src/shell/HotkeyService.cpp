#include "shell/HotkeyService.h"

#include "platform/GlobalShortcuts.h"
#include "runtime/AppLog.h"
#include "shell/PanelShortcut.h"

namespace lumenfly {

void HotkeyService::registerKeyDown(GlobalShortcuts& shortcuts)
{
    // The registration is a member, so the handler never outlives the service.
    keyDownRegistration = shortcuts.onKeyDown(toggleLumenfly(), [this] { handleShortcut(); });
}

void HotkeyService::handleShortcut()
{
    AppLog::hotkey().info("toggleLumenfly fired");
    if (onToggle)
        onToggle();
}

} // namespace lumenfly
