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
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <chrono>
#include <set>
#include <string_view>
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
        findKeyboards();
        ASSERT_NE(userKeyboard, 0) << "The server has no keyboard of its own";
        ASSERT_NE(xtestKeyboard, 0) << "The server has no XTest keyboard";
    }

    void TearDown() override
    {
        for (const Keyboard keyboard : {Keyboard::user, Keyboard::xtest}) {
            for (const xcb_keycode_t key : heldBy(keyboard))
                fake(keyboard, XCB_KEY_RELEASE, key);
        }
    }

    // The server's own keyboard stands for the one the user types on: X keeps each keyboard's
    // keys apart, and the poster's keys come from XTest's.
    enum class Keyboard { user, xtest };

    void findKeyboards()
    {
        xcb_connection_t* handle = connection().handle();
        const XcbPointer<xcb_input_list_input_devices_reply_t> reply(
            xcb_input_list_input_devices_reply(handle, xcb_input_list_input_devices(handle), nullptr));
        if (!reply)
            return;
        auto device = xcb_input_list_input_devices_devices_iterator(reply.get());
        auto name = xcb_input_list_input_devices_names_iterator(reply.get());
        for (; device.rem && name.rem; xcb_input_device_info_next(&device), xcb_str_next(&name)) {
            if (device.data->device_use != XCB_INPUT_DEVICE_USE_IS_X_EXTENSION_KEYBOARD)
                continue;
            const std::string_view text(xcb_str_name(name.data), xcb_str_name_length(name.data));
            (text.ends_with(" XTEST keyboard") ? xtestKeyboard : userKeyboard) = device.data->device_id;
        }
    }

    std::uint8_t idOf(Keyboard keyboard) const { return keyboard == Keyboard::user ? userKeyboard : xtestKeyboard; }

    // A key going down or up on one keyboard. XTest types on its own keyboard, or on the device
    // named in an input-extension event.
    void fake(Keyboard keyboard, std::uint8_t type, xcb_keycode_t keycode) const
    {
        if (keyboard == Keyboard::xtest)
            return fake(type, keycode);
        xcb_connection_t* handle = connection().handle();
        const std::uint8_t deviceEvent = xcb_get_extension_data(handle, &xcb_input_id)->first_event
            + (type == XCB_KEY_PRESS ? XCB_INPUT_DEVICE_KEY_PRESS : XCB_INPUT_DEVICE_KEY_RELEASE);
        xcb_test_fake_input(handle, deviceEvent, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, userKeyboard);
        const XcbPointer<xcb_get_input_focus_reply_t> synced(xcb_get_input_focus_reply(handle, xcb_get_input_focus(handle), nullptr));
    }

    // The keys one keyboard holds down now.
    std::set<xcb_keycode_t> heldBy(Keyboard keyboard) const
    {
        std::set<xcb_keycode_t> held;
        if (idOf(keyboard) == 0)
            return held;
        xcb_connection_t* handle = connection().handle();
        const XcbPointer<xcb_input_query_device_state_reply_t> reply(
            xcb_input_query_device_state_reply(handle, xcb_input_query_device_state(handle, idOf(keyboard)), nullptr));
        if (!reply)
            return held;
        for (auto state = xcb_input_query_device_state_classes_iterator(reply.get()); state.rem; xcb_input_input_state_next(&state)) {
            if (state.data->class_id != XCB_INPUT_INPUT_CLASS_KEY)
                continue;
            const auto* keys = reinterpret_cast<const xcb_input_key_state_t*>(state.data);
            for (unsigned keycode = 8; keycode < 256; ++keycode) {
                if (keys->keys[keycode / 8] & (1u << (keycode % 8)))
                    held.insert(xcb_keycode_t(keycode));
            }
        }
        return held;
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
    std::uint8_t userKeyboard = 0;
    std::uint8_t xtestKeyboard = 0;
};

// The client sees the stroke's key with the stroke's modifiers and those the user holds, and no
// more presses than the ones that make that so; afterwards no keyboard holds a key it did not
// hold before, so no modifier sticks.
TEST_F(X11KeyStrokePosterTest, TypesTheStrokeOverTheModifiersTheUserHoldsAndLeavesNoKeyDown)
{
    struct HeldKey {
        xcb_keysym_t keysym;
        Keyboard by = Keyboard::user;
    };
    struct HeldCase {
        const char* name;
        std::vector<HeldKey> held;
        KeyStroke stroke;
        // The presses the client reports, in order: "<keysym> <modifiers>".
        QStringList typed;
    };
    const HeldCase cases[] = {
        {"paste with nothing held", {}, {9, ModifierFlag::command}, {"0xffe3 none", "0x76 control"}},
        {"paste with Alt held", {{XK_Alt_L}}, {9, ModifierFlag::command}, {"0xffe3 mod1", "0x76 control+mod1"}},
        {"paste with the right Control held", {{XK_Control_R}}, {9, ModifierFlag::command}, {"0x76 control"}},
        {"shifted stroke with Shift and Super held", {{XK_Shift_L}, {XK_Super_L}}, {9, ModifierFlag::command | ModifierFlag::shift},
            {"0xffe3 shift+mod4", "0x56 shift+control+mod4"}},
        {"Alt stroke with Control held", {{XK_Control_L}}, {0, ModifierFlag::option}, {"0xffe9 control", "0x61 control+mod1"}},
        {"Super stroke", {}, {1, ModifierFlag::control}, {"0xffeb none", "0x73 mod4"}},
        {"paste while another program holds Shift and Control through XTest", {{XK_Shift_L, Keyboard::xtest}, {XK_Control_L, Keyboard::xtest}},
            {9, ModifierFlag::command}, {"0x56 shift+control"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const HeldKey& key : c.held) {
            ASSERT_NE(keycodeOf(key.keysym), 0);
            fake(key.by, XCB_KEY_PRESS, keycodeOf(key.keysym));
        }
        typedUntilMarker();
        const auto keysBefore = pressedKeys();
        const auto stateBefore = modifierState();
        const auto xtestBefore = heldBy(Keyboard::xtest);
        ASSERT_EQ(keysBefore.size(), c.held.size());

        EXPECT_TRUE(poster.post(clientPid(), c.stroke));
        EXPECT_EQ(pressedKeys(), keysBefore);
        EXPECT_EQ(modifierState(), stateBefore);
        EXPECT_EQ(heldBy(Keyboard::xtest), xtestBefore);
        for (const HeldKey& key : c.held)
            fake(key.by, XCB_KEY_RELEASE, keycodeOf(key.keysym));
        EXPECT_EQ(typedUntilMarker().join(QStringLiteral(", ")).toStdString(), c.typed.join(QStringLiteral(", ")).toStdString());
        EXPECT_TRUE(heldBy(Keyboard::user).empty());
        EXPECT_TRUE(heldBy(Keyboard::xtest).empty());
        EXPECT_EQ(modifierState(), 0);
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
