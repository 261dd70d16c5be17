#pragma once

#include "platform/ModifierFlags.h"
#include "runtime/Geometry.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace lumenfly {

// The kinds of input event a monitor can watch, numbered as the platform's event types, so that
// masks written as numbers (1 << 12 for modifier changes) hold as they are.
enum class InputEventType : int {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    flagsChanged = 12,
};

using InputEventMask = std::uint64_t;

constexpr InputEventMask eventMaskOf(InputEventType type)
{
    return InputEventMask(1) << static_cast<int>(type);
}

struct InputEvent {
    InputEventType type = InputEventType::mouseMoved;
    // Where the pointer was, in screen coordinates (points, origin at the bottom left of the main
    // screen, y up).
    PointF location;
    // The modifiers down once the event happened.
    ModifierFlags modifierFlags = 0;

    bool operator==(const InputEvent&) const = default;
};

using MonitorToken = std::uint64_t;

// Watches input as it happens, and reads the keyboard's and the mouse's state at the moment asked.
// Handlers are called on the main thread. Main thread only.
class EventMonitors {
public:
    virtual ~EventMonitors() = default;

    // Events of the mask that go to other applications' windows, never to this application's.
    // Nothing when the system cannot deliver them.
    virtual std::optional<MonitorToken> addGlobalMonitor(InputEventMask mask, std::function<void(const InputEvent&)> handler) = 0;
    // Events of the mask that go to this application's windows, before the windows get them; the
    // handler answers the event to pass on, or nothing to drop it.
    virtual std::optional<MonitorToken> addLocalMonitor(InputEventMask mask,
        std::function<std::optional<InputEvent>(const InputEvent&)> handler) = 0;
    virtual void removeMonitor(MonitorToken token) = 0;

    // The modifiers held now, as the system's key events handled so far tell, never the flags of
    // the last event a monitor saw.
    virtual ModifierFlags modifierFlags() const = 0;
    // Bit 0 the left button, bit 1 the right, bit 2 the middle.
    virtual unsigned pressedMouseButtons() const = 0;
};

} // namespace lumenfly
