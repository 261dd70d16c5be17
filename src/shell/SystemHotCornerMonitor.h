#pragma once

#include "shell/HotCornerMonitorInstalling.h"

namespace lumenfly {

class ApplicationObject;
class EventMonitors;
class Executor;

// Pointer samples from the desktop, through a HotCornerPointerWatcher; the token is the watcher.
class SystemHotCornerMonitor final : public HotCornerMonitorInstalling {
public:
    SystemHotCornerMonitor(EventMonitors& eventMonitors, ApplicationObject& application, Executor& executor);

    std::optional<std::any> install(std::function<void()> onMove) override;
    void uninstall(const std::any& token) override;

private:
    EventMonitors& eventMonitors;
    ApplicationObject& application;
    Executor& executor;
};

} // namespace lumenfly
