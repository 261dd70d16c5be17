#include "platform/x11/XClipboardReader.h"

#include "platform/x11/XConnection.h"
#include "runtime/AppLog.h"

#include <QStringList>

#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include <poll.h>
#include <unistd.h>

namespace lumenfly {

namespace {

constexpr QLatin1StringView utf8Text("text/plain;charset=utf-8");

// What the selection protocol itself offers; no content.
bool isProtocolTarget(const QString& name)
{
    static const QStringList protocol {QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"), QStringLiteral("DELETE"), QStringLiteral("INSERT_SELECTION"), QStringLiteral("INSERT_PROPERTY")};
    return protocol.contains(name);
}

bool isTextTarget(const QString& name)
{
    return name == QLatin1StringView("UTF8_STRING") || name == QLatin1StringView("STRING") || name == QLatin1StringView("TEXT")
        || name == QLatin1StringView("COMPOUND_TEXT") || name.startsWith(QLatin1StringView("text/plain"));
}

} // namespace

std::expected<std::unique_ptr<XClipboardReader>, QString> XClipboardReader::open(
    OnContent onContent, const QString& displayName, xcb_window_t ownWindow, std::optional<qsizetype> maximumLength)
{
    auto connection = XConnection::open(displayName);
    if (!connection)
        return std::unexpected(connection.error());
    xcb_connection_t* handle = (*connection)->handle();
    const auto* extension = xcb_get_extension_data(handle, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return std::unexpected(QStringLiteral("The X server has no XFixes extension."));
    // The server reports selection owners only to clients that said which version they speak.
    const XcbPointer<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(handle, xcb_xfixes_query_version(handle, 1, 0), nullptr));
    if (!version || version->major_version < 1)
        return std::unexpected(QStringLiteral("The X server reports no selection owners."));
    return std::unique_ptr<XClipboardReader>(new XClipboardReader(std::move(*connection), std::move(onContent),
        std::uint8_t(extension->first_event + XCB_XFIXES_SELECTION_NOTIFY), ownWindow,
        std::max<qsizetype>(maximumLength.value_or(std::numeric_limits<qsizetype>::max()), 0)));
}

XClipboardReader::XClipboardReader(std::unique_ptr<XConnection> opened, OnContent onContent, std::uint8_t xfixesEvent, xcb_window_t ownWindow,
    qsizetype maximumLength)
    : connection(std::move(opened))
    , onContent(std::move(onContent))
    , xfixesEvent(xfixesEvent)
    , ownWindow(ownWindow)
    , maximumLength(maximumLength)
{
    thread = std::thread([this] { run(); });
}

XClipboardReader::~XClipboardReader()
{
    isStopping.store(true, std::memory_order_release);
    stop.raise();
    thread.join();
}

void XClipboardReader::run()
{
    xcb_connection_t* handle = connection->handle();
    window = xcb_generate_id(handle);
    xcb_create_window(handle, XCB_COPY_FROM_PARENT, window, connection->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    replaceRequestor();
    const auto interned = connection->internAtoms(
        {QStringLiteral("CLIPBOARD"), QStringLiteral("TARGETS"), QStringLiteral("INCR"), QStringLiteral("LUMENFLY_CLIPBOARD")});
    clipboard = interned[0];
    targets = interned[1];
    incr = interned[2];
    property = interned[3];
    // Before the first look at the owner, so that no change after it goes unreported.
    xcb_xfixes_select_selection_input(handle, window, clipboard,
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    if (const auto owner = connection->selectionOwner(clipboard)) {
        auto content = read({*owner, XCB_CURRENT_TIME});
        content.isInitial = true;
        onContent(std::move(content));
    }
    for (;;) {
        while (!pendingChange)
            if (!nextEvent(std::nullopt) && (isStopping.load(std::memory_order_acquire) || xcb_connection_has_error(handle)))
                return;
        const OwnerChange change = *std::exchange(pendingChange, std::nullopt);
        auto content = read(change);
        // Cut short by the next owner, it is not what the clipboard held; the next report is.
        if (isGivenUp && pendingChange)
            continue;
        onContent(std::move(content));
        if (isStopping.load(std::memory_order_acquire))
            return;
    }
}

XcbPointer<xcb_generic_event_t> XClipboardReader::nextEvent(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    xcb_connection_t* handle = connection->handle();
    for (;;) {
        if (isStopping.load(std::memory_order_acquire) || xcb_connection_has_error(handle))
            return nullptr;
        XcbPointer<xcb_generic_event_t> event(xcb_poll_for_event(handle));
        if (event && (event->response_type & 0x7F) == xfixesEvent) {
            const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(*event);
            // Only the newest owner has content left to read.
            if (notify.selection != clipboard)
                continue;
            pendingChange = OwnerChange {notify.owner, notify.selection_timestamp};
            return nullptr;
        }
        if (event)
            return event;
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return nullptr;
            timeout = int(left.count());
        }
        std::array<pollfd, 2> readable {{{xcb_get_file_descriptor(handle), POLLIN, 0}, {stop.fileDescriptor(), POLLIN, 0}}};
        ::poll(readable.data(), stop.fileDescriptor() >= 0 ? 2 : 1, timeout);
    }
}

XClipboardReader::Content XClipboardReader::read(const OwnerChange& change)
{
    Content content;
    isGivenUp = false;
    if (change.owner == XCB_WINDOW_NONE)
        return content;
    if (change.owner == ownWindow) {
        content.isOwn = true;
        return content;
    }
    const auto offeredBytes = convert(targets, change.time);
    if (!offeredBytes)
        return content;
    std::vector<xcb_atom_t> offered(std::size_t(offeredBytes->size()) / sizeof(xcb_atom_t));
    std::memcpy(offered.data(), offeredBytes->constData(), offered.size() * sizeof(xcb_atom_t));
    const auto offeredNames = namesOf(offered);

    const auto atomOf = [&](const QString& name) {
        const auto found = std::ranges::find(offeredNames, name);
        return found == offeredNames.end() ? std::optional<xcb_atom_t>() : offered[std::size_t(found - offeredNames.begin())];
    };
    // One text in UTF-8, from the first target that gives it.
    std::optional<QByteArray> text;
    for (const auto* name : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING"}) {
        const auto atom = atomOf(QLatin1StringView(name));
        if (!atom || !(text = convert(*atom, change.time)))
            continue;
        if (*atom == XCB_ATOM_STRING)
            text = QString::fromLatin1(*text).toUtf8();
        break;
    }
    // One image, as the watcher prefers them: PNG, TIFF, then whatever else is offered.
    std::vector<QString> imageNames {QStringLiteral("image/png"), QStringLiteral("image/tiff")};
    for (const QString& name : offeredNames)
        if (name.startsWith(QLatin1StringView("image/")) && std::ranges::find(imageNames, name) == imageNames.end())
            imageNames.push_back(name);
    std::optional<std::pair<QString, QByteArray>> image;
    for (const QString& name : imageNames) {
        const auto atom = atomOf(name);
        if (!atom)
            continue;
        if (auto data = convert(*atom, change.time)) {
            image.emplace(name, std::move(*data));
            break;
        }
    }

    bool isTextListed = false;
    for (std::size_t index = 0; index < offered.size(); ++index) {
        const QString& name = offeredNames[index];
        if (name.isEmpty() || isProtocolTarget(name))
            continue;
        if (isTextTarget(name)) {
            if (text && !std::exchange(isTextListed, true))
                content.formats.emplace_back(utf8Text, *text);
            continue;
        }
        if (std::ranges::any_of(content.formats, [&](const auto& format) { return format.first == name; }))
            continue;
        std::optional<QByteArray> data;
        if (image && image->first == name)
            data = image->second;
        else if (name == QLatin1StringView("text/uri-list") || name == QLatin1StringView("x-kde-passwordManagerHint"))
            data = convert(offered[index], change.time);
        content.formats.emplace_back(name, std::move(data));
    }
    return content;
}

std::optional<QByteArray> XClipboardReader::convert(xcb_atom_t target, xcb_timestamp_t time)
{
    // An owner that let one request time out would keep every next one waiting as long; once
    // another owner has come, what this one holds is no longer the clipboard's.
    if (isGivenUp || pendingChange) {
        isGivenUp = true;
        return std::nullopt;
    }
    xcb_convert_selection(connection->handle(), requestor, clipboard, target, property, time);
    xcb_flush(connection->handle());
    const auto deadline = std::chrono::steady_clock::now() + answerTimeout;
    while (const auto event = nextEvent(deadline)) {
        if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY)
            continue;
        const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(*event);
        // An answer to a request given up earlier is no answer to this one.
        if (notify.requestor != requestor || notify.selection != clipboard || notify.target != target || notify.time != time)
            continue;
        if (notify.property == XCB_ATOM_NONE)
            return std::nullopt;
        return takeProperty(deadline);
    }
    if (!pendingChange && !isStopping.load(std::memory_order_acquire))
        AppLog::providers().error("Clipboard owner did not answer within %ld ms", {long(answerTimeout.count())});
    replaceRequestor();
    isGivenUp = true;
    return std::nullopt;
}

std::optional<QByteArray> XClipboardReader::takeProperty(std::chrono::steady_clock::time_point deadline)
{
    xcb_connection_t* handle = connection->handle();
    // Asks for one unit more than there is room for, so that a value too long is known as such
    // without reading it; the server deletes only a value read to its end.
    const auto take = [&](qsizetype room) {
        const auto units = std::uint32_t(std::min<qsizetype>(room / 4 + 1, 0x1FFFFFFF));
        return XcbPointer<xcb_get_property_reply_t>(
            xcb_get_property_reply(handle, xcb_get_property(handle, 1, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, units), nullptr));
    };
    const auto fits = [](const xcb_get_property_reply_t& reply, qsizetype room) {
        return reply.bytes_after == 0 && xcb_get_property_value_length(&reply) <= room;
    };
    const auto bytesOf = [](const xcb_get_property_reply_t& reply) {
        return QByteArray(static_cast<const char*>(xcb_get_property_value(&reply)), xcb_get_property_value_length(&reply));
    };
    const auto overLimit = [&]() -> std::optional<QByteArray> {
        AppLog::providers().error("Clipboard data over %ld bytes not read", {long(maximumLength)});
        replaceRequestor();
        return std::nullopt;
    };
    const auto first = take(maximumLength);
    if (!first)
        return std::nullopt;
    if (first->type != incr || incr == XCB_ATOM_NONE) {
        if (!fits(*first, maximumLength))
            return overLimit();
        return bytesOf(*first);
    }
    // Too large for one property: the owner writes it piece by piece, each once the last is taken,
    // and ends with an empty one.
    QByteArray data;
    while (const auto event = nextEvent(deadline)) {
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(*event);
        if (notify.window != requestor || notify.atom != property || notify.state != XCB_PROPERTY_NEW_VALUE)
            continue;
        const qsizetype room = maximumLength - data.size();
        const auto piece = take(room);
        if (!piece)
            return std::nullopt;
        if (!fits(*piece, room))
            return overLimit();
        if (xcb_get_property_value_length(piece.get()) == 0)
            return data;
        data.append(bytesOf(*piece));
        deadline = std::chrono::steady_clock::now() + answerTimeout;
    }
    if (!pendingChange && !isStopping.load(std::memory_order_acquire))
        AppLog::providers().error("Clipboard owner sent no more of its data within %ld ms, after %ld bytes",
            {long(answerTimeout.count()), long(data.size())});
    replaceRequestor();
    isGivenUp = true;
    return std::nullopt;
}

void XClipboardReader::replaceRequestor()
{
    xcb_connection_t* handle = connection->handle();
    if (requestor != XCB_WINDOW_NONE)
        xcb_destroy_window(handle, requestor);
    requestor = xcb_generate_id(handle);
    // Its property's changes tell when the next piece of a large transfer is there.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(handle, XCB_COPY_FROM_PARENT, requestor, connection->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_flush(handle);
}

std::vector<QString> XClipboardReader::namesOf(const std::vector<xcb_atom_t>& atoms)
{
    xcb_connection_t* handle = connection->handle();
    std::vector<std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>> asked;
    for (const xcb_atom_t atom : atoms)
        if (atom != XCB_ATOM_NONE && !names.contains(atom)
            && std::ranges::find(asked, atom, &std::pair<xcb_atom_t, xcb_get_atom_name_cookie_t>::first) == asked.end())
            asked.emplace_back(atom, xcb_get_atom_name(handle, atom));
    for (const auto& [atom, cookie] : asked) {
        const XcbPointer<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(handle, cookie, nullptr));
        names[atom] = reply ? QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get())) : QString();
    }
    std::vector<QString> result;
    result.reserve(atoms.size());
    for (const xcb_atom_t atom : atoms)
        result.push_back(atom == XCB_ATOM_NONE ? QString() : names[atom]);
    return result;
}

} // namespace lumenfly
