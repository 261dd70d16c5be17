/*
 * Gives the desktop tests an application window that behaves like a separate X client. The
 * constructor sets the properties and then starts a reader thread, but leaves the window unmapped
 * until map() or mapManaged(). From then on the test's thread sends requests while the reader
 * waits for events on the same connection, which xcb permits, and an atomic flag reports a delete
 * request back. Destruction sends a stop message through the server and joins the reader.
 */
#pragma once

#include "platform/x11/XConnection.h"
#include "platform/x11/XWindows.h"
#include "support/EventLoop.h"

#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace lumenfly::test {

// With ignored the window lists _NET_WM_PING among its protocols but stays silent, as a hung
// application would; with notListed it never claims to support it.
enum class XTestWindowPing { notListed, ignored, answered };

struct XTestWindowOptions {
    QString title = QStringLiteral("Test window");
    std::uint16_t width = 200;
    std::uint16_t height = 150;
    // _NET_WM_WINDOW_TYPE_* name; empty sets none.
    QString type {};
    std::optional<std::uint32_t> pid {};
    // The literal keeps its embedded zeros: instance "test" and class "Test", each terminated, ten
    // bytes in all.
    QByteArray wmClass = QByteArrayLiteral("test\0Test\0");
    bool handlesDelete = false;
    XTestWindowPing ping = XTestWindowPing::notListed;
};

// An application window of the tests' own: a connection of its own, as a separate X client has,
// and a thread that reads its events the way a toolkit would: it notes WM_DELETE_WINDOW and
// answers _NET_WM_PING when told to.
class XTestWindow {
public:
    using Ping = XTestWindowPing;
    using Options = XTestWindowOptions;

    // Throws when the display cannot be opened, because value() is called on the failed result.
    // The properties are in place before any mapping, so the window manager finds them when it
    // first sees the window.
    explicit XTestWindow(const QString& displayName, const Options& options = {})
        : connection(XConnection::open(displayName).value()), options(options)
    {
        xcb_connection_t* handle = connection->handle();
        const XAtoms& atoms = connection->atoms();
        window = xcb_generate_id(handle);
        const std::uint32_t values[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(handle, XCB_COPY_FROM_PARENT, window, connection->root(), 10, 10, options.width, options.height, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
        setText(atoms.netWmName, atoms.utf8String, options.title.toUtf8());
        // The STRING type means Latin-1, so characters outside it survive only in the UTF-8 name
        // above.
        setText(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, options.title.toLatin1());
        if (!options.wmClass.isEmpty())
            setText(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, options.wmClass);
        if (options.pid)
            setCardinal(atoms.netWmPid, *options.pid);
        if (!options.type.isEmpty()) {
            // The option holds just the suffix: "DIALOG" becomes _NET_WM_WINDOW_TYPE_DIALOG.
            const xcb_atom_t type = connection->internAtoms({QStringLiteral("_NET_WM_WINDOW_TYPE_") + options.type}).front();
            xcb_change_property(handle, XCB_PROP_MODE_REPLACE, window, atoms.netWmWindowType, XCB_ATOM_ATOM, 32, 1, &type);
        }
        std::vector<xcb_atom_t> protocols;
        if (options.handlesDelete)
            protocols.push_back(atoms.wmDeleteWindow);
        if (options.ping != Ping::notListed)
            protocols.push_back(atoms.netWmPing);
        xcb_change_property(handle, XCB_PROP_MODE_REPLACE, window, atoms.wmProtocols, XCB_ATOM_ATOM, 32,
            std::uint32_t(protocols.size()), protocols.data());
        stopAtom = connection->internAtoms({QStringLiteral("LUMENFLY_TEST_STOP")}).front();
        // The test may destroy the window itself; the stop message needs one that stays.
        stopWindow = xcb_generate_id(handle);
        xcb_create_window(handle, XCB_COPY_FROM_PARENT, stopWindow, connection->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        sync();
        // Started last, since the thread reads stopAtom, options and the connection without a
        // lock; none of them changes afterwards.
        reader = std::thread([this] { readEvents(); });
    }

    ~XTestWindow()
    {
        // With no event mask the message goes to the window's maker: our own reader.
        xcb_client_message_event_t stop {};
        stop.response_type = XCB_CLIENT_MESSAGE;
        stop.format = 32;
        stop.window = stopWindow;
        stop.type = stopAtom;
        xcb_send_event(connection->handle(), 0, stopWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&stop));
        xcb_flush(connection->handle());
        // The reader uses the connection until it returns, so it has to end before the members are
        // destroyed.
        reader.join();
    }

    xcb_window_t id() const { return window; }
    XConnection& ownConnection() const { return *connection; }
    bool hasReceivedDelete() const { return hasDeleteArrived; }

    void map()
    {
        xcb_map_window(connection->handle(), window);
        sync();
    }
    // The reader keeps running after this, as its stop message is addressed to stopWindow.
    void destroy()
    {
        xcb_destroy_window(connection->handle(), window);
        sync();
    }
    void setText(xcb_atom_t property, xcb_atom_t type, const QByteArray& text)
    {
        setProperty(property, type, 8, text.constData(), std::uint32_t(text.size()));
    }
    void setCardinal(xcb_atom_t property, std::uint32_t value) { setProperty(property, XCB_ATOM_CARDINAL, 32, &value, 1); }
    // The count is in items of format bits, not in bytes: a cardinal is 32 and 1, while text is 8
    // and its length.
    void setProperty(xcb_atom_t property, xcb_atom_t type, std::uint8_t format, const void* data, std::uint32_t count)
    {
        xcb_change_property(connection->handle(), XCB_PROP_MODE_REPLACE, window, property, type, format, count, data);
        sync();
    }

    // Maps the window and waits until the window manager lists it among its clients.
    bool mapManaged(const XWindows& windows)
    {
        map();
        return spinUntil([&] { return isManaged(windows); }, std::chrono::seconds(10));
    }

private:
    // One round trip: everything sent before has reached the server.
    void sync()
    {
        std::free(xcb_get_input_focus_reply(connection->handle(), xcb_get_input_focus(connection->handle()), nullptr));
    }

    // Being listed is not enough: the window must also be viewable, so a test does not go on with
    // one that is not yet on screen.
    bool isManaged(const XWindows& windows) const
    {
        const auto clients = windows.clientsFrontToBack();
        const auto facts = windows.facts(window);
        return clients && std::ranges::find(*clients, window) != clients->end() && facts && facts->isViewable;
    }

    void readEvents()
    {
        const XAtoms& atoms = connection->atoms();
        // Null means the connection broke, for example after XServer::kill(); the thread then ends
        // by itself and the join still succeeds.
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection->handle())) {
            // xcb leaves freeing the event to the caller; the owner does so on the continue and
            // return paths too.
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            // The top bit marks events that came through xcb_send_event: a sent client message
            // arrives as 161, and the mask turns it back into 33.
            if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
                continue;
            // A copy, because the ping answer below sends the same message back with only its
            // window changed, leaving the data as it came.
            auto message = *reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message.type == stopAtom)
                return;
            if (message.type != atoms.wmProtocols)
                continue;
            if (message.data.data32[0] == atoms.wmDeleteWindow)
                hasDeleteArrived = true;
            if (message.data.data32[0] == atoms.netWmPing && options.ping == Ping::answered) {
                message.response_type = XCB_CLIENT_MESSAGE;
                message.window = connection->root();
                // Window managers select substructure events on the root, so these masks bring the
                // answer to them.
                xcb_send_event(connection->handle(), 0, connection->root(),
                    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, reinterpret_cast<const char*>(&message));
                xcb_flush(connection->handle());
            }
        }
    }

    std::unique_ptr<XConnection> connection;
    Options options;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_window_t stopWindow = XCB_WINDOW_NONE;
    xcb_atom_t stopAtom = XCB_ATOM_NONE;
    // Written by the reader thread and polled by the test's thread, hence atomic.
    std::atomic<bool> hasDeleteArrived = false;
    std::thread reader;
};

} // namespace lumenfly::test
