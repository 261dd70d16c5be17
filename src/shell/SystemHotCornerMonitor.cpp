/*
 * Wraps each installed callback in its own watcher and hands that watcher out, type-erased, as the
 * token. The token shares ownership, so uninstall() stops the watcher but releasing it is up to
 * whoever holds the token.
 */
#include "shell/SystemHotCornerMonitor.h"

#include "platform/ApplicationObject.h"
#include "shell/HotCornerPointerWatcher.h"

#include <memory>

namespace lumenfly {

SystemHotCornerMonitor::SystemHotCornerMonitor(EventMonitors& eventMonitors, ApplicationObject& application, Executor& executor)
    : eventMonitors(eventMonitors)
    , application(application)
    , executor(executor)
{
}

std::optional<std::any> SystemHotCornerMonitor::install(std::function<void()> onMove)
{
    auto watcher = std::make_shared<HotCornerPointerWatcher>(std::move(onMove), eventMonitors, application, executor);
    if (!watcher->start(application.isActive())) {
        watcher->stop();
        return std::nullopt;
    }
    return std::any(std::move(watcher));
}

void SystemHotCornerMonitor::uninstall(const std::any& token)
{
    // The pointer form yields null for an empty or foreign token, which is then ignored.
    if (const auto* watcher = std::any_cast<std::shared_ptr<HotCornerPointerWatcher>>(&token))
        (*watcher)->stop();
}

} // namespace lumenfly
