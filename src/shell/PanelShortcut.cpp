/*
 * Defines the panel's shortcut, a static built once and returned by reference, and looks up its
 * current keys, with a refusal hiding keys that are still recorded.
 */
#include "shell/PanelShortcut.h"

#include <QtCore/qnamespace.h>

namespace lumenfly {

const ShortcutName& toggleLumenfly()
{
    static const ShortcutName name {
        .identifier = QStringLiteral("toggleLumenfly"),
        .defaultShortcut = KeyShortcut {.key = Qt::Key_Tab, .modifierFlags = ModifierFlag::option},
    };
    return name;
}

std::optional<KeyShortcut> heldPanelShortcut(const GlobalShortcuts& shortcuts)
{
    if (shortcuts.refusal(toggleLumenfly()))
        return std::nullopt;
    return shortcuts.shortcut(toggleLumenfly());
}

} // namespace lumenfly
