#include "platform/x11/XPinger.h"

#include "platform/x11/XConnection.h"
#include "platform/x11/XProperties.h"
#include "platform/x11/XcbPointer.h"

#include <algorithm>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lumenfly {

XPinger::XPinger(const QString& displayName)
{
    auto opened = XConnection::open(displayName);
    if (!opened)
        return;
    connection = std::move(*opened);
    wakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeDescriptor < 0) {
        connection.reset();
        return;
    }
    // Clients send their answers to the root for those who follow its children.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection->handle(), connection->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection->handle());
    reader = std::thread([this] { readEvents(); });
}

XPinger::~XPinger()
{
    if (reader.joinable()) {
        isStopping = true;
        wakeReader();
        reader.join();
    }
    if (wakeDescriptor >= 0)
        ::close(wakeDescriptor);
}

void XPinger::wakeReader() const
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeDescriptor, &one, sizeof one);
}

void XPinger::readEvents()
{
    xcb_connection_t* handle = connection->handle();
    const xcb_window_t root = connection->root();
    const xcb_atom_t protocols = connection->atoms().wmProtocols;
    const xcb_atom_t ping = connection->atoms().netWmPing;
    pollfd watched[] = {{xcb_get_file_descriptor(handle), POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
    while (!isStopping) {
        while (const XcbPointer<xcb_generic_event_t> event {xcb_poll_for_event(handle)}) {
            if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
                continue;
            const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(*event);
            if (message.format != 32 || message.window != root || message.type != protocols || message.data.data32[0] != ping)
                continue;
            const Key key {message.data.data32[1], message.data.data32[2]};
            std::lock_guard lock(mutex);
            // Answers to the window manager's own pings pass by here too.
            if (pending.erase(key) == 0)
                continue;
            answered.insert(key);
            changed.notify_all();
        }
        if (xcb_connection_has_error(handle)) {
            // Nothing more will come: whoever waits, waits out the time-out.
            while (!isStopping) {
                pollfd wake {wakeDescriptor, POLLIN, 0};
                ::poll(&wake, 1, -1);
                std::uint64_t count = 0;
                [[maybe_unused]] const auto read = ::read(wakeDescriptor, &count, sizeof count);
            }
            return;
        }
        ::poll(watched, 2, -1);
        if (watched[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wakeDescriptor, &count, sizeof count);
        }
    }
}

XPinger::Answer XPinger::ping(xcb_window_t window, std::chrono::milliseconds timeout)
{
    if (!connection || xcb_connection_has_error(connection->handle()))
        return Answer::notSupported;
    const XAtoms& atoms = connection->atoms();
    const auto listed = XProperties::atoms(XProperties::read(*connection, window, atoms.wmProtocols));
    // The reply may have brought events along into xcb's queue.
    wakeReader();
    if (!listed || std::ranges::find(*listed, atoms.netWmPing) == listed->end())
        return Answer::notSupported;

    const Key key {nextTimestamp++, window};
    {
        std::lock_guard lock(mutex);
        pending.insert(key);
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
    xcb_send_event(connection->handle(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection->handle());

    std::unique_lock lock(mutex);
    const bool isAnswered = changed.wait_for(lock, timeout, [&] { return answered.contains(key); });
    answered.erase(key);
    pending.erase(key);
    return isAnswered ? Answer::answered : Answer::timedOut;
}

} // namespace lumenfly
