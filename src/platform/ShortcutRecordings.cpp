#include "platform/ShortcutRecordings.h"

#include "platform/UserDefaults.h"

namespace lumenfly {

std::optional<KeyShortcut> ShortcutRecordings::shortcut(const ShortcutName& name) const
{
    const auto recorded = defaults.string(name.identifier);
    if (!recorded)
        return name.defaultShortcut;
    if (recorded->isEmpty())
        return std::nullopt;
    if (auto parsed = KeyShortcut::fromText(*recorded))
        return parsed;
    return name.defaultShortcut;
}

void ShortcutRecordings::setShortcut(const ShortcutName& name, std::optional<KeyShortcut> shortcut)
{
    defaults.set(name.identifier, shortcut ? shortcut->text() : QString());
}

} // namespace lumenfly
