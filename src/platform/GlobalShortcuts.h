#pragma once

#include "platform/ModifierFlags.h"
#include "runtime/Subscription.h"

#include <QString>
#include <Qt>

#include <functional>
#include <optional>

namespace lumenfly {

// A key with the modifiers held for it: the key as Qt names it (a Qt::Key value), the modifiers as
// the platform's flags.
struct KeyShortcut {
    int key = 0;
    ModifierFlags modifierFlags = 0;

    bool operator==(const KeyShortcut&) const = default;

    // Qt's portable text, with the Linux names of the keys ("Alt+Tab", "Ctrl+Shift+Space").
    QString text() const;
    // Nothing for a text that names no single key.
    static std::optional<KeyShortcut> fromText(const QString& text);
    // Qt's modifiers as the platform's flags: Ctrl, Alt and Super stand for Command, Option and
    // Control, as everywhere in the application.
    static ModifierFlags flagsOf(Qt::KeyboardModifiers modifiers);
    // A modifier key, or no key at all: nothing a shortcut can be made of.
    static bool isModifierOnly(int key);
};

// A shortcut the application asks for by name; the user's recording replaces the default.
struct ShortcutName {
    // Also the key under which the recording is kept in the user defaults.
    QString identifier;
    std::optional<KeyShortcut> defaultShortcut;
};

// Shortcuts that reach the application whichever window has the keyboard. Main thread only.
class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;

    // Runs `handler` on the main thread at every key-down of the name's current shortcut, for as
    // long as the subscription lives. Key-ups are not delivered.
    [[nodiscard]] virtual Subscription onKeyDown(const ShortcutName& name, std::function<void()> handler) = 0;
    // The user's recording, else the default; nothing when the user cleared it.
    virtual std::optional<KeyShortcut> shortcut(const ShortcutName& name) const = 0;
    // Records the user's choice (nothing: no shortcut at all), kept in the user defaults.
    virtual void setShortcut(const ShortcutName& name, std::optional<KeyShortcut> shortcut) = 0;
    // Why the name's current shortcut delivers nothing right now, in a sentence a settings pane can
    // show (another program holds it, no key types it...); nothing when it works or when the name
    // has no shortcut. Where the system can only tell by trying, known once a handler listens and
    // the system has answered (see onRefusalChange).
    virtual std::optional<QString> refusal(const ShortcutName& name) const = 0;
    // Runs `handler` on the main thread whenever refusal() may answer otherwise though nothing was
    // asked of this object: where the system answers a grab later. Never, by default.
    [[nodiscard]] virtual Subscription onRefusalChange(std::function<void()> handler)
    {
        (void)handler;
        return {};
    }
    // While suspended no shortcut reaches a handler, and the keys reach the application's focused
    // window instead, so a recorder can take any combination, the current ones included.
    virtual void setSuspended(bool isSuspended) = 0;
};

} // namespace lumenfly
