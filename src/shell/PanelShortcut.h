#pragma once

#include "platform/GlobalShortcuts.h"

namespace lumenfly {

// The one global shortcut of the application; made on first use. Alt+Tab unless the user records
// another.
const ShortcutName& toggleLumenfly();
// The panel's shortcut while it works; nothing when it is cleared or the desktop refuses it.
std::optional<KeyShortcut> heldPanelShortcut(const GlobalShortcuts& shortcuts);

} // namespace lumenfly
