#include "platform/UnavailableGlobalShortcuts.h"

namespace lumenfly {

Subscription UnavailableGlobalShortcuts::onKeyDown(const ShortcutName&, std::function<void()>)
{
    notice.report();
    return Subscription([] {});
}

std::optional<QString> UnavailableGlobalShortcuts::refusal(const ShortcutName& name) const
{
    const auto current = recordings.shortcut(name);
    if (!current)
        return std::nullopt;
    return localization.localizedString(QStringLiteral("shortcut.refused.noX11 %@"), current->text());
}

} // namespace lumenfly
