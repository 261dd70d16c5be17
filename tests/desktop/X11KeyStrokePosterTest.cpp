/*
 * Checks that a key stroke posted through X reaches the focused client with the right modifiers,
 * and that no keyboard is left changed afterwards. A separate client process holds the focus and
 * reports each press it gets as a line. The tests hold keys down on one of two keyboards, post a
 * stroke, then compare the server's key state with what it was before. A marker key typed last
 * closes the list of presses, so a missing or surplus one shows without a guess at how long to
 * wait. The last test opens a whole desktop backend and asks which paste keys suit a process. Most
 * steps end in a round trip to the server, because requests on different connections have no order
 * otherwise.
 */
#include "DesktopTest.h"
#include "LoopProbe.h"
#include "XKeys.h"
#include "TestClient.h"

#include "platform/sim/SimDesktop.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11KeyStrokePoster.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"
#include "platform/x11/XcbPointer.h"
#include "support/EventLoop.h"
#include "support/Printers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <chrono>
#include <set>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

// Sets up one focused client window and finds the two keyboards the tests type on. The focus
// matters: typed keys go to the window that has it, whichever connection sent them.
class X11KeyStrokePosterTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's own SetUp, so it has to
        // be looked at here before the server is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        const auto opened = client.open(QStringLiteral("main"));
        ASSERT_TRUE(opened) << opened.error().toStdString();
        ASSERT_TRUE(waitUntilListed(*opened));
        XWindowCommands(connection()).activate(*opened);
        const XWindows windows(connection());
        // Activation is carried out by the window manager in its own time. Keys typed before the
        // focus has moved would land elsewhere.
        ASSERT_TRUE(spinUntil([&] { return windows.activeWindow() == *opened; }, 10s));
        // The search reports nothing itself. An id still 0 afterwards means that keyboard was not
        // found, which the two assertions turn into a failure.
        findKeyboards();
        ASSERT_NE(userKeyboard, 0) << "The server has no keyboard of its own";
        ASSERT_NE(xtestKeyboard, 0) << "The server has no XTest keyboard";
    }

    // A failed assertion can leave a test with keys still down, and those would change the
    // modifiers of whatever runs next on this server. After a skipped SetUp both ids are 0, so
    // heldBy gives empty sets and nothing is sent.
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

    // Sorts the server's extension keyboards by name into XTest's and the other. Should several
    // share a kind, the last one listed is kept.
    void findKeyboards()
    {
        xcb_connection_t* handle = connection().handle();
        const XcbPointer<xcb_input_list_input_devices_reply_t> reply(
            xcb_input_list_input_devices_reply(handle, xcb_input_list_input_devices(handle), nullptr));
        if (!reply)
            return;
        auto device = xcb_input_list_input_devices_devices_iterator(reply.get());
        auto name = xcb_input_list_input_devices_names_iterator(reply.get());
        // The reply holds devices and names as two parallel lists, so both iterators must advance
        // together or a name would be matched with the wrong device.
        for (; device.rem && name.rem; xcb_input_device_info_next(&device), xcb_str_next(&name)) {
            // Leaves out pointers and the core keyboard, which merges the keys of the others and
            // so could not tell them apart.
            if (device.data->device_use != XCB_INPUT_DEVICE_USE_IS_X_EXTENSION_KEYBOARD)
                continue;
            // Names in the reply carry a length and no terminating zero.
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
        // The server assigns an extension's event numbers at run time, so the device event is an
        // offset from the first one it was given.
        const std::uint8_t deviceEvent = xcb_get_extension_data(handle, &xcb_input_id)->first_event
            + (type == XCB_KEY_PRESS ? XCB_INPUT_DEVICE_KEY_PRESS : XCB_INPUT_DEVICE_KEY_RELEASE);
        xcb_test_fake_input(handle, deviceEvent, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, userKeyboard);
        // The server handles one connection's requests in order. Once this reply is back, the key
        // before it has been processed.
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
        // A device reports one block for each class of input it has, such as keys, buttons or
        // valuators, and only the key block holds the bitmap wanted here.
        for (auto state = xcb_input_query_device_state_classes_iterator(reply.get()); state.rem; xcb_input_input_state_next(&state)) {
            if (state.data->class_id != XCB_INPUT_INPUT_CLASS_KEY)
                continue;
            const auto* keys = reinterpret_cast<const xcb_input_key_state_t*>(state.data);
            for (unsigned keycode = 8; keycode < 256; ++keycode) {
                // One bit for each keycode, eight to a byte: keycode 50 is bit 2 of byte 6. X
                // keycodes start at 8.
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
        // The round trip below makes sure the key has been processed before the caller asks for
        // any state or types the next one.
        fakeKey(connection(), type, keycode);
        const XcbPointer<xcb_get_input_focus_reply_t> synced(
            xcb_get_input_focus_reply(connection().handle(), xcb_get_input_focus(connection().handle()), nullptr));
    }

    // The qualified name reaches the free function, which this member would otherwise hide.
    // Callers check for 0 where a key may be missing.
    static xcb_keycode_t keycodeOf(xcb_keysym_t keysym) { return test::keycodeOf(connection(), keysym); }

    // Posts and turns the loop until the poster answers.
    KeyStrokePoster::Result post(X11KeyStrokePoster& through, std::int32_t pid, const KeyStroke& stroke)
    {
        std::optional<KeyStrokePoster::Result> result;
        through.post(pid, stroke, [&](const KeyStrokePoster::Result& posted) { result = posted; });
        // Silence becomes an error like any refusal, so callers need only look at the result.
        if (!spinUntil([&] { return result.has_value(); }, 10s))
            return std::unexpected(QStringLiteral("no answer"));
        return *result;
    }

    // The keys down now, as the server has them.
    static std::set<xcb_keycode_t> pressedKeys()
    {
        xcb_connection_t* handle = connection().handle();
        const XcbPointer<xcb_query_keymap_reply_t> reply(xcb_query_keymap_reply(handle, xcb_query_keymap(handle), nullptr));
        std::set<xcb_keycode_t> pressed;
        for (unsigned keycode = 8; reply && keycode < 256; ++keycode) {
            // The same bitmap layout as in heldBy, but for the core keyboard, so a key held on
            // either keyboard counts.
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
        // The low eight bits are the modifiers, and the mask drops the pointer buttons above them.
        // The value for a failed request lies outside that range, so it cannot pass for a real
        // state.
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
            // Keeps everything from the third field on: "key main 0x76 control" becomes "0x76
            // control".
            const QString press = line->section(QLatin1Char(' '), 2);
            // Matches F12's keysym whatever modifiers follow it. The marker itself is left out of
            // the list.
            if (press.startsWith(QLatin1String("0xffc9 ")))
                return typed;
            typed.append(press);
        }
        ADD_FAILURE() << "The client did not report the marker key";
        return typed;
    }

    TestClient client;
    // Shares the test's connection and has no event pump. It is built with the fixture, before
    // SetUp runs.
    X11KeyStrokePoster poster {connection()};
    // Zero stands for a keyboard not found, and heldBy relies on that.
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
    // Virtual keys 9, 0 and 1 type v, a and s here. Command becomes Control, option becomes Alt
    // and control becomes Super. X reports the modifiers as they were before the press: with Alt
    // held, the added Control arrives as "0xffe3 mod1" and the v after it as "0x76 control+mod1".
    // A modifier already held, on either side or keyboard, is not pressed again, so with the right
    // Control down only the v is seen.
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
        // Drops the presses of the held keys themselves, so the list read after the stroke holds
        // the poster's presses alone.
        typedUntilMarker();
        const auto keysBefore = pressedKeys();
        const auto stateBefore = modifierState();
        const auto xtestBefore = heldBy(Keyboard::xtest);
        // Shows that every held key really went down and that the marker is up again; otherwise
        // the comparisons below would prove little.
        ASSERT_EQ(keysBefore.size(), c.held.size());

        EXPECT_TRUE(post(poster, clientPid(), c.stroke));
        EXPECT_EQ(pressedKeys(), keysBefore);
        EXPECT_EQ(modifierState(), stateBefore);
        // The merged state alone could hide an XTest modifier left down beneath the same key held
        // by the user.
        EXPECT_EQ(heldBy(Keyboard::xtest), xtestBefore);
        // The user's keys go up before the final checks, so anything still down after this was
        // left by the poster.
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
        QString reason;
    };
    // The first case names the test's own process while the client has the focus. In the second
    // the target is right but 0x7fff, 32767 in decimal, has no key.
    const RefusedCase cases[] = {
        {"the focused window is another process's", std::int32_t(getpid()), {9, ModifierFlag::command},
            QStringLiteral("the focused window belongs to process %1").arg(clientPid())},
        {"a key it has no keysym for", clientPid(), {0x7fff, ModifierFlag::command},
            QStringLiteral("the keyboard has no key for virtual key 32767 or its modifiers")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = post(poster, c.pid, c.stroke);
        // Fatal, because reading error() from a result that holds a value is undefined.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.reason);
        EXPECT_TRUE(pressedKeys().empty());
    }
    // Read once after all cases: the list is empty only if none of them typed into the focused
    // client.
    EXPECT_EQ(typedUntilMarker().join(QStringLiteral(", ")).toStdString(), "");
}

// The poster waits for the server on a thread of its own: while another client holds the server,
// the loop goes on turning and the stroke is typed once the server is free again. It keeps the
// keyboard's mapping until the server reports a new one, and then types with the new one.
TEST_F(X11KeyStrokePosterTest, TypesWithoutTheLoopWaitingAndFollowsANewKeyboardMapping)
{
    // The poster gets a connection of its own whose events the pump reads, so news of a changed
    // mapping can reach it. The order of declaration lets the poster go first, then the pump, then
    // the connection.
    const auto own = XConnection::open(server().displayName()).value();
    XEventPump pump(*own);
    X11KeyStrokePoster following(*own, &pump);
    // Types once with the mapping as it stands, so the poster has used the old one before it
    // changes below.
    ASSERT_TRUE(post(following, clientPid(), {9, ModifierFlag::command}));
    EXPECT_EQ(typedUntilMarker().join(QStringLiteral(", ")).toStdString(), "0xffe3 none, 0x76 control");

    const auto holder = XConnection::open(server().displayName()).value();
    xcb_grab_server(holder->handle());
    // The reply shows that the grab is in force before the stroke is posted. Until the release, a
    // request awaited on any other connection would block this thread, so the test makes none.
    std::free(xcb_get_input_focus_reply(holder->handle(), xcb_get_input_focus(holder->handle()), nullptr));
    std::optional<KeyStrokePoster::Result> result;
    following.post(clientPid(), {9, ModifierFlag::command}, [&](const KeyStrokePoster::Result& posted) { result = posted; });
    const LoopProbe probe;
    // The condition never holds, so this simply turns the loop for half a second. That is twice
    // the allowed gap, so a poster waiting on this thread would show up in the probe.
    spinUntil([] { return false; }, 500ms);
    EXPECT_LT(probe.longestGap(), std::chrono::nanoseconds(250ms));
    EXPECT_FALSE(result.has_value()) << "typed while the server served another client alone";
    xcb_ungrab_server(holder->handle());
    // The release sits in the connection's buffer until flushed, and nothing else here would send
    // it.
    xcb_flush(holder->handle());
    EXPECT_TRUE(spinUntil([&] { return result.has_value(); }, 10s));
    EXPECT_TRUE(result && *result);
    EXPECT_EQ(typedUntilMarker().join(QStringLiteral(", ")).toStdString(), "0xffe3 none, 0x76 control");

    // V moves to a key nothing used, and its old key types W: a stale mapping would type W.
    xcb_connection_t* handle = connection().handle();
    // Keycodes 8 to 255 make 248 rows of keysyms_per_keycode entries each. With seven to a row,
    // keycode 55 starts at entry 329.
    const XcbPointer<xcb_get_keyboard_mapping_reply_t> before(
        xcb_get_keyboard_mapping_reply(handle, xcb_get_keyboard_mapping(handle, 8, 248), nullptr));
    ASSERT_TRUE(before);
    const int perKey = before->keysyms_per_keycode;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(before.get());
    const xcb_keycode_t oldV = keycodeOf(XK_v);
    xcb_keycode_t spare = 0;
    // Looks from the top for a key whose whole row is empty, so that giving it V takes nothing
    // from another key.
    for (int key = 255; key >= 8 && !spare; --key)
        if (std::all_of(keysyms + (key - 8) * perKey, keysyms + (key - 7) * perKey, [](xcb_keysym_t keysym) { return keysym == 0; }))
            spare = xcb_keycode_t(key);
    ASSERT_TRUE(oldV && spare);
    const auto remap = [&](xcb_keycode_t key, std::vector<xcb_keysym_t> row) {
        // The request needs a full row for the key, so short rows are padded with empty keysyms.
        // An empty row therefore clears the key.
        row.resize(std::size_t(perKey), 0);
        xcb_change_keyboard_mapping(handle, 1, key, std::uint8_t(perKey), row.data());
    };
    const std::vector<xcb_keysym_t> oldRow(keysyms + (oldV - 8) * perKey, keysyms + (oldV - 7) * perKey);
    // A scope guard: the deleter runs on every way out, failed assertions included. The pointer
    // only has to be non-null, since a null one would never call it. The final round trip makes
    // the old mapping effective before the next test starts.
    const std::unique_ptr<void, std::function<void(void*)>> restore(this, [&](void*) {
        remap(spare, {});
        remap(oldV, oldRow);
        std::free(xcb_get_input_focus_reply(handle, xcb_get_input_focus(handle), nullptr));
    });
    remap(oldV, {XK_w, XK_W});
    remap(spare, {XK_v, XK_V});
    std::free(xcb_get_input_focus_reply(handle, xcb_get_input_focus(handle), nullptr));
    // Once the server's report has reached the poster's connection and the pump has read it.
    std::free(xcb_get_input_focus_reply(own->handle(), xcb_get_input_focus(own->handle()), nullptr));
    // The reply just awaited may have brought the mapping event into xcb's queue along with it,
    // where the socket no longer shows anything to read, so the pump is told to look.
    pump.wake();
    QCoreApplication::processEvents();
    ASSERT_TRUE(post(following, clientPid(), {9, ModifierFlag::command}));
    EXPECT_EQ(typedUntilMarker().join(QStringLiteral(", ")).toStdString(), "0xffe3 none, 0x76 control");
}

// Terminals take Shift+Insert: known by their desktop entry's category, and by the class of their
// windows only where no entry speaks for them.
TEST_F(X11KeyStrokePosterTest, TellsATerminalsWindowByItsDesktopEntryElseByItsClass)
{
    QTemporaryDir home;
    // Stays empty and takes the place of the system's data directories, so applications installed
    // on the machine cannot affect the answers.
    QTemporaryDir system;
    ASSERT_TRUE(home.isValid() && system.isValid());
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("applications")));
    const auto writeEntry = [&](const QString& id, const QString& wmClass, const QString& categories) {
        QFile file(home.filePath(QStringLiteral("applications/") + id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%1\nStartupWMClass=%2\nCategories=%3\n")
                       .arg(id, wmClass, categories)
                       .toUtf8());
    };
    writeEntry(QStringLiteral("lumenterm.desktop"), QStringLiteral("Lumenterm"), QStringLiteral("System;TerminalEmulator;"));
    // Claims a class known for a terminal but lists no terminal category, which sets the two
    // sources against each other.
    writeEntry(QStringLiteral("notaterminal.desktop"), QStringLiteral("XTerm"), QStringLiteral("Utility;"));
    // A null value means the variable was unset, as opposed to empty, and the guard below restores
    // that difference.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME"), dataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(system.path()));
    // Declared before the desktop, so the variables change back only after the desktop has gone.
    const std::unique_ptr<void, std::function<void(void*)>> restore(this, [&](void*) {
        dataHome.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", dataHome);
        dataDirs.isNull() ? qunsetenv("XDG_DATA_DIRS") : qputenv("XDG_DATA_DIRS", dataDirs);
    });

    struct Case {
        const char* name;
        QString wmClass;
        PasteKeys keys;
    };
    // The first case must stay first: its client is the one waited for below. Its class alone does
    // not mark a terminal, so that answer shows the entries have been read.
    const Case cases[] = {
        {"a terminal by its entry", QStringLiteral("lumenterm,Lumenterm"), PasteKeys::terminal},
        {"a terminal's class, but an entry that is no terminal", QStringLiteral("xterm,XTerm"), PasteKeys::clipboard},
        {"a terminal's class, no entry", QStringLiteral("urxvt,URxvt"), PasteKeys::terminal},
        {"no terminal's class, no entry", QStringLiteral("notes,Notes"), PasteKeys::clipboard},
    };
    // One process for each case, since paste keys are asked for by pid. The vector keeps them
    // running until the checks are over.
    std::vector<std::unique_ptr<TestClient>> clients;
    for (const auto& c : cases) {
        clients.push_back(std::make_unique<TestClient>());
        ASSERT_TRUE(clients.back()->open(QStringLiteral("main"), QStringLiteral("class=") + c.wmClass));
    }
    SimDesktop base;
    auto opened = X11Desktop::open(base.workspace(), server().displayName());
    ASSERT_TRUE(opened) << opened.error().toStdString();
    const Platform platform = (*opened)->over(base.platform());
    // The entries are read off the main thread; until then only the classes tell.
    ASSERT_TRUE(spinUntil([&] { return platform.keyStrokes.pasteKeysOf(std::int32_t(clients[0]->pid())) == PasteKeys::terminal; }, 10s));
    for (std::size_t index = 0; index < clients.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        const auto pid = std::int32_t(clients[index]->pid());
        // Waits until the workspace knows the process, so a clipboard answer is not just that of a
        // client nobody has noticed yet.
        EXPECT_TRUE(spinUntil([&] { return platform.workspace.runningApplication(pid).has_value(); }, 10s));
        EXPECT_EQ(platform.keyStrokes.pasteKeysOf(pid), cases[index].keys);
    }
}

} // namespace
} // namespace lumenfly::test
