#include "DesktopTest.h"
#include "XKeys.h"
#include "TestClient.h"

#include "platform/x11/X11KeyStrokePoster.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"
#include "platform/x11/XcbPointer.h"
#include "support/EventLoop.h"
#include "support/Printers.h"

#include <QStringList>

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <chrono>
#include <set>
#include <unistd.h>
#include <vector>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

class X11KeyStrokePosterTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const auto opened = client.open(QStringLiteral("main"));
        ASSERT_TRUE(opened) << opened.error().toStdString();
        ASSERT_TRUE(waitUntilListed(*opened));
        XWindowCommands(connection()).activate(*opened);
        const XWindows windows(connection());
        ASSERT_TRUE(spinUntil([&] { return windows.activeWindow() == *opened; }, 10s));
    }

    void TearDown() override
    {
        for (const xcb_keycode_t key : pressedKeys())
            fake(XCB_KEY_RELEASE, key);
    }

    static const XConnection& connection() { return server().connection(); }
    std::int32_t clientPid() const { return std::int32_t(client.pid()); }

    // As a user's keyboard would: through XTest, on the test's own connection.
    static void fake(std::uint8_t type, xcb_keycode_t keycode)
    {
        fakeKey(connection(), type, keycode);
        const XcbPointer<xcb_get_input_focus_reply_t> synced(
            xcb_get_input_focus_reply(connection().handle(), xcb_get_input_focus(connection().handle()), nullptr));
    }

    static xcb_keycode_t keycodeOf(xcb_keysym_t keysym) { return test::keycodeOf(connection(), keysym); }

    // The keys down now, as the server has them.
    static std::set<xcb_keycode_t> pressedKeys()
    {
        xcb_connection_t* handle = connection().handle();
        const XcbPointer<xcb_query_keymap_reply_t> reply(xcb_query_keymap_reply(handle, xcb_query_keymap(handle), nullptr));
        std::set<xcb_keycode_t> pressed;
        for (unsigned keycode = 8; reply && keycode < 256; ++keycode) {
            if (reply->keys[keycode / 8] & (1u << (keycode % 8)))
                pressed.insert(xcb_keycode_t(keycode));
        }
        return pressed;
    }

    static std::uint16_t modifierState()
    {
        xcb_connection_t* handle = connection().handle();
        const XcbPointer<xcb_query_pointer_reply_t> reply(
            xcb_query_pointer_reply(handle, xcb_query_pointer(handle, connection().root()), nullptr));
        return reply ? reply->mask & 0xff : 0xffff;
    }

    // The presses the client reported before a marker key typed now, which tells that no more
    // are on their way.
    QStringList typedUntilMarker()
    {
        // No window manager binds F12, with any modifier held.
        const xcb_keycode_t marker = keycodeOf(XK_F12);
        fake(XCB_KEY_PRESS, marker);
        fake(XCB_KEY_RELEASE, marker);
        QStringList typed;
        while (const auto line = client.waitForLine(QStringLiteral("key main"))) {
            const QString press = line->section(QLatin1Char(' '), 2);
            if (press.startsWith(QLatin1String("0xffc9 ")))
                return typed;
            typed.append(press);
        }
        ADD_FAILURE() << "The client did not report the marker key";
        return typed;
    }

    TestClient client;
    X11KeyStrokePoster poster {connection()};
};

// The client sees the stroke's key with exactly the stroke's modifiers, whatever the user holds,
// and no more presses than the ones that make that so; afterwards the keyboard is as the user
// left it.
TEST_F(X11KeyStrokePosterTest, TypesTheStrokeOverTheModifiersTheUserHolds)
{
    struct HeldCase {
        const char* name;
        std::vector<xcb_keysym_t> held;
        KeyStroke stroke;
        // The presses the client reports, in order: "<keysym> <modifiers>".
        QStringList typed;
    };
    const HeldCase cases[] = {
        {"paste with nothing held", {}, {9, ModifierFlag::command}, {"0xffe3 none", "0x76 control"}},
        {"paste with Alt held", {XK_Alt_L}, {9, ModifierFlag::command}, {"0xffe3 none", "0x76 control", "0xffe9 none"}},
        {"paste with the right Control held", {XK_Control_R}, {9, ModifierFlag::command}, {"0x76 control"}},
        {"shifted stroke with Shift and Super held", {XK_Shift_L, XK_Super_L}, {9, ModifierFlag::command | ModifierFlag::shift},
            {"0xffe3 shift", "0x56 shift+control", "0xffeb shift"}},
        {"Alt stroke with Control held", {XK_Control_L}, {0, ModifierFlag::option}, {"0xffe9 none", "0x61 mod1", "0xffe3 none"}},
        {"Super stroke", {}, {1, ModifierFlag::control}, {"0xffeb none", "0x73 mod4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const xcb_keysym_t keysym : c.held) {
            ASSERT_NE(keycodeOf(keysym), 0);
            fake(XCB_KEY_PRESS, keycodeOf(keysym));
        }
        typedUntilMarker();
        const auto keysBefore = pressedKeys();
        const auto stateBefore = modifierState();
        ASSERT_EQ(keysBefore.size(), c.held.size());

        EXPECT_TRUE(poster.post(clientPid(), c.stroke));
        EXPECT_EQ(pressedKeys(), keysBefore);
        EXPECT_EQ(modifierState(), stateBefore);
        for (const xcb_keysym_t keysym : c.held)
            fake(XCB_KEY_RELEASE, keycodeOf(keysym));
        EXPECT_EQ(typedUntilMarker().join(QStringLiteral(", ")).toStdString(), c.typed.join(QStringLiteral(", ")).toStdString());
    }
}

// X types into the focused window only: a stroke meant for another process must not land there.
TEST_F(X11KeyStrokePosterTest, RefusesWhatItCannotTypeIntoTheTargetAndTypesNothing)
{
    struct RefusedCase {
        const char* name;
        std::int32_t pid;
        KeyStroke stroke;
    };
    const RefusedCase cases[] = {
        {"the focused window is another process's", std::int32_t(getpid()), {9, ModifierFlag::command}},
        {"a key it has no keysym for", clientPid(), {0x7fff, ModifierFlag::command}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(poster.post(c.pid, c.stroke));
        EXPECT_TRUE(pressedKeys().empty());
    }
    EXPECT_EQ(typedUntilMarker().join(QStringLiteral(", ")).toStdString(), "");
}

} // namespace
} // namespace lumenfly::test
