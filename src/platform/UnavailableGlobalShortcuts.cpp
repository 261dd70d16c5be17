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
    return QStringLiteral("Global shortcuts need an X11 session, so %1 does nothing here.").arg(current->text());
}

} // namespace lumenfly
