/*
 * Arms on the shortcut's held modifiers and reports their release once, disarming itself as it
 * does.
 */
#include "shell/ModifierReleaseGate.h"

namespace lumenfly {

void ModifierReleaseGate::arm(ModifierFlags shortcutModifiers, ModifierFlags currentModifiers)
{
    held = shortcutModifiers & modifierMask;
    isArmed = held != 0 && (currentModifiers & held) == held;
}

bool ModifierReleaseGate::releaseCheck(ModifierFlags eventModifiers)
{
    // After Control and Shift, letting go of Shift alone leaves Control's bit in common, so the
    // gate stays armed.
    if (!isArmed || held == 0 || (eventModifiers & held) != 0)
        return false;
    isArmed = false;
    return true;
}

void ModifierReleaseGate::disarm()
{
    isArmed = false;
}

} // namespace lumenfly
