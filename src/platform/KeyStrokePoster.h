#pragma once

#include "platform/ModifierFlags.h"

#include <cstdint>

namespace lumenfly {

// A key pressed and released with modifiers held. Key codes are the platform's virtual key codes
// (9 is V), whatever the keyboard layout.
struct KeyStroke {
    std::uint16_t virtualKey = 0;
    ModifierFlags modifierFlags = 0;

    bool operator==(const KeyStroke&) const = default;
};

// Sends synthetic key strokes to one process, bypassing the keyboard focus.
class KeyStrokePoster {
public:
    virtual ~KeyStrokePoster() = default;

    // Posts the key-down and then the key-up event, with no pause between them. False when the
    // events could not be made; nothing was posted then.
    virtual bool post(std::int32_t pid, const KeyStroke& stroke) = 0;
};

} // namespace lumenfly
