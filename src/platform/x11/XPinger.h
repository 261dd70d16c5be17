#pragma once

#include "runtime/Subscription.h"

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace lumenfly {

class XConnection;
class XEventPump;

// Asks a client whether it still handles its events (_NET_WM_PING). The answer comes back to the
// root as an event, which only the main thread reads: so the asking thread blocks while the main
// thread's event pump keeps running and hands the answer over.
class XPinger {
public:
    enum class Answer { answered, timedOut, notSupported };

    // On the main thread, where the pump runs; selects the root's events there.
    XPinger(const XConnection& connection, XEventPump& pump);
    ~XPinger();
    XPinger(const XPinger&) = delete;
    XPinger& operator=(const XPinger&) = delete;

    // Never on the main thread: it would wait for an answer only the main thread can receive.
    // notSupported for a client that does not list the protocol, or a window that is gone.
    Answer ping(xcb_window_t window, std::chrono::milliseconds timeout);

private:
    using Key = std::pair<std::uint32_t, xcb_window_t>;
    struct Waiting {
        std::mutex mutex;
        std::condition_variable changed;
        std::set<Key> pending;
        std::set<Key> answered;
    };

    const XConnection& connection;
    XEventPump& pump;
    std::shared_ptr<Waiting> waiting = std::make_shared<Waiting>();
    // Tells concurrent pings of one window apart. The client only echoes it.
    std::atomic<std::uint32_t> nextTimestamp {1};
    Subscription answers;
};

} // namespace lumenfly
