#pragma once

#include "platform/GlobalShortcuts.h"

namespace lumenfly {

// The one global shortcut of the application; made on first use. Alt+Tab unless the user records
// another.
const ShortcutName& toggleLumenfly();

} // namespace lumenfly
