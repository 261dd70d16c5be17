#include "DesktopTest.h"

#include "platform/x11/XcbPointer.h"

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

} // namespace
} // namespace lumenfly::test
