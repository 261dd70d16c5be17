/*
 * Drives the whole application with faked keys and pointer moves on an X server whose screen is
 * split in two, then asks the server itself where the panel ended up. SetUp splits the screen,
 * opens a client window and starts the application, in that order. The test opens the panel on the
 * right half, closes it with Escape and opens it on the left, comparing window ids. Application
 * and test share one process, so the application handles events only while spinUntil runs the
 * event loop.
 */
#include "OpenPanel.h"
#include "X11Session.h"

#include "TestClient.h"
#include "XKeys.h"
#include "app/LumenflyApplication.h"
#include "model/ConfigurationStore.h"
#include "model/Preferences.h"
#include "platform/x11/XProperties.h"
#include "platform/x11/XcbPointer.h"
#include "shell/ApplicationScene.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OverlayWindowService.h"
#include "support/EventLoop.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <xcb/randr.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <sys/uio.h>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

constexpr xcb_keysym_t altKey = 0xffe9;
constexpr xcb_keysym_t tabKey = 0xff09;
constexpr xcb_keysym_t escapeKey = 0xff1b;

// The whole application on a server whose screen the RandR extension splits into two monitors side
// by side, as two displays, with a client's window to come back to between openings.
class PanelWindowOnX11 : public testing::Test {
protected:
    // The displays have to exist before the application starts, and `width` and `height` before
    // setMonitor reads them.
    void SetUp() override
    {
        if (!X11Session::current().server)
            GTEST_SKIP() << "no Xvfb and openbox on this machine";
        const xcb_screen_t& screen = connection().screen();
        width = screen.width_in_pixels;
        height = screen.height_in_pixels;
        // On a screen 1280 pixels wide, "left" covers x 0 to 639 and "right" 640 to 1279. Only
        // "left" takes the output: left unclaimed, the output would keep its automatic monitor and
        // Qt would see more than two screens.
        setMonitor("left", 0, true, theOutput());
        setMonitor("right", width / 2, false, std::nullopt);
        ASSERT_TRUE(spinUntil([] { return QGuiApplication::screens().size() == 2; }, 10s)) << "Qt never saw two screens";

        ASSERT_TRUE(client.isRunning());
        const auto opened = client.open(QStringLiteral("notes"), QStringLiteral("title=Notes width=400 height=300"));
        ASSERT_TRUE(opened);
        other = *opened;
        application = std::make_unique<LumenflyApplication>(Paths::fromEnvironment());
        ASSERT_TRUE(spinUntil([this] { return coordinator() && coordinator()->isStarted(); }, 20s));
        Preferences& preferences = application->scene().delegate().store()->preferences();
        // openWithThePointerAt lets go of Alt right after Tab, and the panel has to stay open
        // after that to be looked at.
        preferences.activateOnModifierRelease.set(false);
        preferences.monitorMode.set(Preferences::MonitorMode::activeScreen);
        // The client has to hold the keyboard before the first opening, because the test later
        // waits for it to come back there.
        ASSERT_TRUE(spinUntil([&] { return activeWindow() == other; }, 10s));
    }

    void TearDown() override
    {
        // The application goes before the monitors do, so it never runs while its displays are
        // taken away.
        application.reset();
        if (X11Session::current().server)
            for (const char* name : {"left", "right"})
                xcb_randr_delete_monitor(connection().handle(), connection().root(), atom(name));
        xcb_flush(connection().handle());
    }

    const XConnection& connection() const { return X11Session::current().server->connection(); }
    // Needs `application` to be made; the result may still be null while it starts, which SetUp's
    // wait allows for.
    LumenflyCoordinator* coordinator() const { return application->scene().delegate().coordinator(); }

    xcb_atom_t atom(const char* name) const { return connection().internAtoms({QString::fromLatin1(name)}).front(); }

    // With the output, the monitor stands for it and its automatic monitor goes.
    void setMonitor(const char* name, int x, bool isPrimary, std::optional<xcb_randr_output_t> output) const
    {
        xcb_connection_t* handle = connection().handle();
        // Monitors came with RandR 1.5, so the client first announces that version. The reply
        // itself is not used, only freed.
        std::free(xcb_randr_query_version_reply(handle, xcb_randr_query_version(handle, 1, 5), nullptr));
        // Made by hand: libxcb's xcb_randr_set_monitor sends a length the server closes the
        // connection over.
        struct {
            // xcb_send_request fills in these first three fields from the protocol description and
            // the size of the parts.
            std::uint8_t major = 0;
            std::uint8_t minor = 0;
            std::uint16_t length = 0;
            xcb_window_t window = 0;
            xcb_randr_monitor_info_t info {};
            // Last in the struct because the request ends in a list of outputs: without one, these
            // four bytes are simply not sent.
            xcb_randr_output_t output = 0;
        } request;
        request.window = connection().root();
        request.info.name = atom(name);
        request.info.primary = isPrimary;
        // Has to agree with the size sent below: 36 bytes with one output, 32 with none. The
        // server refuses a request whose length does not match its count.
        request.info.nOutput = output ? 1 : 0;
        request.info.x = std::int16_t(x);
        request.info.width = std::uint16_t(width / 2);
        request.info.height = std::uint16_t(height);
        request.info.width_in_millimeters = 300;
        request.info.height_in_millimeters = 300;
        if (output)
            request.output = *output;
        // libxcb may use the two entries before the one it is given, so the request goes in the
        // third and `parts + 2` is passed.
        iovec parts[3];
        parts[2].iov_base = &request;
        parts[2].iov_len = output ? sizeof request : sizeof request - sizeof(xcb_randr_output_t);
        xcb_protocol_request_t protocol {1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
        const xcb_void_cookie_t cookie {xcb_send_request(handle, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
        // Waits for the server's answer, so the monitor is either in place or reported as refused
        // when this returns.
        const XcbPointer<xcb_generic_error_t> error(xcb_request_check(handle, cookie));
        EXPECT_FALSE(error) << "RandR refused the monitor " << name;
    }

    // The first output the server lists, or nothing if the reply fails or lists none.
    std::optional<xcb_randr_output_t> theOutput() const
    {
        xcb_connection_t* handle = connection().handle();
        const XcbPointer<xcb_randr_get_screen_resources_current_reply_t> resources(xcb_randr_get_screen_resources_current_reply(
            handle, xcb_randr_get_screen_resources_current(handle, connection().root()), nullptr));
        if (!resources || xcb_randr_get_screen_resources_current_outputs_length(resources.get()) < 1)
            return std::nullopt;
        return xcb_randr_get_screen_resources_current_outputs(resources.get())[0];
    }

    void key(std::uint8_t type, xcb_keysym_t keysym) const { fakeKey(connection(), type, keycodeOf(connection(), keysym)); }
    void pointTo(int x, int y) const
    {
        // The zero after the event type makes the coordinates absolute on the root window rather
        // than a step from where the pointer is.
        xcb_test_fake_input(connection().handle(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, connection().root(), std::int16_t(x),
            std::int16_t(y), 0);
        xcb_flush(connection().handle());
    }

    xcb_window_t activeWindow() const
    {
        // An unreadable property counts as window 0, which is no window, so callers that wait for
        // a certain window keep waiting.
        return XProperties::windows(XProperties::read(connection(), connection().root(), connection().atoms().netActiveWindow))
            .value_or(std::vector<xcb_window_t> {0})
            .front();
    }

    // The panel's window as a user meets it: mapped with the keyboard, above the client's window, on
    // every desktop, its middle on the monitor that starts at `monitorX`.
    void expectShownWithTheKeyboard(xcb_window_t panel, int monitorX) const
    {
        xcb_connection_t* handle = connection().handle();
        const XcbPointer<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(handle, xcb_get_window_attributes(handle, panel), nullptr));
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(attributes);
        EXPECT_EQ(attributes->map_state, XCB_MAP_STATE_VIEWABLE);
        const XcbPointer<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(handle, xcb_get_input_focus(handle), nullptr));
        ASSERT_TRUE(focus);
        EXPECT_EQ(focus->focus, panel);
        // All bits set is how a window manager marks a window as being on every desktop.
        EXPECT_EQ(XProperties::cardinal(XProperties::read(connection(), panel, connection().atoms().netWmDesktop)), 0xFFFFFFFFu);
        const auto stacking = XProperties::windows(XProperties::read(connection(), connection().root(), connection().atoms().netClientListStacking));
        ASSERT_TRUE(stacking);
        // The list runs from the bottom window to the top one, so the higher index is the window
        // in front.
        EXPECT_GT(std::ranges::find(*stacking, panel) - stacking->begin(), std::ranges::find(*stacking, other) - stacking->begin());
        const XcbPointer<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(handle, xcb_get_geometry(handle, panel), nullptr));
        // The geometry's own x and y are relative to the parent, which may be a window manager's
        // frame, so the origin is translated to the root.
        const XcbPointer<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(handle, xcb_translate_coordinates(handle, panel, connection().root(), 0, 0), nullptr));
        ASSERT_TRUE(geometry && origin);
        const int middle = origin->dst_x + geometry->width / 2;
        // The left edge counts and the right one does not: with a width of 1280 and `monitorX`
        // 640, the middle may be 640 to 1279.
        EXPECT_GE(middle, monitorX);
        EXPECT_LT(middle, monitorX + width / 2);
    }

    // Alt+Tab with the pointer at `x` when Tab goes down, moved to `xAfter` before the application
    // reads the press; the panel's window once it has the keyboard. Pressed again until the panel
    // opens: the application grabs its shortcut a moment after it starts.
    xcb_window_t openWithThePointerAt(int x, int xAfter) const
    {
        OverlayView* view = nullptr;
        // Twenty tries of up to 500 ms give the shortcut about ten seconds. The loop stops at the
        // first panel found, so no further Alt+Tab reaches an open one.
        for (int attempt = 0; attempt < 20 && !view; ++attempt) {
            pointTo(x, height / 2);
            key(XCB_KEY_PRESS, altKey);
            key(XCB_KEY_PRESS, tabKey);
            key(XCB_KEY_RELEASE, tabKey);
            key(XCB_KEY_RELEASE, altKey);
            // Nothing may run the event loop between the press and this move. The pointer is then
            // already elsewhere when the application handles the key, and only the position at the
            // press gives the right display.
            pointTo(xAfter, height / 2);
            spinUntil([&] { return (view = openPanelView()) != nullptr; }, 500ms);
        }
        if (!view)
            return 0;
        const auto panel = static_cast<xcb_window_t>(view->window()->winId());
        // Zero stands for both failures, a panel that never opened and one that never became the
        // active window.
        return spinUntil([&] { return activeWindow() == panel; }, 10s) ? panel : 0;
    }

    TestClient client;
    std::unique_ptr<LumenflyApplication> application;
    // The size of the whole screen in pixels; each monitor is half as wide and just as high.
    int width = 0;
    int height = 0;
    xcb_window_t other = 0;
};

// The panel opens on the display the pointer was on when the shortcut was pressed, with the
// keyboard, above the other windows; it closes, and opens again on the other display in the same
// native window, which the server only maps again.
TEST_F(PanelWindowOnX11, OpensWithTheKeyboardOnThePointersScreenAndAgainInTheSameWindow)
{
    // With a width of 1280, Tab goes down at x 960 and the pointer then moves to 320; the panel
    // still has to be on the right monitor.
    const xcb_window_t first = openWithThePointerAt(width * 3 / 4, width / 4);
    ASSERT_NE(first, 0u) << "the panel never took the keyboard";
    expectShownWithTheKeyboard(first, width / 2);

    key(XCB_KEY_PRESS, escapeKey);
    key(XCB_KEY_RELEASE, escapeKey);
    ASSERT_TRUE(spinUntil([&] { return coordinator()->overlay().window() == nullptr; }, 10s)) << "Escape left the panel open";
    ASSERT_TRUE(spinUntil([&] { return activeWindow() == other; }, 10s)) << "the client never had the keyboard back";
    xcb_connection_t* handle = connection().handle();
    // The server has no attributes to give for a destroyed window, so a reply at all shows the
    // window outlived its closing.
    const XcbPointer<xcb_get_window_attributes_reply_t> hidden(
        xcb_get_window_attributes_reply(handle, xcb_get_window_attributes(handle, first), nullptr));
    ASSERT_TRUE(hidden) << "the panel's window was destroyed";
    EXPECT_EQ(hidden->map_state, XCB_MAP_STATE_UNMAPPED);

    // The mirror image of the first opening: pressed on the left, moved to the right, expected on
    // the monitor that starts at 0.
    const xcb_window_t second = openWithThePointerAt(width / 4, width * 3 / 4);
    ASSERT_NE(second, 0u) << "the panel never took the keyboard again";
    EXPECT_EQ(second, first) << "the panel's window was made anew";
    expectShownWithTheKeyboard(second, 0);
    coordinator()->hide();
}

} // namespace

} // namespace lumenfly::test
