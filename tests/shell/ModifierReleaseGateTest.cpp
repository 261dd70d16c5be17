/*
 * Checks the gate that arms when the shortcut's modifiers are down at opening and reports once
 * when they have all been let go. arm() fills held and isArmed, releaseCheck() is then given the
 * modifiers of each later event, and disarm() ends the wait early. The table takes single
 * openings; the last test reuses one gate to see that nothing carries over.
 */
#include "shell/ModifierReleaseGate.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace lumenfly {
namespace {

// These two bits may be set in a shortcut or an event but must stay out of held, or the gate would
// wait for Caps Lock to go off.
constexpr ModifierFlags capsLock = 0x10000;
constexpr ModifierFlags function = 0x800000;
constexpr ModifierFlags shift = ModifierFlag::shift;
constexpr ModifierFlags option = ModifierFlag::option;
constexpr ModifierFlags command = ModifierFlag::command;

struct GateCase {
    const char* name;
    ModifierFlags shortcutModifiers;
    ModifierFlags currentModifiers;
    bool armed;
    // Filled with the shortcut's modifiers even when the gate does not arm, as in the opening from
    // the menu.
    ModifierFlags held;
    bool disarmBeforeEvents;
    // Each flags-changed event's modifiers and what releaseCheck answers for it.
    std::vector<std::pair<ModifierFlags, bool>> events;
};

// Modifiers outside the shortcut count neither for arming nor for release. With Option held, an
// event of Option and Shift answers false, and the next with Shift alone answers true, because
// Option is up.
TEST(ModifierReleaseGateTest, ArmsOnlyWithTheShortcutsModifiersDownAndFiresOnceWhenAllAreReleased)
{
    const GateCase cases[] = {
        {"opened by Alt+Tab", option, option, true, option, false, {{0, true}, {0, false}}},
        {"opened from the menu with nothing down", option, 0, false, option, false, {{0, false}}},
        {"a shortcut without modifiers never arms", 0, option, false, 0, false, {{0, false}}},
        {"partial release waits for the rest", command | shift, command | shift, true, command | shift, false,
            {{command, false}, {0, true}, {0, false}}},
        {"another modifier pressed meanwhile keeps it armed", option, option, true, option, false,
            {{option | shift, false}, {shift, true}}},
        {"only part of the shortcut down", command | shift, command, false, command | shift, false, {{0, false}}},
        {"extra keys down at opening still arm", option, option | shift | capsLock, true, option, false,
            {{capsLock, true}}},
        {"Caps Lock and Function never enter held", option | capsLock | function, option, true, option, false,
            {{capsLock | function, true}}},
        {"hiding disarms", option, option, true, option, true, {{0, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModifierReleaseGate gate;
        gate.arm(c.shortcutModifiers, c.currentModifiers);
        EXPECT_EQ(gate.isArmed, c.armed);
        EXPECT_EQ(gate.held, c.held);
        if (c.disarmBeforeEvents) {
            gate.disarm();
            // Comparing the whole value shows that disarming clears isArmed and leaves held as it
            // was.
            EXPECT_EQ(gate, (ModifierReleaseGate {.isArmed = false, .held = c.held}));
        }
        for (const auto& [modifiers, fires] : c.events)
            EXPECT_EQ(gate.releaseCheck(modifiers), fires) << "event modifiers " << modifiers;
    }
}

TEST(ModifierReleaseGateTest, EachOpeningArmsAfresh)
{
    ModifierReleaseGate gate;
    gate.arm(option, option);
    ASSERT_TRUE(gate.releaseCheck(0));
    gate.disarm();

    // The user recorded another shortcut and opens with it.
    gate.arm(command | shift, command | shift);
    // If Option from the first opening were still in held, this event would fire, since Option is
    // not down.
    EXPECT_FALSE(gate.releaseCheck(command));
    EXPECT_TRUE(gate.releaseCheck(0));

    // Opened from the menu this time: the earlier shortcut's state does not leak in.
    gate.disarm();
    gate.arm(command | shift, 0);
    EXPECT_FALSE(gate.releaseCheck(0));
}

} // namespace
} // namespace lumenfly
