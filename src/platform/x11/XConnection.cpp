/*
 * Opens a connection to an X server, picks out the screen it was asked for, and answers questions
 * about atoms and selection owners over it. open() returns an object only after the connection has
 * proved good and the screen exists; on either failure it disconnects and returns a message
 * instead. The object closes the connection when it goes, so users of its handle have to end
 * first.
 */
#include "platform/x11/XConnection.h"

#include "platform/x11/XcbPointer.h"

#include <xcb/res.h>
#include <xcb/xfixes.h>

namespace lumenfly {

std::expected<std::unique_ptr<XConnection>, QString> XConnection::open(const QString& displayName)
{
    const QByteArray name = displayName.toLocal8Bit();
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    // xcb_connect hands back an object even on failure, so the error is asked for separately and
    // the object still has to be disconnected.
    if (const int error = xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        const QString shown = displayName.isEmpty() ? qEnvironmentVariable("DISPLAY") : displayName;
        return std::unexpected(QStringLiteral("Cannot connect to the X display \"%1\" (xcb error %2).").arg(shown).arg(error));
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The screens can only be walked: for screen 2 the iterator steps twice, and rem at 0 means
    // the server has fewer.
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return std::unexpected(QStringLiteral("The X display has no screen %1.").arg(screenNumber));
    }
    std::unique_ptr<XConnection> opened(new XConnection(connection, screens.data));
    opened->backendAtoms = XAtoms::intern(*opened);
    // Looked up while connecting, so that no later use waits for them: the server's knowledge of
    // its clients' processes, and its reports of selection owners.
    xcb_get_extension_data(connection, &xcb_res_id);
    xcb_get_extension_data(connection, &xcb_xfixes_id);
    return opened;
}

XConnection::~XConnection()
{
    xcb_disconnect(connection);
}

std::vector<xcb_atom_t> XConnection::internAtoms(const QStringList& names) const
{
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (const QString& name : names) {
        const QByteArray bytes = name.toLatin1();
        cookies.push_back(xcb_intern_atom(connection, 0, std::uint16_t(bytes.size()), bytes.constData()));
    }
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(names.size());
    for (const auto cookie : cookies) {
        const XcbPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
        // A failed request still adds an entry, so that atoms[i] belongs to names[i].
        atoms.push_back(reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
    }
    return atoms;
}

std::optional<xcb_window_t> XConnection::selectionOwner(xcb_atom_t selection) const
{
    // A failed request and an unowned selection both give no value.
    const XcbPointer<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    if (!reply || reply->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    return reply->owner;
}

} // namespace lumenfly
