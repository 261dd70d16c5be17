#pragma once

#include "platform/ModifierFlags.h"

namespace lumenfly {

// Remembers the shortcut's modifiers held while the panel was opened, so that letting go of them
// activates the selection once.
struct ModifierReleaseGate {
    // Shift, Control, Option and Command; Caps Lock and the like never count as held.
    static constexpr ModifierFlags modifierMask = 0x1E0000;

    bool isArmed = false;
    ModifierFlags held = 0;

    // At each opening of a closed panel: arms only when every modifier of the shortcut is down now.
    void arm(ModifierFlags shortcutModifiers, ModifierFlags currentModifiers);
    // At each modifier change while the panel is open: true, once, when all held modifiers are up.
    bool releaseCheck(ModifierFlags eventModifiers);
    void disarm();

    bool operator==(const ModifierReleaseGate&) const = default;
};

} // namespace lumenfly
