#pragma once

#include "platform/EventMonitors.h"
#include "runtime/Executor.h"
#include "runtime/Subscription.h"

#include <functional>
#include <memory>
#include <optional>

namespace lumenfly {

class ApplicationObject;

// Samples the pointer for the hot corner: every 0.1 s while this application is active, at each
// mouse movement over other applications otherwise (a global monitor never sees our own windows,
// so the two never overlap). Main thread only.
class HotCornerPointerWatcher {
public:
    HotCornerPointerWatcher(std::function<void()> onMove, EventMonitors& eventMonitors, ApplicationObject& application,
        Executor& executor);
    ~HotCornerPointerWatcher();
    HotCornerPointerWatcher(const HotCornerPointerWatcher&) = delete;
    HotCornerPointerWatcher& operator=(const HotCornerPointerWatcher&) = delete;

    // False, with nothing installed, when no global monitor can be had.
    bool start(bool active);
    void stop();
    // Starting the timer also takes a sample at once.
    void setTimerActive(bool active);

    void appDidBecomeActive();
    void appDidResignActive();
    void tick();

private:
    void scheduleTick();

    std::function<void()> onMove;
    EventMonitors& eventMonitors;
    ApplicationObject& application;
    Executor& executor;
    std::optional<MonitorToken> globalMonitor;
    Subscription activeObservation;
    std::optional<WorkItem> timer;
    // What the monitor, the observer and the timer hold weakly; released first.
    std::shared_ptr<int> lifetime = std::make_shared<int>();
};

} // namespace lumenfly
