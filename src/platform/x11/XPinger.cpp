#include "platform/x11/XPinger.h"

#include "platform/x11/XConnection.h"
#include "platform/x11/XProperties.h"
#include "platform/x11/XcbPointer.h"

#include <algorithm>

#include <poll.h>
#include <unistd.h>

namespace lumenfly {

namespace {

// How long a waiting thread sleeps at most before it looks for answers another thread read.
constexpr std::chrono::milliseconds lookAgain {10};

} // namespace

XPinger::XPinger(const QString& displayName)
{
    auto opened = XConnection::open(displayName);
    if (!opened)
        return;
    connection = std::move(*opened);
}

void XPinger::follow(bool isFollowing)
{
    // Clients send their answers to the root, for those who follow its children; only while a ping
    // waits, so that no one's events pile up unread meanwhile.
    const std::uint32_t mask = isFollowing ? XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY : XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(connection->handle(), connection->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection->handle());
}

XPinger::~XPinger() = default;

void XPinger::readAnswers()
{
    xcb_connection_t* handle = connection->handle();
    const xcb_window_t root = connection->root();
    const xcb_atom_t protocols = connection->atoms().wmProtocols;
    const xcb_atom_t ping = connection->atoms().netWmPing;
    while (const XcbPointer<xcb_generic_event_t> event {xcb_poll_for_event(handle)}) {
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
            continue;
        const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(*event);
        if (message.format != 32 || message.window != root || message.type != protocols || message.data.data32[0] != ping)
            continue;
        const Key key {message.data.data32[1], message.data.data32[2]};
        std::lock_guard lock(mutex);
        // Answers to the window manager's own pings pass by here too.
        if (pending.erase(key) != 0)
            answered.insert(key);
    }
}

XPinger::Answer XPinger::ping(xcb_window_t window, std::chrono::milliseconds timeout)
{
    if (!connection || xcb_connection_has_error(connection->handle()))
        return Answer::notSupported;
    const XAtoms& atoms = connection->atoms();
    const auto listed = XProperties::atoms(XProperties::read(*connection, window, atoms.wmProtocols));
    if (!listed || std::ranges::find(*listed, atoms.netWmPing) == listed->end())
        return Answer::notSupported;

    const Key key {nextTimestamp++, window};
    {
        std::lock_guard lock(mutex);
        pending.insert(key);
        // Before the ping goes out, so before its answer comes.
        if (waitingCount++ == 0)
            follow(true);
    }
    struct Done {
        XPinger& pinger;
        ~Done()
        {
            std::lock_guard lock(pinger.mutex);
            if (--pinger.waitingCount == 0)
                pinger.follow(false);
        }
    } done {*this};
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atoms.wmProtocols;
    message.data.data32[0] = atoms.netWmPing;
    message.data.data32[1] = key.first;
    message.data.data32[2] = window;
    // No event mask: it goes to the client that made the window.
    xcb_send_event(connection->handle(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection->handle());

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        readAnswers();
        {
            std::lock_guard lock(mutex);
            if (answered.erase(key) != 0)
                return Answer::answered;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(connection->handle()))
            break;
        // Another waiting thread may read the answer first; it leaves it in `answered`.
        pollfd readable {xcb_get_file_descriptor(connection->handle()), POLLIN, 0};
        ::poll(&readable, 1, int(std::min(left, lookAgain).count()) + 1);
    }
    readAnswers();
    std::lock_guard lock(mutex);
    pending.erase(key);
    return answered.erase(key) != 0 ? Answer::answered : Answer::timedOut;
}

} // namespace lumenfly
