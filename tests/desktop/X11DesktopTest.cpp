/*
 * Checks that the desktop's seams put no request on their X connection when they are queried. A
 * real client window is opened, the X11 desktop is layered over a simulated one, and the test
 * waits until the client's process and title can be read. Only then does it run a batch of queries
 * between two numbered probe requests and compare the numbers.
 */
#include "DesktopTest.h"
#include "TestClient.h"

#include "platform/sim/SimDesktop.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/XConnection.h"
#include "support/EventLoop.h"

#include <xcb/xcbext.h>

#include <chrono>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

constexpr auto patience = 20s;

using X11DesktopTest = DesktopTest;

// The seams the application gets are made with the desktop's picture: what the window module asks
// all the time is answered from memory, never with a request to the server.
TEST_F(X11DesktopTest, ItsSeamsAnswerFromThePictureWithoutARequest)
{
    TestClient client;
    const auto window = client.open(QStringLiteral("main"), QStringLiteral("title=Pictured"));
    ASSERT_TRUE(window.has_value());
    // Declared before the desktop opened from its workspace, so it is destroyed after it.
    SimDesktop base;
    auto opened = X11Desktop::open(base.workspace(), server().displayName());
    ASSERT_TRUE(opened) << opened.error().toStdString();
    const X11Desktop& desktop = **opened;
    const Platform platform = desktop.over(base.platform());
    const auto pid = std::int32_t(client.pid());
    ASSERT_TRUE(spinUntil([&] { return platform.workspace.runningApplication(pid).has_value(); }, patience));
    const AXElement element {pid, *window};
    // Knowing the process does not show that the window's title is in yet; the queries below need
    // both to succeed.
    ASSERT_TRUE(spinUntil([&] {
        return platform.accessibility.copyAttributeValue(element, QStringLiteral("AXTitle")).error == AXErrorCode::success;
    }, patience));

    xcb_connection_t* handle = desktop.connection().handle();
    // xcb numbers each request on a connection, and the cookie carries that number at once,
    // without waiting for the reply.
    const unsigned int before = xcb_get_input_focus(handle).sequence;
    EXPECT_FALSE(platform.workspace.runningApplications().empty());
    // The answer is not checked here; the call matters for the request it might send.
    platform.workspace.frontmostApplication();
    EXPECT_TRUE(platform.windowServer.copyWindowList(WindowListOption::all, 0) != nullptr);
    EXPECT_TRUE(platform.windowServer.copySpacesForWindows(1, 7, PValue(PValue::Array {PValue(std::int64_t(*window))})).has_value());
    platform.windowServer.copyManagedDisplaySpaces(1);
    EXPECT_EQ(platform.windowServer.getWindowLevel(1, *window).first, CGErrorCode::success);
    EXPECT_EQ(platform.windowServer.copyWindowProperty(1, *window, QStringLiteral("kCGSWindowTitle")).first, CGErrorCode::success);
    EXPECT_EQ(platform.windowServer.getProcessForPID(pid).first, 0);
    EXPECT_EQ(platform.accessibility.copyAttributeValue(platform.accessibility.applicationElement(pid), QStringLiteral("AXWindows")).error,
        AXErrorCode::success);
    EXPECT_EQ(platform.accessibility.copyAttributeValue(element, QStringLiteral("AXPosition")).error, AXErrorCode::success);
    const unsigned int after = xcb_get_input_focus(handle).sequence;
    // Nobody reads the probes' replies, so xcb is told to drop them instead of keeping them
    // queued.
    xcb_discard_reply(handle, before);
    xcb_discard_reply(handle, after);
    // With no request in between, a probe numbered 40 is followed by 41; a single query to the
    // server would make it 42.
    EXPECT_EQ(after - before, 1u);
}

} // namespace
} // namespace lumenfly::test
