/*
 * Feeds pointer samples to onMove from two sources: a global monitor for mouse movements and a
 * repeating timer that runs while this application is active. start installs the monitor, then
 * follows the application's active state to switch the timer; stop undoes all three.
 */
#include "shell/HotCornerPointerWatcher.h"

#include "platform/ApplicationObject.h"

namespace lumenfly {

namespace {

constexpr Seconds tickInterval {0.1};

} // namespace

HotCornerPointerWatcher::HotCornerPointerWatcher(std::function<void()> onMove, EventMonitors& eventMonitors,
    ApplicationObject& application, Executor& executor)
    : onMove(std::move(onMove))
    , eventMonitors(eventMonitors)
    , application(application)
    , executor(executor)
{
}

HotCornerPointerWatcher::~HotCornerPointerWatcher()
{
    lifetime.reset();
    // The seams outlive the watcher; they must not call into it once it is gone.
    stop();
}

bool HotCornerPointerWatcher::start(bool active)
{
    // Comes first because it can fail: returning at this point leaves neither an observation nor a
    // timer behind.
    globalMonitor = eventMonitors.addGlobalMonitor(eventMaskOf(InputEventType::mouseMoved),
        [weak = std::weak_ptr<int>(lifetime), this](const InputEvent&) {
            if (weak.lock())
                onMove();
        });
    if (!globalMonitor)
        return false;
    activeObservation = application.onActiveChanged([weak = std::weak_ptr<int>(lifetime), this](bool isActive) {
        if (!weak.lock())
            return;
        if (isActive)
            appDidBecomeActive();
        else
            appDidResignActive();
    });
    // The observation reports only changes, so the state at the start has to be passed in.
    setTimerActive(active);
    return true;
}

void HotCornerPointerWatcher::stop()
{
    if (auto monitor = std::exchange(globalMonitor, std::nullopt))
        eventMonitors.removeMonitor(*monitor);
    activeObservation.cancel();
    setTimerActive(false);
}

void HotCornerPointerWatcher::setTimerActive(bool active)
{
    if (!active) {
        if (auto running = std::exchange(timer, std::nullopt))
            running->cancel();
        return;
    }
    // A second activation in a row must not start a second chain of ticks.
    if (timer)
        return;
    scheduleTick();
    if (onMove)
        onMove();
}

void HotCornerPointerWatcher::appDidBecomeActive()
{
    setTimerActive(true);
}

void HotCornerPointerWatcher::appDidResignActive()
{
    setTimerActive(false);
}

void HotCornerPointerWatcher::tick()
{
    if (onMove)
        onMove();
}

void HotCornerPointerWatcher::scheduleTick()
{
    timer = executor.main().after(tickInterval, [weak = std::weak_ptr<int>(lifetime), this] {
        if (!weak.lock())
            return;
        // Each wait is for one tick, so the next is scheduled here, and before the sample: if
        // onMove stops the watcher, that wait is cancelled too, while the other order would start
        // the timer again after the stop.
        scheduleTick();
        tick();
    });
}

} // namespace lumenfly
