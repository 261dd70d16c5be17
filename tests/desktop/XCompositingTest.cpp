#include "DesktopTest.h"

#include "platform/x11/XCompositingWatch.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/XEventPump.h"
#include "support/EventLoop.h"

#include <chrono>
#include <cstdlib>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

using XCompositingTest = DesktopTest;

// A client that takes the compositing selection, standing for a compositing manager.
std::unique_ptr<XConnection> startCompositingManager(const QString& display)
{
    auto manager = XConnection::open(display);
    if (!manager)
        return nullptr;
    xcb_connection_t* handle = (*manager)->handle();
    const xcb_window_t window = xcb_generate_id(handle);
    xcb_create_window(handle, XCB_COPY_FROM_PARENT, window, (*manager)->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t selection = (*manager)->internAtoms({QStringLiteral("_NET_WM_CM_S0")}).front();
    xcb_set_selection_owner(handle, window, selection, XCB_CURRENT_TIME);
    // A round trip: the server has taken the selection in before anyone asks.
    free(xcb_get_input_focus_reply(handle, xcb_get_input_focus(handle), nullptr));
    return std::move(*manager);
}

// The test's window manager draws no composite. The desktop counts as composited exactly while a
// client holds the selection, as the server's reports tell, whether it took it before the watch
// began or after.
TEST_F(XCompositingTest, ACompositingManagerIsTheOwnerOfTheScreensSelection)
{
    auto earlier = startCompositingManager(server().displayName());
    ASSERT_TRUE(earlier);
    auto connection = XConnection::open(server().displayName());
    ASSERT_TRUE(connection) << connection.error().toStdString();
    XEventPump pump(**connection);
    XCompositingWatch watch(**connection, pump);
    EXPECT_TRUE(spinUntil([&] { return watch.isCompositing(); }, 10s)) << "the owner before the watch began";

    earlier.reset();
    // The server lets go of the selection once it has taken in the disconnection, a moment later.
    EXPECT_TRUE(spinUntil([&] { return !watch.isCompositing(); }, 10s)) << "the selection goes with the client that held it";

    auto later = startCompositingManager(server().displayName());
    ASSERT_TRUE(later);
    EXPECT_TRUE(spinUntil([&] { return watch.isCompositing(); }, 10s)) << "a manager that started after the watch";
}

} // namespace
} // namespace lumenfly::test
