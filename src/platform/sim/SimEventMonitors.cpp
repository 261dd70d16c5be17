/*
 * Delivers posted events to the monitors of one target, after updating the pointer, buttons and
 * modifiers they may ask about. Global monitors only listen, while local ones form a chain in the
 * order they were added, each receiving what the one before it returned.
 */
#include "platform/sim/SimEventMonitors.h"

#include "platform/sim/SimScreens.h"

#include <algorithm>

namespace lumenfly {

std::optional<MonitorToken> SimEventMonitors::addGlobalMonitor(InputEventMask mask,
    std::function<void(const InputEvent&)> handler)
{
    if (!globalMonitorsAvailable)
        return std::nullopt;
    const auto token = nextToken++;
    // The handler is held by a shared pointer, so the copy of the list made in post() keeps it
    // alive even if it removes its own monitor while running.
    monitors.push_back({token, mask, true, std::make_shared<std::function<void(const InputEvent&)>>(std::move(handler)), {}});
    return token;
}

std::optional<MonitorToken> SimEventMonitors::addLocalMonitor(InputEventMask mask,
    std::function<std::optional<InputEvent>(const InputEvent&)> handler)
{
    const auto token = nextToken++;
    monitors.push_back({token, mask, false, {},
        std::make_shared<std::function<std::optional<InputEvent>(const InputEvent&)>>(std::move(handler))});
    return token;
}

void SimEventMonitors::removeMonitor(MonitorToken token)
{
    std::erase_if(monitors, [token](const Monitor& monitor) { return monitor.token == token; });
}

bool SimEventMonitors::isLive(MonitorToken token) const
{
    return std::ranges::any_of(monitors, [token](const Monitor& monitor) { return monitor.token == token; });
}

void SimEventMonitors::track(const InputEvent& event)
{
    // Bit 1 is the left button and bit 2 the right: with both held the value is 3, and releasing
    // the left leaves 2.
    switch (event.type) {
    case InputEventType::flagsChanged:
        flags = event.modifierFlags;
        // Returns early, so a change of modifiers does not move the pointer.
        return;
    case InputEventType::leftMouseDown:
        buttons |= 1u;
        break;
    case InputEventType::leftMouseUp:
        buttons &= ~1u;
        break;
    case InputEventType::rightMouseDown:
        buttons |= 2u;
        break;
    case InputEventType::rightMouseUp:
        buttons &= ~2u;
        break;
    case InputEventType::mouseMoved:
    case InputEventType::leftMouseDragged:
    case InputEventType::rightMouseDragged:
        break;
    }
    screens.setPointerLocation(event.location);
}

std::optional<InputEvent> SimEventMonitors::post(const InputEvent& event, Target target)
{
    // Done before any handler runs, and so it holds even for an event that a local monitor drops.
    track(event);
    const bool toGlobal = target == Target::otherApplication;
    // A handler may add or remove monitors; one removed meanwhile hears nothing more.
    const auto snapshot = monitors;
    std::optional<InputEvent> passed = event;
    for (const auto& monitor : snapshot) {
        // The mask is tested against the current event, whose type an earlier local monitor may
        // have changed. Liveness is asked of the real list, not the snapshot; monitors added
        // during the post wait for the next event.
        if (monitor.isGlobal != toGlobal || !(monitor.mask & eventMaskOf(passed->type)) || !isLive(monitor.token))
            continue;
        if (monitor.isGlobal) {
            (*monitor.global)(*passed);
            continue;
        }
        passed = (*monitor.local)(*passed);
        // A dropped event ends the chain, and later local monitors do not hear it.
        if (!passed)
            return std::nullopt;
    }
    return passed;
}

void SimEventMonitors::setModifierFlags(ModifierFlags modifierFlags, Target target)
{
    post({InputEventType::flagsChanged, screens.pointerLocation(), modifierFlags}, target);
}

} // namespace lumenfly
