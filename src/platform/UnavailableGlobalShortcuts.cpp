#include "platform/UnavailableGlobalShortcuts.h"

namespace lumenfly {

Subscription UnavailableGlobalShortcuts::onKeyDown(const ShortcutName&, std::function<void()>)
{
    notice.report();
    return Subscription([] {});
}

} // namespace lumenfly
