#include "DesktopTest.h"

#include "platform/x11/XConnection.h"
#include "support/EventLoop.h"

#include <chrono>
#include <cstdlib>

namespace lumenfly::test {
namespace {

using XCompositingTest = DesktopTest;

// The test's window manager draws no composite; a client that takes the compositing selection
// stands for one that does, and the desktop counts as composited exactly while it holds it.
TEST_F(XCompositingTest, ACompositingManagerIsTheOwnerOfTheScreensSelection)
{
    const XConnection& connection = server().connection();
    EXPECT_FALSE(hasCompositingManager(connection));

    auto manager = XConnection::open(server().displayName());
    ASSERT_TRUE(manager) << manager.error().toStdString();
    xcb_connection_t* handle = (*manager)->handle();
    const xcb_window_t window = xcb_generate_id(handle);
    xcb_create_window(handle, XCB_COPY_FROM_PARENT, window, (*manager)->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t selection = (*manager)->internAtoms({QStringLiteral("_NET_WM_CM_S0")}).front();
    xcb_set_selection_owner(handle, window, selection, XCB_CURRENT_TIME);
    // A round trip: the server may otherwise answer the other connection before it reads this one.
    free(xcb_get_input_focus_reply(handle, xcb_get_input_focus(handle), nullptr));
    EXPECT_TRUE(hasCompositingManager(connection));

    manager->reset();
    // The server lets go of the selection once it has taken in the disconnection, a moment later.
    EXPECT_TRUE(spinUntil([&] { return !hasCompositingManager(connection); }, std::chrono::seconds(10)))
        << "the selection goes with the client that held it";
}

} // namespace
} // namespace lumenfly::test
