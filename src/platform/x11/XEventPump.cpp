#include "platform/x11/XEventPump.h"

#include "platform/x11/XConnection.h"
#include "platform/x11/XcbPointer.h"
#include "runtime/SanitizerHandOver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QThread>

namespace lumenfly {

namespace {

// A flood of events must not keep the main thread from everything else; the rest follows on the
// next turn of the loop.
constexpr int eventsPerTurn = 1000;

// Posted from any thread to have the main thread look at xcb's queue.
class WakeEvent final : public QEvent {
public:
    static QEvent::Type type()
    {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }

    WakeEvent() : QEvent(type()) {}
};

} // namespace

class XEventPump::Waker final : public QObject {
public:
    explicit Waker(XEventPump& pump) : pump(pump) {}

    bool event(QEvent* event) override
    {
        // Before anything reads the event; nothing for events posted without a hand-over.
        takeOver(event);
        if (event->type() != WakeEvent::type())
            return QObject::event(event);
        pump.drain();
        return true;
    }

private:
    XEventPump& pump;
};

XEventPump::XEventPump(const XConnection& connection)
    : connection(connection)
    , notifier(std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection.handle()), QSocketNotifier::Read))
    , waker(std::make_unique<Waker>(*this))
{
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] { drain(); });
    // Replies waited for on this thread can carry events into xcb's queue after the socket was
    // last looked at; before the loop sleeps, pick them up.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(notifier->thread()))
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, notifier.get(), [this] { drain(false); });
    wake();
}

XEventPump::~XEventPump() = default;

void XEventPump::selectRoot()
{
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection.handle(), connection.root(), XCB_CW_EVENT_MASK, &mask);
    flush();
}

void XEventPump::selectClient(xcb_window_t window)
{
    // Unchecked: a window already gone answers with an error event, which drain() passes over.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection.handle(), window, XCB_CW_EVENT_MASK, &mask);
    flush();
}

void XEventPump::flush()
{
    xcb_flush(connection.handle());
    wake();
}

void XEventPump::wake()
{
    auto* event = new WakeEvent;
    handOver(event);
    QCoreApplication::postEvent(waker.get(), event);
}

void XEventPump::drain(bool readsSocket)
{
    if (hasLostConnection)
        return;
    for (int count = 0; count < eventsPerTurn; ++count) {
        const XcbPointer<xcb_generic_event_t> event(
            readsSocket ? xcb_poll_for_event(connection.handle()) : xcb_poll_for_queued_event(connection.handle()));
        if (!event)
            break;
        dispatch(*event);
        if (count + 1 == eventsPerTurn)
            wake();
    }
    reads.notify();
    if (xcb_connection_has_error(connection.handle())) {
        // The socket stays readable at its end; without this the notifier would fire forever.
        hasLostConnection = true;
        notifier->setEnabled(false);
        events.send(XConnectionLost {});
    }
}

void XEventPump::dispatch(const xcb_generic_event_t& event)
{
    rawEvents.send(event);
    // The top bit marks events sent by another client; they mean the same.
    const auto type = event.response_type & 0x7F;
    const bool isFollowed = type == XCB_PROPERTY_NOTIFY || type == XCB_CREATE_NOTIFY || type == XCB_DESTROY_NOTIFY
        || type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY || type == XCB_CONFIGURE_NOTIFY || type == XCB_CLIENT_MESSAGE;
    // Before the subscribers hear of it, so that what they read next is read afresh. Input leaves
    // the read caches alone.
    if (isFollowed)
        changes.fetch_add(1, std::memory_order_acq_rel);
    switch (type) {
    case XCB_PROPERTY_NOTIFY: {
        const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        events.send(XPropertyChanged {property.window, property.atom, property.state == XCB_PROPERTY_DELETE});
        break;
    }
    case XCB_CREATE_NOTIFY: {
        const auto& created = reinterpret_cast<const xcb_create_notify_event_t&>(event);
        events.send(XWindowCreated {created.parent, created.window, created.sequence});
        break;
    }
    case XCB_DESTROY_NOTIFY:
        events.send(XWindowDestroyed {reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window});
        break;
    case XCB_MAP_NOTIFY:
        events.send(XWindowMapped {reinterpret_cast<const xcb_map_notify_event_t&>(event).window});
        break;
    case XCB_UNMAP_NOTIFY:
        events.send(XWindowUnmapped {reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window});
        break;
    case XCB_CONFIGURE_NOTIFY: {
        const auto& configured = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        events.send(XWindowConfigured {configured.window, {configured.x, configured.y, configured.width, configured.height}});
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
        if (message.format != 32)
            break;
        XClientMessage decoded {message.window, message.type, {}};
        for (std::size_t index = 0; index < decoded.data.size(); ++index)
            decoded.data[index] = message.data.data32[index];
        events.send(decoded);
        break;
    }
    default:
        // Errors of unchecked requests (a window gone before we selected its events) and events
        // the backend does not follow.
        break;
    }
}

} // namespace lumenfly
