#include "platform/x11/XServerTime.h"

#include "platform/x11/XEventPump.h"

namespace lumenfly {

XServerTime::XServerTime(XEventPump& pump)
{
    events = pump.subscribeRaw([this](const xcb_generic_event_t& event) {
        // Events come in the server's order, so the last one's time is the latest.
        if (const auto stamped = of(event); stamped && *stamped != XCB_CURRENT_TIME)
            time.store(*stamped, std::memory_order_relaxed);
    });
}

std::optional<xcb_timestamp_t> XServerTime::of(const xcb_generic_event_t& event)
{
    // Only the times the server stamps itself: a selection event carries a client's word.
    switch (event.response_type & 0x7F) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY:
        return reinterpret_cast<const xcb_key_press_event_t&>(event).time;
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY:
        return reinterpret_cast<const xcb_enter_notify_event_t&>(event).time;
    case XCB_PROPERTY_NOTIFY:
        return reinterpret_cast<const xcb_property_notify_event_t&>(event).time;
    default:
        return std::nullopt;
    }
}

} // namespace lumenfly
