#include "platform/x11/XPinger.h"

#include "platform/x11/XConnection.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XProperties.h"

#include <algorithm>

namespace lumenfly {

XPinger::XPinger(const XConnection& connection, XEventPump& pump) : connection(connection), pump(pump)
{
    const xcb_window_t root = connection.root();
    const xcb_atom_t protocols = connection.atoms().wmProtocols;
    const xcb_atom_t ping = connection.atoms().netWmPing;
    answers = pump.subscribe([waiting = waiting, root, protocols, ping](const XEvent& event) {
        const auto* message = std::get_if<XClientMessage>(&event);
        if (!message || message->window != root || message->type != protocols || message->data[0] != ping)
            return;
        const Key key {message->data[1], message->data[2]};
        std::lock_guard lock(waiting->mutex);
        // Answers to the window manager's own pings pass by here too.
        if (waiting->pending.erase(key) == 0)
            return;
        waiting->answered.insert(key);
        waiting->changed.notify_all();
    });
    pump.selectRoot();
}

XPinger::~XPinger() = default;

XPinger::Answer XPinger::ping(xcb_window_t window, std::chrono::milliseconds timeout)
{
    const XAtoms& atoms = connection.atoms();
    const auto protocols = XProperties::atoms(XProperties::read(connection, window, atoms.wmProtocols));
    // The reply may have brought events along into xcb's queue.
    pump.wake();
    if (!protocols || std::ranges::find(*protocols, atoms.netWmPing) == protocols->end())
        return Answer::notSupported;

    const Key key {nextTimestamp++, window};
    {
        std::lock_guard lock(waiting->mutex);
        waiting->pending.insert(key);
    }
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atoms.wmProtocols;
    message.data.data32[0] = atoms.netWmPing;
    message.data.data32[1] = key.first;
    message.data.data32[2] = window;
    // No event mask: it goes to the client that made the window.
    xcb_send_event(connection.handle(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection.handle());

    std::unique_lock lock(waiting->mutex);
    const bool isAnswered = waiting->changed.wait_for(lock, timeout, [&] { return waiting->answered.contains(key); });
    waiting->answered.erase(key);
    waiting->pending.erase(key);
    return isAnswered ? Answer::answered : Answer::timedOut;
}

} // namespace lumenfly
