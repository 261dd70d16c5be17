#include "platform/x11/XSelectionOwner.h"

#include "platform/x11/XConnection.h"
#include "platform/x11/XcbPointer.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace lumenfly {

std::expected<std::unique_ptr<XSelectionOwner>, QString> XSelectionOwner::open(const QString& displayName)
{
    auto connection = XConnection::open(displayName);
    if (!connection)
        return std::unexpected(connection.error());
    return std::unique_ptr<XSelectionOwner>(new XSelectionOwner(std::move(*connection)));
}

XSelectionOwner::XSelectionOwner(std::unique_ptr<XConnection> opened)
    : connection(std::move(opened))
    , ownWindow(xcb_generate_id(connection->handle()))
{
    // Made here rather than on the thread, so that readers may know it from the start. Its own
    // property changes carry the server's time, and tell when a reader took a piece.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection->handle(), XCB_COPY_FROM_PARENT, ownWindow, connection->root(), 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_flush(connection->handle());
    thread = std::thread([this] { run(); });
}

XSelectionOwner::~XSelectionOwner()
{
    isStopping.store(true, std::memory_order_release);
    wake.raise();
    thread.join();
}

void XSelectionOwner::own(Selection selection, Targets targets)
{
    post({selection, std::move(targets)});
}

void XSelectionOwner::clear(Selection selection)
{
    post({selection, std::nullopt});
}

void XSelectionOwner::post(Command command)
{
    {
        std::lock_guard lock(commandsMutex);
        commands.push_back(std::move(command));
    }
    wake.raise();
}

void XSelectionOwner::run()
{
    xcb_connection_t* handle = connection->handle();
    const auto interned = connection->internAtoms({QStringLiteral("CLIPBOARD"), QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"),
        QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS"), QStringLiteral("INCR"), QStringLiteral("ATOM_PAIR"),
        QStringLiteral("TEXT"), QStringLiteral("LUMENFLY_SELECTION_TIME")});
    selections[0] = interned[0];
    targetsAtom = interned[1];
    multipleAtom = interned[2];
    timestampAtom = interned[3];
    saveTargetsAtom = interned[4];
    incrAtom = interned[5];
    atomPairAtom = interned[6];
    textAtom = interned[7];
    timeProperty = interned[8];
    // The core protocol's limit, not the extended one: readers that never asked for big requests
    // take larger data piece by piece too. A property request's own header is 24 bytes.
    piece = qsizetype(xcb_get_setup(handle)->maximum_request_length) * 4 - 64;

    while (!isStopping.load(std::memory_order_acquire) && !xcb_connection_has_error(handle)) {
        std::deque<Command> taken;
        {
            std::lock_guard lock(commandsMutex);
            taken.swap(commands);
        }
        for (auto& command : taken) {
            // An empty append changes nothing but brings a property event with the server's time.
            xcb_change_property(handle, XCB_PROP_MODE_APPEND, ownWindow, timeProperty, XCB_ATOM_STRING, 8, 0, nullptr);
            awaitingTime.push_back(std::move(command));
        }
        xcb_flush(handle);
        while (const XcbPointer<xcb_generic_event_t> event {xcb_poll_for_event(handle)})
            onEvent(*event);
        giveUpLateTransfers();
        xcb_flush(handle);

        int timeout = -1;
        if (!transfers.empty()) {
            const auto next = std::ranges::min(transfers, {}, &Transfer::deadline).deadline;
            timeout = int(std::max<std::int64_t>(0,
                std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now()).count()));
        }
        std::array<pollfd, 2> readable {{{xcb_get_file_descriptor(handle), POLLIN, 0}, {wake.fileDescriptor(), POLLIN, 0}}};
        ::poll(readable.data(), wake.fileDescriptor() >= 0 ? 2 : 1, timeout);
        wake.take();
    }
}

void XSelectionOwner::onEvent(const xcb_generic_event_t& event)
{
    switch (event.response_type & 0x7F) {
    case XCB_PROPERTY_NOTIFY: {
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notify.window == ownWindow && notify.atom == timeProperty) {
            if (notify.state == XCB_PROPERTY_NEW_VALUE && !awaitingTime.empty()) {
                const Command command = std::move(awaitingTime.front());
                awaitingTime.pop_front();
                apply(command, notify.time);
            }
        } else if (notify.state == XCB_PROPERTY_DELETE) {
            sendNextPiece(notify.window, notify.atom);
        }
        break;
    }
    case XCB_SELECTION_CLEAR: {
        // Another client took it: its content is no longer ours to give.
        const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
        const auto index = indexOf(clear.selection);
        if (!index || clear.owner != ownWindow || !held[*index])
            break;
        // Events carry the last request the server had done; the difference is signed to
        // survive the 16-bit count's wrap.
        if (std::int16_t(std::uint16_t(clear.sequence - held[*index]->sequence)) >= 0)
            held[*index].reset();
        break;
    }
    case XCB_SELECTION_REQUEST:
        answer(reinterpret_cast<const xcb_selection_request_event_t&>(event));
        break;
    default:
        // Errors, such as a reader's window gone during a transfer, are the transfer's time-out's.
        break;
    }
}

void XSelectionOwner::apply(const Command& command, xcb_timestamp_t time)
{
    xcb_connection_t* handle = connection->handle();
    const auto index = std::size_t(command.selection);
    if (!command.targets) {
        xcb_set_selection_owner(handle, XCB_WINDOW_NONE, selections[index], time);
        held[index].reset();
        return;
    }
    Held next {*command.targets, {}, time};
    QStringList unknown;
    for (const auto& [name, data] : next.targets)
        if (!atoms.contains(name) && !unknown.contains(QString::fromLatin1(name)))
            unknown.append(QString::fromLatin1(name));
    if (!unknown.isEmpty()) {
        const auto interned = connection->internAtoms(unknown);
        for (qsizetype at = 0; at < unknown.size(); ++at)
            atoms[unknown[at].toLatin1()] = interned[std::size_t(at)];
    }
    for (const auto& [name, data] : next.targets)
        next.atoms.push_back(atoms[name]);
    next.sequence = xcb_set_selection_owner(handle, ownWindow, selections[index], time).sequence;
    // A client that took it with a later time keeps it.
    if (connection->selectionOwner(selections[index]) == ownWindow)
        held[index] = std::move(next);
    else
        held[index].reset();
}

void XSelectionOwner::answer(const xcb_selection_request_event_t& request)
{
    xcb_selection_notify_event_t notify {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    // A client of the old protocol names no property: the target is its name.
    const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    const auto index = indexOf(request.selection);
    const Held* current = index && held[*index] ? &*held[*index] : nullptr;
    // A request made before we took it is for the content of the owner then.
    bool isAnswered = current && (request.time == XCB_CURRENT_TIME || request.time >= current->time);
    if (isAnswered) {
        isAnswered = request.target == multipleAtom
            ? request.property != XCB_ATOM_NONE && convertMultiple(*current, request.requestor, property)
            : convert(*current, request.requestor, request.target, property);
    }
    notify.property = isAnswered ? property : xcb_atom_t(XCB_ATOM_NONE);
    xcb_send_event(connection->handle(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
}

bool XSelectionOwner::convert(const Held& current, xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property)
{
    xcb_connection_t* handle = connection->handle();
    if (target == targetsAtom) {
        std::vector<xcb_atom_t> offered = current.atoms;
        offered.insert(offered.end(), {targetsAtom, multipleAtom, timestampAtom, saveTargetsAtom});
        xcb_change_property(handle, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32, std::uint32_t(offered.size()),
            offered.data());
        return true;
    }
    if (target == timestampAtom) {
        xcb_change_property(handle, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &current.time);
        return true;
    }
    const auto found = std::ranges::find(current.atoms, target);
    if (target == XCB_ATOM_NONE || found == current.atoms.end())
        return false;
    const QByteArray& data = current.targets[std::size_t(found - current.atoms.begin())].second;
    const xcb_atom_t type = target == textAtom ? xcb_atom_t(XCB_ATOM_STRING) : target;
    if (data.size() <= piece) {
        xcb_change_property(handle, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, std::uint32_t(data.size()), data.constData());
        return true;
    }
    // Too large for one request: the reader deletes the property to ask for each next piece.
    std::erase_if(transfers, [&](const Transfer& transfer) { return transfer.requestor == requestor && transfer.property == property; });
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(handle, requestor, XCB_CW_EVENT_MASK, &events);
    const auto size = std::uint32_t(std::min<qsizetype>(data.size(), 0xFFFFFFFF));
    xcb_change_property(handle, XCB_PROP_MODE_REPLACE, requestor, property, incrAtom, 32, 1, &size);
    transfers.push_back({requestor, property, type, data, 0, false, std::chrono::steady_clock::now() + transferTimeout});
    return true;
}

bool XSelectionOwner::convertMultiple(const Held& current, xcb_window_t requestor, xcb_atom_t property)
{
    xcb_connection_t* handle = connection->handle();
    const XcbPointer<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(handle, xcb_get_property(handle, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1FFFFFFF), nullptr));
    if (!reply || reply->format != 32)
        return false;
    std::vector<xcb_atom_t> pairs(std::size_t(xcb_get_property_value_length(reply.get())) / sizeof(xcb_atom_t));
    std::memcpy(pairs.data(), xcb_get_property_value(reply.get()), pairs.size() * sizeof(xcb_atom_t));
    for (std::size_t at = 0; at + 1 < pairs.size(); at += 2) {
        // A pair's target that cannot be given is replaced by None, as the protocol asks.
        if (pairs[at] == multipleAtom || pairs[at + 1] == XCB_ATOM_NONE || !convert(current, requestor, pairs[at], pairs[at + 1]))
            pairs[at] = XCB_ATOM_NONE;
    }
    xcb_change_property(handle, XCB_PROP_MODE_REPLACE, requestor, property, reply->type, 32, std::uint32_t(pairs.size()), pairs.data());
    return true;
}

void XSelectionOwner::sendNextPiece(xcb_window_t requestor, xcb_atom_t property)
{
    const auto found = std::ranges::find_if(
        transfers, [&](const Transfer& transfer) { return transfer.requestor == requestor && transfer.property == property; });
    if (found == transfers.end())
        return;
    xcb_connection_t* handle = connection->handle();
    if (found->isEnding) {
        transfers.erase(found);
        if (std::ranges::none_of(transfers, [&](const Transfer& transfer) { return transfer.requestor == requestor; })) {
            const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(handle, requestor, XCB_CW_EVENT_MASK, &none);
        }
        return;
    }
    // The last piece is an empty one.
    const qsizetype length = std::min(piece, found->data.size() - found->sent);
    xcb_change_property(handle, XCB_PROP_MODE_REPLACE, requestor, property, found->type, 8, std::uint32_t(length),
        found->data.constData() + found->sent);
    found->sent += length;
    found->isEnding = length == 0;
    found->deadline = std::chrono::steady_clock::now() + transferTimeout;
}

void XSelectionOwner::giveUpLateTransfers()
{
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(transfers, [&](const Transfer& transfer) { return transfer.deadline <= now; });
}

std::optional<std::size_t> XSelectionOwner::indexOf(xcb_atom_t selection) const
{
    const auto found = std::ranges::find(selections, selection);
    if (selection == XCB_ATOM_NONE || found == selections.end())
        return std::nullopt;
    return std::size_t(found - selections.begin());
}

} // namespace lumenfly
