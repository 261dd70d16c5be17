#pragma once

#include "platform/ModifierFlags.h"

#include <QString>

#include <cstdint>
#include <expected>
#include <functional>

namespace lumenfly {

// A key pressed and released with modifiers held. Key codes are the platform's virtual key codes
// (9 is V, 114 the Insert key of a PC keyboard), whatever the keyboard layout.
struct KeyStroke {
    std::uint16_t virtualKey = 0;
    ModifierFlags modifierFlags = 0;

    bool operator==(const KeyStroke&) const = default;
};

// How the window that has the keyboard takes a paste.
enum class PasteKeys {
    // Ctrl+V pastes the clipboard.
    clipboard,
    // A terminal emulator passes Ctrl+V to the program inside it; Shift+Insert pastes the primary
    // selection.
    terminal,
};

// Sends synthetic key strokes to one process, bypassing the keyboard focus.
class KeyStrokePoster {
public:
    // Nothing when the stroke was typed, else why not.
    using Result = std::expected<void, QString>;
    using OnPosted = std::function<void(const Result& result)>;

    virtual ~KeyStrokePoster() = default;

    // Posts the key-down and then the key-up event, with no pause between them. onPosted hears on
    // the main thread whether it was, perhaps after this returns; never once the poster is gone.
    virtual void post(std::int32_t pid, const KeyStroke& stroke, OnPosted onPosted) = 0;
    // How the process's window that would get the stroke takes a paste. Main thread.
    virtual PasteKeys pasteKeysOf(std::int32_t) const { return PasteKeys::clipboard; }
};

} // namespace lumenfly
