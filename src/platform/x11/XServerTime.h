#pragma once

#include "runtime/Subscription.h"

#include <xcb/xcb.h>

#include <atomic>
#include <optional>

namespace lumenfly {

class XEventPump;

// The X server's time as its last event with a time told it: what requests the window manager
// judges by their timestamp carry, rather than CurrentTime. Follows the pump on the main thread;
// any thread may read it.
class XServerTime {
public:
    explicit XServerTime(XEventPump& pump);
    XServerTime(const XServerTime&) = delete;
    XServerTime& operator=(const XServerTime&) = delete;

    // XCB_CURRENT_TIME until an event with a time came.
    xcb_timestamp_t latest() const { return time.load(std::memory_order_relaxed); }

    // The time the event carries, if its kind carries one.
    static std::optional<xcb_timestamp_t> of(const xcb_generic_event_t& event);

private:
    std::atomic<xcb_timestamp_t> time {XCB_CURRENT_TIME};
    Subscription events;
};

} // namespace lumenfly
