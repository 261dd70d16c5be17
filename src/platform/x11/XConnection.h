#pragma once

#include "platform/x11/XAtoms.h"

#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

// One connection to an X server and its first screen. xcb is thread-safe: requests may be sent and
// their replies awaited from any thread.
class XConnection {
public:
    // displayName empty: the one $DISPLAY names. The error says why no connection came about.
    static std::expected<std::unique_ptr<XConnection>, QString> open(const QString& displayName = {});
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* handle() const { return connection; }
    const xcb_screen_t& screen() const { return *firstScreen; }
    xcb_window_t root() const { return firstScreen->root; }
    // Interned when the connection opens.
    const XAtoms& atoms() const { return backendAtoms; }

    // One round trip for all of them; XCB_ATOM_NONE for a name the server refused.
    std::vector<xcb_atom_t> internAtoms(const QStringList& names) const;
    // The window that owns the selection, if any. Waits for the server.
    std::optional<xcb_window_t> selectionOwner(xcb_atom_t selection) const;

private:
    XConnection(xcb_connection_t* connection, const xcb_screen_t* screen) : connection(connection), firstScreen(screen) {}

    xcb_connection_t* connection;
    const xcb_screen_t* firstScreen;
    XAtoms backendAtoms;
};

} // namespace lumenfly
