#pragma once

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace lumenfly {

class XConnection;

// A property as the server holds it. Clients write whatever they like into their properties, so
// every reader below checks type, format and length and gives "absent" for anything else.
struct XProperty {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    QByteArray value;
};

struct WmClass {
    QString instanceName;
    QString className;
    bool operator==(const WmClass&) const = default;
};

namespace XProperties {

// Longer properties are not read at all: a client must not make us allocate without bound.
constexpr std::uint32_t lengthLimit = 1024 * 1024;
// Of a longer text only this much is read and kept: a title needs no more.
constexpr std::uint32_t textLimit = 64 * 1024;

// Sent now, collected later, so that many reads share one round trip. Always the checked request:
// a window that is gone answers with an error for the caller, not one in the event queue.
xcb_get_property_cookie_t request(const XConnection& connection, xcb_window_t window, xcb_atom_t property);
// Absent for a missing property or window, or a value over the limit.
std::optional<XProperty> collect(const XConnection& connection, xcb_get_property_cookie_t cookie);
std::optional<XProperty> read(const XConnection& connection, xcb_window_t window, xcb_atom_t property);
// The first textLimit bytes of a text, however long it is.
xcb_get_property_cookie_t requestText(const XConnection& connection, xcb_window_t window, xcb_atom_t property);
// The value a reply carries; a value cut short by the length asked for is kept as far as it came
// when keepsPrefix, else absent.
std::optional<XProperty> fromReply(const xcb_get_property_reply_t* reply, bool keepsPrefix = false);

// Decoders for the property types the backend reads.
std::optional<std::uint32_t> cardinal(const std::optional<XProperty>& property);
std::optional<std::vector<std::uint32_t>> cardinals(const std::optional<XProperty>& property);
std::optional<std::vector<xcb_window_t>> windows(const std::optional<XProperty>& property);
// _NET_CLIENT_LIST_STACKING lists the bottom first; this gives the front first.
std::optional<std::vector<xcb_window_t>> windowsFrontToBack(const std::optional<XProperty>& stacking);
std::optional<std::vector<xcb_atom_t>> atoms(const std::optional<XProperty>& property);
// Bytes that are not UTF-8 become replacement characters.
std::optional<QString> utf8Text(const std::optional<XProperty>& property, xcb_atom_t utf8StringAtom);
std::optional<QString> latin1Text(const std::optional<XProperty>& property);
std::optional<WmClass> wmClass(const std::optional<XProperty>& property);

} // namespace XProperties

} // namespace lumenfly
