#include "DesktopTest.h"
#include "XKeys.h"
#include "XTestWindow.h"

#include "platform/sim/SimUserDefaults.h"
#include "platform/x11/X11GlobalShortcuts.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"
#include "platform/x11/XcbPointer.h"
#include "runtime/LogCaptureSink.h"
#include "support/EventLoop.h"
#include "support/Printers.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <string>
#include <vector>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

constexpr auto patience = 10s;
constexpr auto command = ModifierFlag::command;
constexpr auto option = ModifierFlag::option;
constexpr auto control = ModifierFlag::control;
constexpr auto shift = ModifierFlag::shift;

// None of these is one of the window manager's own bindings.
const ShortcutName panel {QStringLiteral("panel"), KeyShortcut {Qt::Key_K, command | option}};
// Pressed last: once its key-down is in, every event the server sent before it has been handled.
const ShortcutName marker {QStringLiteral("marker"), KeyShortcut {Qt::Key_F7, command | shift}};

constexpr std::uint16_t controlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

// Runs `undo` at the end of the scope, so a failed assertion leaves the suite's server as it was.
class Restore {
public:
    explicit Restore(std::function<void()> undo) : undo(std::move(undo)) {}
    ~Restore() { undo(); }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    std::function<void()> undo;
};

// Another X client, for grabs the shortcuts must not take or must leave free.
class OtherClient {
public:
    explicit OtherClient(const QString& display)
    {
        auto opened = XConnection::open(display);
        if (opened)
            connection = std::move(*opened);
    }

    bool isOpen() const { return connection != nullptr; }
    // The server's answer: 0 when granted, else its error code.
    std::uint8_t grab(xcb_keycode_t code, std::uint16_t modifiers)
    {
        const auto cookie = xcb_grab_key_checked(connection->handle(), 0, connection->root(), modifiers, code,
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        const XcbPointer<xcb_generic_error_t> error(xcb_request_check(connection->handle(), cookie));
        return error ? error->error_code : 0;
    }
    // Waits for the server's answer: another connection's grab may come in right after.
    void ungrab(xcb_keycode_t code, std::uint16_t modifiers)
    {
        const auto cookie = xcb_ungrab_key_checked(connection->handle(), code, connection->root(), modifiers);
        std::free(xcb_request_check(connection->handle(), cookie));
    }
    // Whether a grabbed key-down of this key has come in; reads everything that waits.
    bool receivedPress(xcb_keycode_t code)
    {
        while (const XcbPointer<xcb_generic_event_t> event {xcb_poll_for_event(connection->handle())})
            if ((event->response_type & 0x7F) == XCB_KEY_PRESS && reinterpret_cast<const xcb_key_press_event_t&>(*event).detail == code)
                hasReceived = true;
        return hasReceived;
    }

private:
    std::unique_ptr<XConnection> connection;
    bool hasReceived = false;
};

class X11GlobalShortcutsTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The application's own connection, apart from the one that presses the keys.
        auto opened = XConnection::open(server().displayName());
        ASSERT_TRUE(opened) << opened.error().toStdString();
        desktop = std::move(*opened);
        pump = std::make_unique<XEventPump>(*desktop);
        shortcuts = std::make_unique<X11GlobalShortcuts>(*desktop, *pump, defaults);
        markerPresses = shortcuts->onKeyDown(marker, [this] { ++markers; });
        ASSERT_TRUE(answered());
        ASSERT_EQ(shortcuts->refusal(marker), std::nullopt);
    }

    void TearDown() override
    {
        markerPresses.cancel();
        shortcuts.reset();
        pump.reset();
        desktop.reset();
    }

    static const XConnection& keyboard() { return server().connection(); }
    static xcb_connection_t* keyboardHandle() { return keyboard().handle(); }

    static xcb_keycode_t keycodeOf(xcb_keysym_t keysym) { return test::keycodeOf(keyboard(), keysym); }
    static void fake(std::uint8_t type, xcb_keycode_t code) { fakeKey(keyboard(), type, code); }

    // Down and up again, with the modifier keys held around it, as a person types a shortcut.
    static void pressKey(xcb_keycode_t code, const std::vector<xcb_keysym_t>& held = {})
    {
        for (const auto modifier : held)
            fake(XCB_KEY_PRESS, keycodeOf(modifier));
        fake(XCB_KEY_PRESS, code);
        fake(XCB_KEY_RELEASE, code);
        for (auto modifier = held.rbegin(); modifier != held.rend(); ++modifier)
            fake(XCB_KEY_RELEASE, keycodeOf(*modifier));
        xcb_flush(keyboard().handle());
    }
    static void press(xcb_keysym_t keysym, const std::vector<xcb_keysym_t>& held) { pressKey(keycodeOf(keysym), held); }

    // The modifier bits the server holds now, locks included.
    static std::uint16_t modifierState()
    {
        const XcbPointer<xcb_query_pointer_reply_t> reply(
            xcb_query_pointer_reply(keyboard().handle(), xcb_query_pointer(keyboard().handle(), keyboard().root()), nullptr));
        return reply ? std::uint16_t(reply->mask & 0xFF) : 0;
    }

    // The bit the server sets while NumLock is on, found by turning it on.
    static std::uint16_t numLockBit()
    {
        press(XK_Num_Lock, {});
        const auto state = modifierState();
        press(XK_Num_Lock, {});
        return state;
    }

    // Until the server has answered every grab: only then are they in place for a press, and
    // their refusals known.
    bool answered() const
    {
        return spinUntil([&] { return shortcuts->isAnswered(); }, patience);
    }

    // Presses the marker and waits for it: whatever the presses before it delivered is in.
    bool settle()
    {
        const int expected = markers + 1;
        press(XK_F7, {XK_Control_L, XK_Shift_L});
        return spinUntil([&] { return markers >= expected; }, patience);
    }

    SimUserDefaults defaults;
    std::unique_ptr<XConnection> desktop;
    std::unique_ptr<XEventPump> pump;
    std::unique_ptr<X11GlobalShortcuts> shortcuts;
    int markers = 0;
    Subscription markerPresses;
};

// NumLock and CapsLock change the state a key-down carries; the shortcut works with either on.
TEST_F(X11GlobalShortcutsTest, DeliversEachPressWhateverTheLocks)
{
    int fired = 0;
    const auto subscription = shortcuts->onKeyDown(panel, [&] { ++fired; });
    ASSERT_TRUE(answered());
    EXPECT_EQ(shortcuts->refusal(panel), std::nullopt);

    struct Case {
        const char* name;
        std::vector<xcb_keysym_t> locks;
    };
    const Case cases[] = {
        {"no lock", {}},
        {"NumLock", {XK_Num_Lock}},
        {"CapsLock", {XK_Caps_Lock}},
        {"NumLock and CapsLock", {XK_Num_Lock, XK_Caps_Lock}},
    };
    for (const auto& [name, locks] : cases) {
        SCOPED_TRACE(name);
        const auto toggleLocks = [&locks] {
            for (const auto lock : locks)
                press(lock, {});
        };
        toggleLocks();
        const Restore locksOff(toggleLocks);
        ASSERT_EQ(modifierState() != 0, !locks.empty()) << "the locks are on while the case runs";

        const int before = fired;
        press(XK_k, {XK_Control_L, XK_Alt_L});
        press(XK_k, {XK_Control_L, XK_Alt_L});
        ASSERT_TRUE(settle());
        EXPECT_EQ(fired, before + 2);
    }
}

// The press tells where the pointer was when it was made, for its handlers only: a move after it,
// handled later, changes nothing of it, and nobody need ask the server.
TEST_F(X11GlobalShortcutsTest, TellsItsHandlersWhereThePointerWasAtThePress)
{
    std::vector<std::optional<QPointF>> told;
    const auto subscription = shortcuts->onKeyDown(panel, [&] { told.push_back(shortcuts->pointerAtPress()); });
    ASSERT_TRUE(answered());
    const auto moveTo = [](std::int16_t x, std::int16_t y) {
        xcb_test_fake_input(keyboardHandle(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, keyboard().root(), x, y, 0);
    };
    moveTo(123, 45);
    press(XK_k, {XK_Control_L, XK_Alt_L});
    moveTo(300, 200);
    press(XK_k, {XK_Control_L, XK_Alt_L});
    moveTo(7, 9);
    xcb_flush(keyboardHandle());
    ASSERT_TRUE(settle());
    EXPECT_EQ(told, (std::vector<std::optional<QPointF>> {QPointF(123, 45), QPointF(300, 200)}));
    EXPECT_EQ(shortcuts->pointerAtPress(), std::nullopt);
}

// Only the shortcut's own modifiers, no fewer and no more, make it; a shortcut on the same key with
// other modifiers is another shortcut.
TEST_F(X11GlobalShortcutsTest, OtherModifiersOnTheSameKeyDoNotFireIt)
{
    const ShortcutName sameKey {QStringLiteral("sameKey"), KeyShortcut {Qt::Key_K, control}};
    int fired = 0;
    int sameKeyFired = 0;
    const auto subscription = shortcuts->onKeyDown(panel, [&] { ++fired; });
    const auto sameKeySubscription = shortcuts->onKeyDown(sameKey, [&] { ++sameKeyFired; });
    ASSERT_TRUE(answered());
    const std::vector<xcb_keysym_t> wrong[] = {
        {},
        {XK_Control_L},
        {XK_Alt_L},
        {XK_Control_L, XK_Alt_L, XK_Shift_L},
        {XK_Control_L, XK_Alt_L, XK_Super_L},
        {XK_Alt_L, XK_Super_L},
    };
    for (const auto& held : wrong)
        press(XK_k, held);
    ASSERT_TRUE(settle());
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(sameKeyFired, 0);

    press(XK_k, {XK_Super_L});
    ASSERT_TRUE(settle());
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(sameKeyFired, 1);
}

// Each kind of key a shortcut can use, pressed the way a person types it; recording one moves the
// grab there, and the key before stops firing.
TEST_F(X11GlobalShortcutsTest, SetShortcutMovesTheGrabToEachKindOfKey)
{
    int fired = 0;
    const auto subscription = shortcuts->onKeyDown(panel, [&] { ++fired; });
    struct Case {
        KeyShortcut shortcut;
        xcb_keysym_t key;
        std::vector<xcb_keysym_t> held;
    };
    const Case cases[] = {
        {{Qt::Key_J, control | shift}, XK_j, {XK_Super_L, XK_Shift_L}},
        {{Qt::Key_5, command | option}, XK_5, {XK_Control_L, XK_Alt_L}},
        {{Qt::Key_F5, control}, XK_F5, {XK_Super_L}},
        {{Qt::Key_PageDown, option}, XK_Next, {XK_Alt_L}},
        {{Qt::Key_Space, command | shift}, XK_space, {XK_Control_L, XK_Shift_L}},
        {{Qt::Key_QuoteLeft, command}, XK_grave, {XK_Control_L}},
        {{Qt::Key_Comma, command | option}, XK_comma, {XK_Control_L, XK_Alt_L}},
        // Typed on the shifted level of another key: Shift is part of typing it.
        {{Qt::Key_Plus, command}, XK_equal, {XK_Control_L, XK_Shift_L}},
        {{Qt::Key_Backtab, command | shift}, XK_Tab, {XK_Control_L, XK_Shift_L}},
        {{Qt::Key_Escape, control | shift}, XK_Escape, {XK_Super_L, XK_Shift_L}},
    };
    std::optional<std::pair<xcb_keysym_t, std::vector<xcb_keysym_t>>> previous;
    for (const auto& [shortcut, key, held] : cases) {
        SCOPED_TRACE(shortcut.text().toStdString());
        shortcuts->setShortcut(panel, shortcut);
        ASSERT_TRUE(answered());
        ASSERT_EQ(shortcuts->refusal(panel), std::nullopt);
        const int before = fired;
        if (previous)
            press(previous->first, previous->second);
        press(key, held);
        ASSERT_TRUE(settle());
        EXPECT_EQ(fired, before + 1);
        previous = {key, held};
    }

    shortcuts->setShortcut(panel, std::nullopt);
    EXPECT_EQ(shortcuts->refusal(panel), std::nullopt);
    press(previous->first, previous->second);
    ASSERT_TRUE(settle());
    EXPECT_EQ(fired, int(std::size(cases)));
}

// Whether another client can take the shortcut with NumLock and CapsLock in every state shows
// what the shortcuts hold; a probe that succeeds is let go at once.
std::array<bool, 4> heldInEachLockState(OtherClient& other, xcb_keycode_t code, std::uint16_t modifiers, std::uint16_t numLock)
{
    const std::array<std::uint16_t, 4> locks {0, XCB_MOD_MASK_LOCK, numLock, std::uint16_t(XCB_MOD_MASK_LOCK | numLock)};
    std::array<bool, 4> held {};
    for (std::size_t index = 0; index < locks.size(); ++index) {
        const auto answer = other.grab(code, modifiers | locks[index]);
        held[index] = answer == XCB_ACCESS;
        if (answer == 0)
            other.ungrab(code, modifiers | locks[index]);
    }
    return held;
}

// Suspended (while a recorder listens) or no longer wanted, every grab goes; resumed, they all come
// back.
TEST_F(X11GlobalShortcutsTest, SuspendingOrDroppingTheSubscriptionLetsGoOfEveryGrab)
{
    OtherClient other(server().displayName());
    ASSERT_TRUE(other.isOpen());
    const auto code = keycodeOf(XK_k);
    const auto numLock = numLockBit();
    ASSERT_NE(numLock, 0);
    // Ungrabs get no answer: a round trip on the application's connection makes sure the server
    // has them before the other client probes.
    const auto processed = [this] { std::free(xcb_get_input_focus_reply(desktop->handle(), xcb_get_input_focus(desktop->handle()), nullptr)); };
    auto subscription = shortcuts->onKeyDown(panel, [] {});
    ASSERT_TRUE(answered());
    EXPECT_EQ(heldInEachLockState(other, code, controlAlt, numLock), (std::array {true, true, true, true}));

    shortcuts->setSuspended(true);
    processed();
    EXPECT_EQ(heldInEachLockState(other, code, controlAlt, numLock), (std::array {false, false, false, false}));
    shortcuts->setSuspended(false);
    ASSERT_TRUE(answered());
    EXPECT_EQ(heldInEachLockState(other, code, controlAlt, numLock), (std::array {true, true, true, true}));

    subscription.cancel();
    processed();
    EXPECT_EQ(heldInEachLockState(other, code, controlAlt, numLock), (std::array {false, false, false, false}));
}

// Another client got there first: nothing is grabbed, the refusal names the shortcut, and the
// other client's grab goes on working. Once it lets go, recording the shortcut again takes it.
// The keyboard's mapping comes in after the shortcuts are made; a shortcut no key types is refused
// then, and said so, as a refusal the server sends is.
TEST_F(X11GlobalShortcutsTest, AShortcutNoKeyTypesIsRefusedOnceTheKeyboardIsKnown)
{
    ASSERT_EQ(keycodeOf(XK_F35), 0) << "the test keyboard types no F35";
    auto connection = XConnection::open(server().displayName());
    ASSERT_TRUE(connection) << connection.error().toStdString();
    XEventPump ownPump(**connection);
    SimUserDefaults ownDefaults;
    // Told in the interface language.
    X11GlobalShortcuts fresh(**connection, ownPump, ownDefaults, Localization([] { return QStringLiteral("de"); }));
    fresh.setShortcut(panel, KeyShortcut {Qt::Key_F35, command});
    int refusalChanges = 0;
    const auto changes = fresh.onRefusalChange([&] { ++refusalChanges; });
    const auto subscription = fresh.onKeyDown(panel, [] {});
    ASSERT_TRUE(spinUntil([&] { return fresh.isAnswered(); }, patience));
    const auto refusal = fresh.refusal(panel);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, QStringLiteral("Keine Taste dieser Tastatur erzeugt Ctrl+F35."));
    EXPECT_GE(refusalChanges, 1);
}

TEST_F(X11GlobalShortcutsTest, AShortcutHeldByAnotherClientIsRefusedWithoutHalfAGrab)
{
    LogCaptureSink logs;
    const ScopedLogSink installed(logs);
    OtherClient other(server().displayName());
    ASSERT_TRUE(other.isOpen());
    const auto code = keycodeOf(XK_j);
    const KeyShortcut taken {Qt::Key_J, command | option};
    // Only the state without locks: the shortcuts could grab the other three.
    ASSERT_EQ(other.grab(code, controlAlt), 0);

    int fired = 0;
    shortcuts->setShortcut(panel, taken);
    const auto subscription = shortcuts->onKeyDown(panel, [&] { ++fired; });
    // Known only once the server answered: meanwhile nothing is refused yet.
    int refusalChanges = 0;
    const auto changes = shortcuts->onRefusalChange([&] { ++refusalChanges; });
    ASSERT_TRUE(answered());
    EXPECT_EQ(refusalChanges, 1);
    const auto refusal = shortcuts->refusal(panel);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->contains(QStringLiteral("Ctrl+Alt+J"))) << refusal->toStdString();
    const auto logged = logs.withFormat(QStringLiteral("Could not grab the global shortcut %{public}s: %{public}s"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged.front().text.contains(QStringLiteral("Ctrl+Alt+J"))) << logged.front().text.toStdString();

    // A third client can take every lock state the other one left: none of them is ours.
    OtherClient third(server().displayName());
    ASSERT_TRUE(third.isOpen());
    const auto numLock = numLockBit();
    EXPECT_EQ(heldInEachLockState(third, code, controlAlt, numLock), (std::array {true, false, false, false}));
    pressKey(code, {XK_Control_L, XK_Alt_L});
    EXPECT_TRUE(spinUntil([&] { return other.receivedPress(code); }, patience));
    ASSERT_TRUE(settle());
    EXPECT_EQ(fired, 0);

    other.ungrab(code, controlAlt);
    shortcuts->setShortcut(panel, taken);
    ASSERT_TRUE(answered());
    EXPECT_EQ(shortcuts->refusal(panel), std::nullopt);
    pressKey(code, {XK_Control_L, XK_Alt_L});
    ASSERT_TRUE(settle());
    EXPECT_EQ(fired, 1);
}

// The shortcut recorded again while the server's refusal of its grab is still on its way, the other
// client having let the key go since: the grab is tried again, not left refused.
TEST_F(X11GlobalShortcutsTest, RecordingAgainWhileARefusalIsOnItsWayTriesAgain)
{
    OtherClient other(server().displayName());
    ASSERT_TRUE(other.isOpen());
    const auto code = keycodeOf(XK_j);
    const KeyShortcut taken {Qt::Key_J, command | option};
    ASSERT_EQ(other.grab(code, controlAlt), 0);

    int fired = 0;
    shortcuts->setShortcut(panel, taken);
    const auto subscription = shortcuts->onKeyDown(panel, [&] { ++fired; });
    // A round trip behind the grabs: the server has refused them, and the refusal waits unread.
    std::free(xcb_get_input_focus_reply(desktop->handle(), xcb_get_input_focus(desktop->handle()), nullptr));
    ASSERT_FALSE(shortcuts->isAnswered());
    other.ungrab(code, controlAlt);
    shortcuts->setShortcut(panel, taken);
    ASSERT_TRUE(answered());
    EXPECT_EQ(shortcuts->refusal(panel), std::nullopt);
    pressKey(code, {XK_Control_L, XK_Alt_L});
    ASSERT_TRUE(settle());
    EXPECT_EQ(fired, 1);
}

// What a keycode types in each column of the core mapping.
std::vector<xcb_keysym_t> symbolsOf(xcb_connection_t* connection, xcb_keycode_t code)
{
    const XcbPointer<xcb_get_keyboard_mapping_reply_t> mapping(
        xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, code, 1), nullptr));
    if (!mapping)
        return {};
    const auto* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    return {symbols, symbols + mapping->keysyms_per_keycode};
}

// The first columns as given, nothing in the rest.
void setSymbols(xcb_connection_t* connection, xcb_keycode_t code, std::vector<xcb_keysym_t> symbols)
{
    const auto current = symbolsOf(connection, code);
    ASSERT_FALSE(current.empty());
    symbols.resize(std::max(symbols.size(), current.size()), XCB_NO_SYMBOL);
    xcb_change_keyboard_mapping(connection, 1, code, std::uint8_t(symbols.size()), symbols.data());
    xcb_flush(connection);
}

void setSymbol(xcb_connection_t* connection, xcb_keycode_t code, xcb_keysym_t keysym) { setSymbols(connection, code, {keysym}); }

// A keycode that types nothing now.
xcb_keycode_t spareKeycode(xcb_connection_t* connection)
{
    const auto* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const XcbPointer<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, std::uint8_t(count)), nullptr));
    if (!mapping)
        return 0;
    const auto* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKey = mapping->keysyms_per_keycode;
    for (int index = count - 1; index >= 0; --index)
        if (std::all_of(symbols + index * perKey, symbols + (index + 1) * perKey, [](xcb_keysym_t symbol) { return symbol == XCB_NO_SYMBOL; }))
            return xcb_keycode_t(setup->min_keycode + index);
    return 0;
}

// The keys on each of the eight modifiers, as the server has them.
struct ModifierMap {
    int perModifier = 0;
    std::vector<xcb_keycode_t> keys;

    static ModifierMap read(xcb_connection_t* connection)
    {
        const XcbPointer<xcb_get_modifier_mapping_reply_t> reply(
            xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
        if (!reply)
            return {};
        const auto* keys = xcb_get_modifier_mapping_keycodes(reply.get());
        return {reply->keycodes_per_modifier, {keys, keys + 8 * reply->keycodes_per_modifier}};
    }
    bool write(xcb_connection_t* connection) const
    {
        const XcbPointer<xcb_set_modifier_mapping_reply_t> reply(xcb_set_modifier_mapping_reply(
            connection, xcb_set_modifier_mapping(connection, std::uint8_t(perModifier), keys.data()), nullptr));
        return reply && reply->status == XCB_MAPPING_STATUS_SUCCESS;
    }
    // Every key of one modifier onto another with room for them.
    bool move(int from, int to)
    {
        for (int index = 0; index < perModifier; ++index) {
            auto& key = keys[std::size_t(from * perModifier + index)];
            if (key == 0)
                continue;
            const auto free = std::find(keys.begin() + to * perModifier, keys.begin() + (to + 1) * perModifier, xcb_keycode_t(0));
            if (free == keys.begin() + (to + 1) * perModifier)
                return false;
            *free = std::exchange(key, 0);
        }
        return true;
    }
};

// The server tells every client when a key or a modifier changes; grabs made with what was true
// before would miss presses.
TEST_F(X11GlobalShortcutsTest, FollowsTheKeyboardMapping)
{
    // After the shortcuts' own handling of the same event.
    int mappingChanges = 0;
    const auto mappings = pump->subscribeRaw([&](const xcb_generic_event_t& event) { mappingChanges += (event.response_type & 0x7F) == XCB_MAPPING_NOTIFY; });
    int fired = 0;
    const auto subscription = shortcuts->onKeyDown(panel, [&] { ++fired; });

    {
        SCOPED_TRACE("a key gained and lost");
        ASSERT_EQ(keycodeOf(XK_F35), 0) << "the test keyboard types no F35";
        const auto spare = spareKeycode(keyboardHandle());
        ASSERT_NE(spare, 0);
        shortcuts->setShortcut(panel, KeyShortcut {Qt::Key_F35, command});
        const auto noKey = shortcuts->refusal(panel);
        ASSERT_TRUE(noKey);
        EXPECT_TRUE(noKey->contains(QStringLiteral("Ctrl+F35"))) << noKey->toStdString();
        {
            const int before = mappingChanges;
            setSymbol(keyboardHandle(), spare, XK_F35);
            const Restore unmapped([spare] { setSymbol(keyboardHandle(), spare, XCB_NO_SYMBOL); });
            ASSERT_TRUE(spinUntil([&] { return mappingChanges > before; }, patience));
            ASSERT_TRUE(answered());
            EXPECT_EQ(shortcuts->refusal(panel), std::nullopt);
            pressKey(spare, {XK_Control_L});
            ASSERT_TRUE(settle());
            EXPECT_EQ(fired, 1);
        }
        EXPECT_TRUE(spinUntil([&] { return shortcuts->refusal(panel).has_value(); }, patience));

        SCOPED_TRACE("changes faster than their mappings come in: the last one holds");
        const int before = mappingChanges;
        setSymbol(keyboardHandle(), spare, XK_F35);
        setSymbol(keyboardHandle(), spare, XCB_NO_SYMBOL);
        setSymbol(keyboardHandle(), spare, XK_F35);
        const Restore unmapped([spare] { setSymbol(keyboardHandle(), spare, XCB_NO_SYMBOL); });
        ASSERT_TRUE(spinUntil([&] { return mappingChanges >= before + 3; }, patience));
        ASSERT_TRUE(answered());
        EXPECT_EQ(shortcuts->refusal(panel), std::nullopt);
        pressKey(spare, {XK_Control_L});
        ASSERT_TRUE(settle());
        EXPECT_EQ(fired, 2);
    }

    {
        SCOPED_TRACE("NumLock moved to another modifier");
        shortcuts->setShortcut(panel, panel.defaultShortcut);
        OtherClient other(server().displayName());
        ASSERT_TRUE(other.isOpen());
        const auto numLock = numLockBit();
        ASSERT_EQ(std::popcount(numLock), 1);
        const int from = std::countr_zero(numLock);
        const int to = from == 3 ? 4 : 3;
        const auto original = ModifierMap::read(keyboardHandle());
        auto moved = original;
        ASSERT_TRUE(moved.move(from, to));
        const int before = mappingChanges;
        ASSERT_TRUE(moved.write(keyboardHandle()));
        const Restore restored([&] { original.write(keyboardHandle()); });
        ASSERT_TRUE(spinUntil([&] { return mappingChanges > before; }, patience));
        ASSERT_TRUE(answered());

        const auto code = keycodeOf(XK_k);
        EXPECT_EQ(heldInEachLockState(other, code, controlAlt, std::uint16_t(1u << to)), (std::array {true, true, true, true}));
        EXPECT_EQ(heldInEachLockState(other, code, controlAlt, numLock), (std::array {true, true, false, false}));
    }
}

// A change of the keyboard retries every grab, a refused one too, since the change may free it:
// desktops set their layout once the session runs, and the log had the same refusal again each
// time. The shortcut held in between is news again when it is refused after.
TEST_F(X11GlobalShortcutsTest, ARefusalIsLoggedOnceWhateverTheKeyboardChanges)
{
    LogCaptureSink logs;
    const ScopedLogSink installed(logs);
    int mappingChanges = 0;
    const auto mappings = pump->subscribeRaw([&](const xcb_generic_event_t& event) { mappingChanges += (event.response_type & 0x7F) == XCB_MAPPING_NOTIFY; });
    OtherClient other(server().displayName());
    ASSERT_TRUE(other.isOpen());
    const auto code = keycodeOf(XK_j);
    const KeyShortcut taken {Qt::Key_J, command | option};
    ASSERT_EQ(other.grab(code, controlAlt), 0);
    shortcuts->setShortcut(panel, taken);
    const auto subscription = shortcuts->onKeyDown(panel, [] {});
    ASSERT_TRUE(answered());
    ASSERT_TRUE(shortcuts->refusal(panel));
    const auto logged = [&] { return logs.withFormat(QStringLiteral("Could not grab the global shortcut %{public}s: %{public}s")).size(); };
    EXPECT_EQ(logged(), 1u);

    const auto spare = spareKeycode(keyboardHandle());
    ASSERT_NE(spare, 0);
    for (const xcb_keysym_t symbol : {xcb_keysym_t(XK_F35), xcb_keysym_t(XCB_NO_SYMBOL)}) {
        const int before = mappingChanges;
        setSymbol(keyboardHandle(), spare, symbol);
        ASSERT_TRUE(spinUntil([&] { return mappingChanges > before; }, patience));
        ASSERT_TRUE(answered());
        EXPECT_TRUE(shortcuts->refusal(panel));
        EXPECT_EQ(logged(), 1u);
    }

    other.ungrab(code, controlAlt);
    shortcuts->setShortcut(panel, taken);
    ASSERT_TRUE(answered());
    ASSERT_EQ(shortcuts->refusal(panel), std::nullopt);
    shortcuts->setShortcut(panel, panel.defaultShortcut);
    ASSERT_TRUE(answered());
    ASSERT_EQ(other.grab(code, controlAlt), 0);
    shortcuts->setShortcut(panel, taken);
    ASSERT_TRUE(answered());
    EXPECT_TRUE(shortcuts->refusal(panel));
    EXPECT_EQ(logged(), 2u);
}

// With layouts such as "ru,us" the first group types Cyrillic and the Latin symbols are only in
// the second, in columns 2 and 3 of the core mapping: the shortcut keeps its grab there, with
// Shift for a symbol on the second group's shifted level.
TEST_F(X11GlobalShortcutsTest, FindsTheKeyInTheSecondLayout)
{
    int mappingChanges = 0;
    const auto mappings = pump->subscribeRaw([&](const xcb_generic_event_t& event) { mappingChanges += (event.response_type & 0x7F) == XCB_MAPPING_NOTIFY; });
    const auto remap = [&](xcb_keycode_t code, const std::vector<xcb_keysym_t>& symbols) {
        const int before = mappingChanges;
        setSymbols(keyboardHandle(), code, symbols);
        return spinUntil([&] { return mappingChanges > before; }, patience);
    };
    int fired = 0;
    const auto subscription = shortcuts->onKeyDown(panel, [&] { ++fired; });

    struct Case {
        const char* name;
        KeyShortcut shortcut;
        xcb_keysym_t key;
        // The key's columns with a Cyrillic layout first.
        std::vector<xcb_keysym_t> symbols;
        std::vector<xcb_keysym_t> held;
    };
    const Case cases[] = {
        {"a letter", {Qt::Key_K, command | option}, XK_k, {XK_Cyrillic_el, XK_Cyrillic_EL, XK_k, XK_K}, {XK_Control_L, XK_Alt_L}},
        {"a shifted symbol", {Qt::Key_At, command}, XK_2, {XK_2, XK_quotedbl, XK_2, XK_at}, {XK_Control_L, XK_Shift_L}},
    };
    for (const auto& [name, shortcut, key, symbols, held] : cases) {
        SCOPED_TRACE(name);
        const auto code = keycodeOf(key);
        ASSERT_NE(code, 0);
        shortcuts->setShortcut(panel, shortcut);
        ASSERT_TRUE(answered());
        ASSERT_EQ(shortcuts->refusal(panel), std::nullopt);
        const auto original = symbolsOf(keyboardHandle(), code);
        ASSERT_TRUE(remap(code, symbols));
        const Restore restored([&] { EXPECT_TRUE(remap(code, original)); });
        ASSERT_EQ(symbolsOf(keyboardHandle(), code).at(3), symbols.at(3)) << "the server keeps the second group";
        ASSERT_TRUE(answered());
        EXPECT_EQ(shortcuts->refusal(panel), std::nullopt);

        // Recorded again with the new mapping: found afresh, not only kept from before.
        shortcuts->setShortcut(panel, std::nullopt);
        shortcuts->setShortcut(panel, shortcut);
        ASSERT_TRUE(answered());
        EXPECT_EQ(shortcuts->refusal(panel), std::nullopt);
        const int before = fired;
        pressKey(code, held);
        ASSERT_TRUE(settle());
        EXPECT_EQ(fired, before + 1);
    }
}

// Another client's window, with the focus, and a connection of the test's that hears the keys
// typed into it.
class FocusedWindow {
public:
    explicit FocusedWindow(const QString& display) : window(display)
    {
        auto opened = XConnection::open(display);
        if (opened)
            listener = std::move(*opened);
    }

    // Until the window manager has given it the focus.
    bool focus(const XConnection& keyboard)
    {
        if (!listener)
            return false;
        const std::uint32_t keys[] = {XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
        xcb_change_window_attributes(listener->handle(), window.id(), XCB_CW_EVENT_MASK, keys);
        std::free(xcb_get_input_focus_reply(listener->handle(), xcb_get_input_focus(listener->handle()), nullptr));
        const XWindows windows(keyboard);
        if (!window.mapManaged(windows))
            return false;
        XWindowCommands(keyboard).activate(window.id());
        return spinUntil([&] {
            const XcbPointer<xcb_get_input_focus_reply_t> focused(
                xcb_get_input_focus_reply(keyboard.handle(), xcb_get_input_focus(keyboard.handle()), nullptr));
            return focused && focused->focus == window.id();
        }, patience);
    }

    // The key events the window got, "down <keycode>" or "up <keycode>", until the key-down of
    // `last`; those of `last` itself are left out.
    std::vector<std::string> eventsUntil(xcb_keycode_t last)
    {
        std::vector<std::string> events;
        bool arrived = false;
        spinUntil([&] {
            while (!arrived) {
                const XcbPointer<xcb_generic_event_t> event {xcb_poll_for_event(listener->handle())};
                if (!event)
                    break;
                const auto type = event->response_type & 0x7F;
                if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
                    continue;
                const auto code = reinterpret_cast<const xcb_key_press_event_t&>(*event).detail;
                arrived = type == XCB_KEY_PRESS && code == last;
                if (code != last)
                    events.push_back((type == XCB_KEY_PRESS ? "down " : "up ") + std::to_string(code));
            }
            return arrived;
        }, patience);
        EXPECT_TRUE(arrived) << "the window did not hear the last key";
        return events;
    }

private:
    XTestWindow window;
    std::unique_ptr<XConnection> listener;
};

// The shortcut's key-down is the shortcuts' own; whatever follows goes to the focused window, so
// an application there hears a modifier let go while the key is still down.
TEST_F(X11GlobalShortcutsTest, TheFocusedWindowHearsTheRestOfTheStroke)
{
    FocusedWindow window(server().displayName());
    ASSERT_TRUE(window.focus(keyboard()));
    int fired = 0;
    const auto subscription = shortcuts->onKeyDown(panel, [&] { ++fired; });
    ASSERT_TRUE(answered());
    // A grabbed key-down right after the focus moved sometimes reached the window instead; the
    // marker takes that one, apart from the strokes tested here.
    ASSERT_TRUE(settle());
    const auto controlKey = keycodeOf(XK_Control_L);
    const auto altKey = keycodeOf(XK_Alt_L);
    const auto key = keycodeOf(XK_k);
    // No window manager binds it.
    const auto last = keycodeOf(XK_F12);
    const auto down = [](xcb_keycode_t code) { return "down " + std::to_string(code); };
    const auto up = [](xcb_keycode_t code) { return "up " + std::to_string(code); };

    struct Case {
        const char* name;
        std::vector<xcb_keycode_t> releases;
    };
    const Case cases[] = {
        {"Alt let go first", {altKey, controlKey, key}},
        {"Control let go first", {controlKey, key, altKey}},
        {"the key let go first", {key, altKey, controlKey}},
    };
    for (const auto& [name, releases] : cases) {
        SCOPED_TRACE(name);
        const Restore allUp([&] {
            for (const auto code : {key, altKey, controlKey})
                fake(XCB_KEY_RELEASE, code);
        });
        // What the window heard before is left out.
        fake(XCB_KEY_PRESS, last);
        fake(XCB_KEY_RELEASE, last);
        window.eventsUntil(last);

        const int before = fired;
        for (const auto code : {controlKey, altKey, key})
            fake(XCB_KEY_PRESS, code);
        ASSERT_TRUE(spinUntil([&] { return fired > before; }, patience));
        // Everything the shortcuts sent on the press has been carried out before the next key.
        std::free(xcb_get_input_focus_reply(desktop->handle(), xcb_get_input_focus(desktop->handle()), nullptr));
        pump->wake();
        for (const auto code : releases)
            fake(XCB_KEY_RELEASE, code);
        fake(XCB_KEY_PRESS, last);
        fake(XCB_KEY_RELEASE, last);

        std::vector<std::string> expected {down(controlKey), down(altKey)};
        for (const auto code : releases)
            expected.push_back(up(code));
        EXPECT_EQ(window.eventsUntil(last), expected);
        EXPECT_EQ(fired, before + 1);
    }
}

} // namespace
} // namespace lumenfly::test
