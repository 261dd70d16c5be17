#include "DesktopTest.h"

#include "platform/x11/XcbPointer.h"

#include <xcb/xtest.h>

#include <algorithm>

namespace lumenfly::test {
namespace {

using XServerTest = DesktopTest;

// Everything else here leans on these two: a window manager that speaks EWMH and keeps the
// stacking list the backend reads.
TEST_F(XServerTest, RunsAWindowManagerThatKeepsTheStackingList)
{
    const XConnection& connection = server().connection();
    const auto atoms = connection.internAtoms({QStringLiteral("_NET_SUPPORTED"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    const auto cookie = xcb_get_property(connection.handle(), 0, connection.root(), atoms[0], XCB_ATOM_ATOM, 0, 1024);
    const XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection.handle(), cookie, nullptr));
    ASSERT_TRUE(reply);
    const auto* supported = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    EXPECT_NE(std::find(supported, supported + count, atoms[1]), supported + count);
    EXPECT_EQ(qgetenv("DISPLAY"), server().displayName().toLocal8Bit());
}

// The buttons are read from the server when asked, so a release that went to another window is
// never missed.
TEST_F(XServerTest, TellsWhichMouseButtonsAreDownNow)
{
    const XConnection& connection = server().connection();
    const auto fake = [&connection](std::uint8_t type, std::uint8_t button) {
        xcb_test_fake_input(connection.handle(), type, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection.handle());
    };
    EXPECT_EQ(connection.pressedMouseButtons(), 0u);
    fake(XCB_BUTTON_PRESS, 1);
    EXPECT_EQ(connection.pressedMouseButtons(), 1u);
    fake(XCB_BUTTON_PRESS, 3);
    EXPECT_EQ(connection.pressedMouseButtons(), 3u);
    fake(XCB_BUTTON_RELEASE, 1);
    fake(XCB_BUTTON_RELEASE, 3);
    EXPECT_EQ(connection.pressedMouseButtons(), 0u);
}

} // namespace
} // namespace lumenfly::test
