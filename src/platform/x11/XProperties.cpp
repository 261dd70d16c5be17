/*
 * Reads window properties and decodes them into typed values, in two stages. A request goes out
 * without waiting, and collect later waits for its reply and has fromReply check it and copy it
 * into an XProperty. The decoders then take that optional value, so a failed read passes straight
 * through them as nullopt. Each one checks type and format first, since a client may store
 * anything under a property's name. No state is kept between calls.
 */
#include "platform/x11/XProperties.h"

#include "platform/x11/XConnection.h"
#include "platform/x11/XcbPointer.h"

#include <algorithm>
#include <cstring>

namespace lumenfly::XProperties {

namespace {

// 32-bit items arrive in the client's byte order, packed; copied out to stay clear of alignment.
template <typename T>
std::optional<std::vector<T>> items32(const std::optional<XProperty>& property, xcb_atom_t type)
{
    if (!property || property->type != type || property->format != 32 || property->value.size() % 4 != 0)
        return std::nullopt;
    // A property of the right type with no items gives an empty list, not nullopt, so callers can
    // tell it from a missing one.
    std::vector<T> items(std::size_t(property->value.size()) / 4);
    // An empty list has no buffer to copy into.
    if (!items.empty())
        std::memcpy(items.data(), property->value.constData(), items.size() * 4);
    return items;
}

std::optional<QByteArray> bytes8(const std::optional<XProperty>& property, xcb_atom_t type)
{
    if (!property || property->type != type || property->format != 8)
        return std::nullopt;
    return property->value;
}

// Text properties often carry a terminating NUL that is no part of the text.
QByteArray withoutTrailingNuls(QByteArray text)
{
    while (text.endsWith('\0'))
        text.chop(1);
    return text;
}

QByteArray upToNul(const QByteArray& text)
{
    const qsizetype end = text.indexOf('\0');
    return end < 0 ? text : text.left(end);
}

} // namespace

xcb_get_property_cookie_t request(const XConnection& connection, xcb_window_t window, xcb_atom_t property)
{
    // The length counts 32-bit units; a longer value shows itself by its bytes_after.
    return xcb_get_property(connection.handle(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, lengthLimit / 4);
}

// A text longer than textLimit arrives cut, with bytes_after set, and fromReply accepts it only
// with keepsPrefix.
xcb_get_property_cookie_t requestText(const XConnection& connection, xcb_window_t window, xcb_atom_t property)
{
    return xcb_get_property(connection.handle(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, textLimit / 4);
}

std::optional<XProperty> fromReply(const xcb_get_property_reply_t* reply, bool keepsPrefix)
{
    // The server answers type None for a property the window does not have.
    if (!reply || reply->type == XCB_ATOM_NONE || (reply->bytes_after != 0 && !keepsPrefix))
        return std::nullopt;
    if (reply->format != 8 && reply->format != 16 && reply->format != 32)
        return std::nullopt;
    // Widened before multiplying, since a 32-bit value_len times 4 could wrap and slip past the
    // checks below.
    const std::uint64_t claimed = std::uint64_t(reply->value_len) * (reply->format / 8);
    // The value must fit inside the reply that carried it.
    if (claimed > std::uint64_t(reply->length) * 4 || claimed > lengthLimit)
        return std::nullopt;
    const auto* value = static_cast<const char*>(xcb_get_property_value(reply));
    // Copies the bytes, so the result outlives the reply they point into.
    QByteArray bytes(value, qsizetype(claimed));
    if (reply->bytes_after != 0 && reply->format == 8 && reply->type != XCB_ATOM_STRING) {
        // A UTF-8 sequence cut in two at the end is no part of the prefix; Latin-1 has none.
        qsizetype start = bytes.size();
        // Steps back over continuation bytes, four at most, until bytes[start - 1] is the last
        // character's first byte.
        while (start > 0 && start > bytes.size() - 4 && (std::uint8_t(bytes[start - 1]) & 0xC0) == 0x80)
            --start;
        if (start > 0) {
            const auto lead = std::uint8_t(bytes[start - 1]);
            const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            // With E2 82 at the end, the lead E2 calls for 3 bytes but only 2 are there, so both
            // go; a complete E2 82 AC stays.
            if (lead >= 0xC0 && bytes.size() - (start - 1) < length)
                bytes.truncate(start - 1);
        }
    }
    return XProperty {reply->type, reply->format, std::move(bytes)};
}

// Blocks until the reply is in, and a cookie can be collected only once. To read several
// properties, send all the requests before collecting the first, so they share one round trip.
std::optional<XProperty> collect(const XConnection& connection, xcb_get_property_cookie_t cookie)
{
    xcb_generic_error_t* error = nullptr;
    const XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection.handle(), cookie, &error));
    // xcb hands the error, such as BadWindow for a window that is gone, to the caller to free.
    const XcbPointer<xcb_generic_error_t> ownedError(error);
    if (error)
        return std::nullopt;
    return fromReply(reply.get());
}

std::optional<XProperty> read(const XConnection& connection, xcb_window_t window, xcb_atom_t property)
{
    return collect(connection, request(connection, window, property));
}

// Exactly one item counts; an empty list or a longer one gives nullopt.
std::optional<std::uint32_t> cardinal(const std::optional<XProperty>& property)
{
    const auto items = items32<std::uint32_t>(property, XCB_ATOM_CARDINAL);
    if (!items || items->size() != 1)
        return std::nullopt;
    return items->front();
}

std::optional<std::vector<std::uint32_t>> cardinals(const std::optional<XProperty>& property)
{
    return items32<std::uint32_t>(property, XCB_ATOM_CARDINAL);
}

std::optional<std::vector<xcb_window_t>> windows(const std::optional<XProperty>& property)
{
    return items32<xcb_window_t>(property, XCB_ATOM_WINDOW);
}

// Expects a list ordered bottom to top and reverses it, so the topmost window comes first.
std::optional<std::vector<xcb_window_t>> windowsFrontToBack(const std::optional<XProperty>& stacking)
{
    auto clients = windows(stacking);
    if (clients)
        std::ranges::reverse(*clients);
    return clients;
}

std::optional<std::vector<xcb_atom_t>> atoms(const std::optional<XProperty>& property)
{
    return items32<xcb_atom_t>(property, XCB_ATOM_ATOM);
}

std::optional<QString> utf8Text(const std::optional<XProperty>& property, xcb_atom_t utf8StringAtom)
{
    if (utf8StringAtom == XCB_ATOM_NONE)
        return std::nullopt;
    const auto bytes = bytes8(property, utf8StringAtom);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(withoutTrailingNuls(*bytes));
}

std::optional<QString> latin1Text(const std::optional<XProperty>& property)
{
    const auto bytes = bytes8(property, XCB_ATOM_STRING);
    if (!bytes)
        return std::nullopt;
    return QString::fromLatin1(withoutTrailingNuls(*bytes));
}

std::optional<WmClass> wmClass(const std::optional<XProperty>& property)
{
    const auto bytes = bytes8(property, XCB_ATOM_STRING);
    if (!bytes)
        return std::nullopt;
    // "instance\0class\0"; a client may leave out either part or the terminators.
    const qsizetype separator = bytes->indexOf('\0');
    // Without any NUL the whole value is the instance and the class stays empty.
    if (separator < 0)
        return WmClass {QString::fromLatin1(*bytes), {}};
    // For "xterm\0XTerm\0" the separator is at 5; the rest from 6 on, up to its NUL, gives
    // "XTerm".
    return WmClass {QString::fromLatin1(bytes->left(separator)), QString::fromLatin1(upToNul(bytes->mid(separator + 1)))};
}

} // namespace lumenfly::XProperties
