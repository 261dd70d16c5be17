#include "DesktopTest.h"
#include "XTestWindow.h"

#include "platform/x11/XEventPump.h"

#include <QCoreApplication>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

constexpr auto patience = 10s;

using XEventPumpTest = DesktopTest;

TEST_F(XEventPumpTest, DeliversTitleChangesAndDestructionOfAClient)
{
    const XConnection& connection = server().connection();
    const XWindows windows(connection);
    XEventPump pump(connection);
    std::vector<XEvent> received;
    const Subscription subscription = pump.subscribe([&](const XEvent& event) { received.push_back(event); });
    XTestWindow window(server().displayName());
    ASSERT_TRUE(window.mapManaged(windows));
    pump.selectClient(window.id());
    // The selection has reached the server once a reply to a later request is in.
    ASSERT_TRUE(windows.facts(window.id()));

    const auto hasReceived = [&](auto matches) {
        return spinUntil([&] { return std::ranges::any_of(received, [&](const XEvent& event) { return matches(event); }); }, patience);
    };
    window.setText(connection.atoms().netWmName, connection.atoms().utf8String, "Renamed");
    EXPECT_TRUE(hasReceived([&](const XEvent& event) {
        const auto* changed = std::get_if<XPropertyChanged>(&event);
        return changed && changed->window == window.id() && changed->property == connection.atoms().netWmName;
    }));

    window.destroy();
    EXPECT_TRUE(hasReceived([&](const XEvent& event) {
        const auto* destroyed = std::get_if<XWindowDestroyed>(&event);
        return destroyed && destroyed->window == window.id();
    }));
}

// Events read off the socket while waiting for a reply sit in xcb's queue, where the socket
// notifier cannot see them.
TEST_F(XEventPumpTest, HandsOutEventsThatArrivedWithAReply)
{
    const XConnection& connection = server().connection();
    XEventPump pump(connection);
    int changes = 0;
    const Subscription subscription = pump.subscribe([&](const XEvent& event) { changes += std::holds_alternative<XPropertyChanged>(event); });
    XTestWindow window(server().displayName());
    pump.selectClient(window.id());
    ASSERT_TRUE(XWindows(connection).facts(window.id()));
    // Nothing left pending that would look at the queue anyway.
    QCoreApplication::processEvents();

    window.setCardinal(connection.atoms().netWmDesktop, 1);
    // The reply comes after the event, so waiting for it reads the event into the queue.
    ASSERT_TRUE(XWindows(connection).facts(window.id()));
    EXPECT_TRUE(spinUntil([&] { return changes > 0; }, patience));
}

TEST_F(XEventPumpTest, ReportsALostConnectionOnceAndStops)
{
    auto opened = XConnection::open(server().displayName());
    ASSERT_TRUE(opened);
    const std::unique_ptr<XConnection> doomed = std::move(*opened);
    XEventPump pump(*doomed);
    int losses = 0;
    const Subscription subscription = pump.subscribe([&](const XEvent& event) { losses += std::holds_alternative<XConnectionLost>(event); });
    pump.selectRoot();
    const xcb_window_t window = xcb_generate_id(doomed->handle());
    xcb_create_window(doomed->handle(), XCB_COPY_FROM_PARENT, window, doomed->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    pump.flush();
    ASSERT_TRUE(XWindows(*doomed).facts(window));

    // The server drops a client when another asks it to kill one of its resources.
    xcb_kill_client(server().connection().handle(), window);
    xcb_flush(server().connection().handle());
    EXPECT_TRUE(spinUntil([&] { return losses > 0; }, patience));
    EXPECT_TRUE(pump.isConnectionLost());
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(losses, 1);
}

} // namespace
} // namespace lumenfly::test
