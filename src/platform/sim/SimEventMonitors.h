#pragma once

#include "platform/EventMonitors.h"

#include <memory>
#include <vector>

namespace lumenfly {

class SimScreens;

// Input a test posts, routed as the system would: events sent to other applications reach the
// global monitors, events sent to this application its local monitors. The pointer of the given
// screens, the held buttons and the modifiers follow what is posted.
class SimEventMonitors final : public EventMonitors {
public:
    enum class Target { otherApplication, thisApplication };

    explicit SimEventMonitors(SimScreens& screens) : screens(screens) {}

    std::optional<MonitorToken> addGlobalMonitor(InputEventMask mask, std::function<void(const InputEvent&)> handler) override;
    std::optional<MonitorToken> addLocalMonitor(InputEventMask mask,
        std::function<std::optional<InputEvent>(const InputEvent&)> handler) override;
    void removeMonitor(MonitorToken token) override;

    ModifierFlags modifierFlags() const override { return flags; }
    unsigned pressedMouseButtons() const override { return buttons; }

    // Answers the event as it reaches the target's windows: nothing when a local monitor dropped it.
    std::optional<InputEvent> post(const InputEvent& event, Target target);
    // Posts the flags-changed event at the pointer.
    void setModifierFlags(ModifierFlags modifierFlags, Target target = Target::otherApplication);
    // Without an event, as a button held before anything watched.
    void setPressedMouseButtons(unsigned bits) { buttons = bits; }
    std::size_t monitorCount() const { return monitors.size(); }
    // While false, addGlobalMonitor answers nothing, as on a system that refuses them.
    void setGlobalMonitorsAvailable(bool isAvailable) { globalMonitorsAvailable = isAvailable; }

private:
    struct Monitor {
        MonitorToken token;
        InputEventMask mask;
        bool isGlobal;
        std::shared_ptr<std::function<void(const InputEvent&)>> global;
        std::shared_ptr<std::function<std::optional<InputEvent>(const InputEvent&)>> local;
    };

    void track(const InputEvent& event);
    bool isLive(MonitorToken token) const;

    SimScreens& screens;
    std::vector<Monitor> monitors;
    MonitorToken nextToken = 1;
    ModifierFlags flags = 0;
    unsigned buttons = 0;
    bool globalMonitorsAvailable = true;
};

} // namespace lumenfly
