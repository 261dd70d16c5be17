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

} // namespace lumenfly
