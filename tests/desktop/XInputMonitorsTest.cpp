#include "DesktopTest.h"
#include "LoopProbe.h"
#include "XKeys.h"
#include "XTestWindow.h"

#include "platform/x11/XEventPump.h"
#include "platform/x11/XInputMonitors.h"
#include "platform/x11/XcbPointer.h"

#include <QCoreApplication>

#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <poll.h>
#include <thread>

namespace lumenfly {

void PrintTo(const InputEvent& event, std::ostream* out)
{
    *out << "{type " << static_cast<int>(event.type) << " at (" << event.location.x << ", " << event.location.y << ") flags 0x"
         << std::hex << event.modifierFlags << std::dec << "}";
}

namespace test {
namespace {

using namespace std::chrono_literals;
using T = InputEventType;

constexpr auto patience = 10s;

constexpr InputEventMask everyKind = eventMaskOf(T::leftMouseDown) | eventMaskOf(T::leftMouseUp) | eventMaskOf(T::rightMouseDown)
    | eventMaskOf(T::rightMouseUp) | eventMaskOf(T::mouseMoved) | eventMaskOf(T::leftMouseDragged) | eventMaskOf(T::rightMouseDragged)
    | eventMaskOf(T::flagsChanged);

// Another client that watches the same raw events: once it has them all, the server has handled
// the whole burst and sent the watch its share. XTest's input is handled apart from the requests,
// so a round trip alone does not tell that.
class Witness {
public:
    explicit Witness(const QString& displayName) : connection(XConnection::open(displayName).value())
    {
        struct {
            xcb_input_event_mask_t header;
            std::uint32_t bits;
        } selection {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
            XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS
                | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
        const XcbPointer<xcb_input_xi_query_version_reply_t> version(
            xcb_input_xi_query_version_reply(connection->handle(), xcb_input_xi_query_version(connection->handle(), 2, 2), nullptr));
        xcb_input_xi_select_events(connection->handle(), connection->root(), 1, &selection.header);
        std::free(xcb_get_input_focus_reply(connection->handle(), xcb_get_input_focus(connection->handle()), nullptr));
    }

    // False only when they never come.
    bool awaitRawEvents(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (count > 0 && std::chrono::steady_clock::now() < deadline) {
            const XcbPointer<xcb_generic_event_t> event(xcb_poll_for_event(connection->handle()));
            if (!event) {
                pollfd readable {xcb_get_file_descriptor(connection->handle()), POLLIN, 0};
                poll(&readable, 1, 100);
                continue;
            }
            if ((event->response_type & 0x7F) != XCB_GE_GENERIC)
                continue;
            --count;
            times.push_back(reinterpret_cast<const xcb_input_raw_button_press_event_t&>(*event).time);
        }
        return count == 0;
    }

    // The server's time of each raw event seen, in order.
    std::vector<xcb_timestamp_t> times;

private:
    std::unique_ptr<XConnection> connection;
};

// One round trip: whatever was sent before has reached the server, and every event the server
// sent before the reply sits in xcb's queue.
void sync(const XConnection& connection)
{
    std::free(xcb_get_input_focus_reply(connection.handle(), xcb_get_input_focus(connection.handle()), nullptr));
}

// What the user does, through XTest on the test's own connection. Positions in root pixels.
struct Fake {
    std::uint8_t type;
    std::uint8_t detail = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
};

// The monitors on a connection of their own, as the application has one, converting the root's
// pixels by flipping them on the root's height.
struct Watch {
    explicit Watch(const QString& displayName)
        : connection(XConnection::open(displayName).value())
        , pump(*connection)
        , height(connection->screen().height_in_pixels)
        , monitors(XInputMonitors::open(*connection, pump, [this](const QPointF& pixel) { return at(pixel.x(), pixel.y()); }).value())
        , witness(displayName)
    {
    }

    PointF at(double x, double y) const { return {x, height - y}; }

    void watch(InputEventMask mask)
    {
        monitors->select(mask, [this](const InputEvent& event, xcb_timestamp_t time) {
            heard.push_back(event);
            times.push_back(time);
        });
    }

    // What this client selected on the root for all master devices.
    std::uint32_t selectedRawEvents() const
    {
        const XcbPointer<xcb_input_xi_get_selected_events_reply_t> reply(xcb_input_xi_get_selected_events_reply(
            connection->handle(), xcb_input_xi_get_selected_events(connection->handle(), connection->root()), nullptr));
        if (!reply)
            return ~0u;
        for (auto masks = xcb_input_xi_get_selected_events_masks_iterator(reply.get()); masks.rem; xcb_input_event_mask_next(&masks))
            if (masks.data->deviceid == XCB_INPUT_DEVICE_ALL_MASTER && masks.data->mask_len > 0)
                return xcb_input_event_mask_mask(masks.data)[0];
        return 0;
    }

    std::unique_ptr<XConnection> connection;
    XEventPump pump;
    double height;
    std::unique_ptr<XInputMonitors> monitors;
    std::vector<InputEvent> heard;
    std::vector<xcb_timestamp_t> times;
    Witness witness;
};

class XInputMonitorsTest : public DesktopTest {
protected:
    // Every fake makes one raw event. All of them are in the watch's queue before it reads any,
    // so they reach it as one burst.
    // `whole` makes the server take in the input in one piece, with no other client's request
    // between two of its events, as when a busy server reads a burst at once.
    void perform(const std::vector<Fake>& input, Watch& watch, bool whole = false) const
    {
        const XConnection& connection = server().connection();
        if (whole)
            xcb_grab_server(connection.handle());
        for (const auto& fake : input)
            xcb_test_fake_input(connection.handle(), fake.type, fake.detail, XCB_CURRENT_TIME, connection.root(), fake.x, fake.y, 0);
        if (whole)
            xcb_ungrab_server(connection.handle());
        xcb_flush(connection.handle());
        EXPECT_TRUE(watch.witness.awaitRawEvents(input.size()));
        sync(*watch.connection);
    }

    xcb_keycode_t keycode(xcb_keysym_t symbol) const { return keycodeOf(server().connection(), symbol); }

    // Clicks land on a client of ours, never on the root, where the window manager opens menus.
    XGeometry placeTarget(XTestWindow& target) const
    {
        const XWindows windows(server().connection());
        EXPECT_TRUE(target.mapManaged(windows));
        const auto facts = windows.facts(target.id());
        return facts ? facts->geometry : XGeometry {};
    }
};

TEST_F(XInputMonitorsTest, TellsClicksDragsAndModifierKeysWithTheirFlagsAndPlace)
{
    XTestWindow target(server().displayName());
    const XGeometry area = placeTarget(target);
    ASSERT_GT(area.width, 100u);
    Watch watch(server().displayName());
    watch.watch(everyKind);

    const xcb_keycode_t ctrl = keycode(0xffe3), alt = keycode(0xffe9), superKey = keycode(0xffeb), shift = keycode(0xffe1),
                        letterA = keycode('a');
    ASSERT_TRUE(ctrl && alt && superKey && shift && letterA);
    const auto x = [&](int offset) { return std::int16_t(area.x + offset); };
    const auto y = [&](int offset) { return std::int16_t(area.y + offset); };
    const auto at = [&](int dx, int dy) { return watch.at(area.x + dx, area.y + dy); };
    const auto move = [&](int dx, int dy) { return Fake {XCB_MOTION_NOTIFY, 0, x(dx), y(dy)}; };
    const auto press = [](std::uint8_t button) { return Fake {XCB_BUTTON_PRESS, button}; };
    const auto release = [](std::uint8_t button) { return Fake {XCB_BUTTON_RELEASE, button}; };
    const auto keyDown = [](xcb_keycode_t key) { return Fake {XCB_KEY_PRESS, key}; };
    const auto keyUp = [](xcb_keycode_t key) { return Fake {XCB_KEY_RELEASE, key}; };

    struct Step {
        const char* name;
        std::vector<Fake> input;
        std::vector<InputEvent> expected;
    };
    const ModifierFlags command = ModifierFlag::command, option = ModifierFlag::option, control = ModifierFlag::control,
                        shiftFlag = ModifierFlag::shift;
    const Step steps[] = {
        {"move", {move(40, 40)}, {{T::mouseMoved, at(40, 40), 0}}},
        {"left press", {press(1)}, {{T::leftMouseDown, at(40, 40), 0}}},
        {"drag", {move(60, 50)}, {{T::leftMouseDragged, at(60, 50), 0}}},
        {"left release", {release(1)}, {{T::leftMouseUp, at(60, 50), 0}}},
        {"Ctrl down", {keyDown(ctrl)}, {{T::flagsChanged, at(60, 50), command}}},
        {"right click under Ctrl", {press(3), release(3)},
            {{T::rightMouseDown, at(60, 50), command}, {T::rightMouseUp, at(60, 50), command}}},
        {"Alt down under Ctrl", {keyDown(alt)}, {{T::flagsChanged, at(60, 50), command | option}}},
        {"Ctrl up under Alt", {keyUp(ctrl)}, {{T::flagsChanged, at(60, 50), option}}},
        {"Alt up", {keyUp(alt)}, {{T::flagsChanged, at(60, 50), 0}}},
        {"right press", {press(3)}, {{T::rightMouseDown, at(60, 50), 0}}},
        {"right drag", {move(70, 60)}, {{T::rightMouseDragged, at(70, 60), 0}}},
        {"right release", {release(3)}, {{T::rightMouseUp, at(70, 60), 0}}},
        // Read once the burst is over, the server's state alone would give none of these.
        {"Super and Shift in one burst", {keyDown(superKey), keyDown(shift), keyUp(superKey), keyUp(shift)},
            {{T::flagsChanged, at(70, 60), control}, {T::flagsChanged, at(70, 60), control | shiftFlag},
                {T::flagsChanged, at(70, 60), shiftFlag}, {T::flagsChanged, at(70, 60), 0}}},
        {"middle click and a letter", {press(2), release(2), keyDown(letterA), keyUp(letterA)}, {}},
        {"moves in one burst", {move(41, 41), move(42, 42), move(43, 43), move(44, 44)}, {{T::mouseMoved, at(44, 44), 0}}},
        // Raw events carry no position: the pointer is read when the burst is handled, so all of it
        // is where the burst ended.
        {"click with a drag in one burst", {press(1), move(50, 45), move(55, 46), release(1)},
            {{T::leftMouseDown, at(55, 46), 0}, {T::leftMouseDragged, at(55, 46), 0}, {T::leftMouseUp, at(55, 46), 0}}},
        // Shows anything left over from the steps that expect nothing.
        {"move after all", {move(30, 30)}, {{T::mouseMoved, at(30, 30), 0}}},
    };
    for (const auto& [name, input, expected] : steps) {
        SCOPED_TRACE(name);
        watch.heard.clear();
        perform(input, watch);
        if (!expected.empty()) {
            EXPECT_TRUE(spinUntil([&] { return watch.heard.size() >= expected.size(); }, patience));
        }
        // Nothing more comes of the burst: it was handled whole, and coalesced motion waits only
        // for the end of that turn.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        EXPECT_EQ(watch.heard, expected);
    }
}

// Each event carries the server's time of the raw event it comes from, which is also the time of
// the same input as the application's own windows get it: that tells whose a click was.
TEST_F(XInputMonitorsTest, CarriesTheServersTimeOfEachEvent)
{
    XTestWindow target(server().displayName());
    const XGeometry area = placeTarget(target);
    Watch watch(server().displayName());
    watch.watch(everyKind);
    const xcb_keycode_t shift = keycode(0xffe1);
    ASSERT_NE(shift, 0);

    perform({{XCB_MOTION_NOTIFY, 0, std::int16_t(area.x + 20), std::int16_t(area.y + 20)}}, watch);
    ASSERT_TRUE(spinUntil([&] { return watch.heard.size() >= 1; }, patience));
    perform({{XCB_BUTTON_PRESS, 1}, {XCB_BUTTON_RELEASE, 1}, {XCB_KEY_PRESS, shift}, {XCB_KEY_RELEASE, shift}}, watch);
    ASSERT_TRUE(spinUntil([&] { return watch.heard.size() >= 5; }, patience));
    EXPECT_EQ(watch.times, watch.witness.times);
    EXPECT_TRUE(std::ranges::none_of(watch.times, [](xcb_timestamp_t time) { return time == XCB_CURRENT_TIME; }));
}

// While another client holds the server to itself, the server reads nothing of ours, yet input it
// made before goes on reaching us: the loop goes on turning, a modifier key is told at once, at
// the place last known, and clicks and moves follow once the server answers where the pointer is.
// Only those ask the server anything, one question for a burst.
TEST_F(XInputMonitorsTest, NeverWaitsForTheServerAndAsksOnlyWhereThePointerIs)
{
    XTestWindow target(server().displayName());
    const XGeometry area = placeTarget(target);
    Watch watch(server().displayName());
    watch.watch(everyKind);
    const xcb_keycode_t ctrl = keycode(0xffe3);
    ASSERT_NE(ctrl, 0);
    const auto x = [&](int offset) { return std::int16_t(area.x + offset); };
    const auto y = [&](int offset) { return std::int16_t(area.y + offset); };
    perform({{XCB_MOTION_NOTIFY, 0, x(20), y(20)}}, watch);
    ASSERT_TRUE(spinUntil([&] { return watch.heard.size() == 1; }, patience));

    // The first key since the pointer moved switches the server's keyboard to XTest's, whose
    // mapping the watch then reads anew.
    perform({{XCB_KEY_PRESS, ctrl}, {XCB_KEY_RELEASE, ctrl}}, watch);
    ASSERT_TRUE(spinUntil([&] { return watch.heard.size() == 3; }, patience));

    // Requests of the watch's connection between two of the test's own, less the one perform()
    // makes.
    xcb_connection_t* watching = watch.connection->handle();
    const auto requestsDuring = [&](const std::vector<Fake>& input, std::size_t heard) {
        watch.heard.clear();
        const unsigned int before = xcb_get_input_focus(watching).sequence;
        perform(input, watch, true);
        EXPECT_TRUE(spinUntil([&] { return watch.heard.size() >= heard; }, patience));
        const unsigned int after = xcb_get_input_focus(watching).sequence;
        xcb_discard_reply(watching, before);
        xcb_discard_reply(watching, after);
        return after - before - 2;
    };
    EXPECT_EQ(requestsDuring({{XCB_KEY_PRESS, ctrl}, {XCB_KEY_RELEASE, ctrl}}, 2), 0u) << "modifier keys";
    EXPECT_EQ(requestsDuring({{XCB_BUTTON_PRESS, 1}, {XCB_MOTION_NOTIFY, 0, x(30), y(30)}, {XCB_BUTTON_RELEASE, 1}}, 3), 1u)
        << "a click with a drag in one burst";

    const auto holder = XConnection::open(server().displayName()).value();
    xcb_connection_t* holding = holder->handle();
    xcb_grab_server(holding);
    for (const Fake& fake : std::vector<Fake> {{XCB_KEY_PRESS, ctrl}, {XCB_MOTION_NOTIFY, 0, x(40), y(40)}, {XCB_BUTTON_PRESS, 1},
             {XCB_BUTTON_RELEASE, 1}, {XCB_KEY_RELEASE, ctrl}})
        xcb_test_fake_input(holding, fake.type, fake.detail, XCB_CURRENT_TIME, holder->root(), fake.x, fake.y, 0);
    sync(*holder);
    ASSERT_TRUE(watch.witness.awaitRawEvents(5));
    // The grab lasts until the key is heard, or for as long as any machine needs: a watch that
    // waits for the server hears it only once the grab ends, and stalls until then.
    std::mutex releasing;
    std::condition_variable heardOrPatienceOver;
    bool isKeyHeard = false;
    bool isReleased = false;
    std::thread releaser([&] {
        std::unique_lock lock(releasing);
        heardOrPatienceOver.wait_for(lock, patience, [&] { return isKeyHeard; });
        xcb_ungrab_server(holding);
        xcb_flush(holding);
        isReleased = true;
    });
    watch.heard.clear();
    const LoopProbe probe;
    bool isHeardDuringTheGrab = false;
    spinUntil(
        [&] {
            if (watch.heard.empty())
                return false;
            // Asked once more after the wait ends, by when the grab may be over.
            const std::lock_guard lock(releasing);
            if (!isKeyHeard) {
                isHeardDuringTheGrab = !isReleased;
                isKeyHeard = true;
                heardOrPatienceOver.notify_one();
            }
            return true;
        },
        2 * patience);
    const auto gap = probe.longestGap();
    const auto keyHeard = watch.heard;
    releaser.join();
    EXPECT_TRUE(isHeardDuringTheGrab);
    EXPECT_LT(gap, std::chrono::nanoseconds(1s));
    EXPECT_EQ(keyHeard, (std::vector<InputEvent> {{T::flagsChanged, watch.at(x(30), y(30)), ModifierFlag::command}}));
    EXPECT_TRUE(spinUntil([&] { return watch.heard.size() >= 5; }, patience));
    const PointF at = watch.at(x(40), y(40));
    EXPECT_EQ(watch.heard, (std::vector<InputEvent> {{T::flagsChanged, watch.at(x(30), y(30)), ModifierFlag::command},
                               {T::mouseMoved, at, ModifierFlag::command}, {T::leftMouseDown, at, ModifierFlag::command},
                               {T::leftMouseUp, at, ModifierFlag::command}, {T::flagsChanged, at, 0}}));
}

// The server's pointer map for the time of a test, the one before put back when it ends.
class PointerMap {
public:
    explicit PointerMap(const XConnection& connection) : connection(connection)
    {
        const XcbPointer<xcb_get_pointer_mapping_reply_t> reply(
            xcb_get_pointer_mapping_reply(connection.handle(), xcb_get_pointer_mapping(connection.handle()), nullptr));
        if (reply) {
            const std::uint8_t* map = xcb_get_pointer_mapping_map(reply.get());
            original.assign(map, map + xcb_get_pointer_mapping_map_length(reply.get()));
        }
    }
    ~PointerMap() { set(original); }

    const std::vector<std::uint8_t>& atStart() const { return original; }

    // False when the server refuses it, as it does while a button is down.
    bool set(std::vector<std::uint8_t> map) const
    {
        const XcbPointer<xcb_set_pointer_mapping_reply_t> reply(xcb_set_pointer_mapping_reply(
            connection.handle(), xcb_set_pointer_mapping(connection.handle(), std::uint8_t(map.size()), map.data()), nullptr));
        return reply && reply->status == XCB_MAPPING_STATUS_SUCCESS;
    }

private:
    const XConnection& connection;
    std::vector<std::uint8_t> original;
};

// A left-handed map swaps the first and third buttons: the events tell the buttons as the user
// set them, whether the map was there before the watch began or changed while it watched.
TEST_F(XInputMonitorsTest, TellsButtonsAsThePointerMapSetsThem)
{
    XTestWindow target(server().displayName());
    const XGeometry area = placeTarget(target);
    const PointerMap pointerMap(server().connection());
    ASSERT_GE(pointerMap.atStart().size(), 3u);
    std::vector<std::uint8_t> leftHanded = pointerMap.atStart();
    std::swap(leftHanded[0], leftHanded[2]);
    const auto x = std::int16_t(area.x + 20), y = std::int16_t(area.y + 20);
    const XConnection& connection = server().connection();
    xcb_test_fake_input(connection.handle(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, connection.root(), x, y, 0);
    sync(connection);

    constexpr bool leftClick = false, rightClick = true;
    struct Step {
        const char* name;
        const std::vector<std::uint8_t>* map;
        std::uint8_t button;
        bool isRightClick;
    };
    struct Case {
        const char* name;
        bool isLeftHandedAtStart;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"left-handed before the watch",
            true,
            {{"first button", nullptr, 1, rightClick}, {"third button", nullptr, 3, leftClick},
                {"map put back", &pointerMap.atStart(), 1, leftClick}}},
        {"left-handed while watching",
            false,
            {{"first button", nullptr, 1, leftClick}, {"map swapped", &leftHanded, 1, rightClick}, {"third button", nullptr, 3, leftClick},
                {"map put back", &pointerMap.atStart(), 3, rightClick}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(pointerMap.set(c.isLeftHandedAtStart ? leftHanded : pointerMap.atStart()));
        Watch watch(server().displayName());
        watch.watch(eventMaskOf(T::leftMouseDown) | eventMaskOf(T::leftMouseUp) | eventMaskOf(T::rightMouseDown) | eventMaskOf(T::rightMouseUp));
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.name);
            if (step.map) {
                ASSERT_TRUE(pointerMap.set(*step.map));
            }
            watch.heard.clear();
            perform({{XCB_BUTTON_PRESS, step.button}, {XCB_BUTTON_RELEASE, step.button}}, watch);
            EXPECT_TRUE(spinUntil([&] { return watch.heard.size() >= 2; }, patience));
            const std::vector<InputEvent> expected = step.isRightClick
                ? std::vector<InputEvent> {{T::rightMouseDown, watch.at(x, y), 0}, {T::rightMouseUp, watch.at(x, y), 0}}
                : std::vector<InputEvent> {{T::leftMouseDown, watch.at(x, y), 0}, {T::leftMouseUp, watch.at(x, y), 0}};
            EXPECT_EQ(watch.heard, expected);
        }
    }
}

// Raw motion floods the connection; an application nobody watches with must not receive it. The
// buttons are always followed, to know which are down.
TEST_F(XInputMonitorsTest, SelectsOnTheServerOnlyWhatTheMasksNeed)
{
    Watch watch(server().displayName());
    constexpr std::uint32_t buttons = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
    EXPECT_EQ(watch.selectedRawEvents(), buttons);

    constexpr std::uint32_t keys = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    constexpr std::uint32_t motion = XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
    struct Case {
        const char* name;
        InputEventMask mask;
        std::uint32_t selected;
    };
    const Case cases[] = {
        {"modifier changes", eventMaskOf(T::flagsChanged), buttons | keys},
        {"left clicks", eventMaskOf(T::leftMouseDown) | eventMaskOf(T::leftMouseUp), buttons},
        // The buttons tell a move from a drag.
        {"drags", eventMaskOf(T::rightMouseDragged), buttons | motion},
        {"everything", everyKind, buttons | motion | keys},
        {"nothing", 0, buttons},
    };
    for (const auto& [name, mask, selected] : cases) {
        SCOPED_TRACE(name);
        watch.watch(mask);
        EXPECT_EQ(watch.selectedRawEvents(), selected);
    }
}

// Events already on their way when the last monitor goes are nobody's.
TEST_F(XInputMonitorsTest, DeliversNothingOnceNothingIsWatched)
{
    XTestWindow target(server().displayName());
    const XGeometry area = placeTarget(target);
    Watch watch(server().displayName());
    int rawButtons = 0;
    const Subscription raw = watch.pump.subscribeRaw([&](const xcb_generic_event_t& event) {
        const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
        rawButtons += (event.response_type & 0x7F) == XCB_GE_GENERIC && generic.event_type == XCB_INPUT_RAW_BUTTON_RELEASE;
    });
    watch.watch(everyKind);
    const auto x = std::int16_t(area.x + 20), y = std::int16_t(area.y + 20);
    perform({{XCB_MOTION_NOTIFY, 0, x, y}, {XCB_BUTTON_PRESS, 1}, {XCB_BUTTON_RELEASE, 1}}, watch);
    watch.monitors->select(0, {});
    EXPECT_TRUE(spinUntil([&] { return rawButtons > 0; }, patience));
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(watch.heard.empty());
    EXPECT_EQ(watch.selectedRawEvents(), XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE);
}

// Which buttons are down is known from the events, with or without a monitor, and a button held
// before the monitors began counts too: a release that went to another window is never missed.
TEST_F(XInputMonitorsTest, KnowsWhichButtonsAreDownWithoutAsking)
{
    XTestWindow target(server().displayName());
    const XGeometry area = placeTarget(target);
    const XConnection& connection = server().connection();
    const auto x = std::int16_t(area.x + 20), y = std::int16_t(area.y + 20);
    xcb_test_fake_input(connection.handle(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, connection.root(), x, y, 0);
    xcb_test_fake_input(connection.handle(), XCB_BUTTON_PRESS, 3, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync(connection);

    Watch watch(server().displayName());
    const auto pressed = [&] { return watch.monitors->pressedMouseButtons(); };
    EXPECT_TRUE(spinUntil([&] { return pressed() == 2u; }, patience)) << "the right button, held before the monitors began";

    struct Step {
        const char* name;
        std::uint8_t type;
        std::uint8_t button;
        unsigned pressed;
    };
    const Step steps[] = {
        {"left down", XCB_BUTTON_PRESS, 1, 3u},
        {"middle down", XCB_BUTTON_PRESS, 2, 7u},
        {"right up", XCB_BUTTON_RELEASE, 3, 5u},
        {"left up", XCB_BUTTON_RELEASE, 1, 4u},
        {"middle up", XCB_BUTTON_RELEASE, 2, 0u},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        perform({{step.type, step.button}}, watch);
        EXPECT_TRUE(spinUntil([&] { return pressed() == step.pressed; }, patience)) << pressed().value_or(99);
    }
    EXPECT_TRUE(watch.heard.empty()) << "no monitor, no events";
}

// The modifiers held are known from the key events while keys are watched, a key held before the
// watch began included: the panel's opening reads them without waiting on the server.
TEST_F(XInputMonitorsTest, KnowsWhichModifiersAreHeldWithoutAsking)
{
    const XConnection& connection = server().connection();
    const xcb_keycode_t ctrl = keycode(0xffe3), alt = keycode(0xffe9);
    ASSERT_TRUE(ctrl && alt);
    xcb_test_fake_input(connection.handle(), XCB_KEY_PRESS, alt, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync(connection);

    Watch watch(server().displayName());
    const auto held = [&] { return watch.monitors->heldModifierFlags(); };
    watch.watch(eventMaskOf(T::leftMouseDown));
    EXPECT_EQ(held(), std::nullopt) << "keys are not watched";
    watch.watch(eventMaskOf(T::flagsChanged));
    EXPECT_TRUE(spinUntil([&] { return held() == ModifierFlags(ModifierFlag::option); }, patience))
        << "Alt, held before the watch began: " << held().value_or(0xdead);

    struct Step {
        const char* name;
        std::uint8_t type;
        xcb_keycode_t key;
        ModifierFlags held;
    };
    const Step steps[] = {
        {"Ctrl down", XCB_KEY_PRESS, ctrl, ModifierFlag::command | ModifierFlag::option},
        {"Alt up", XCB_KEY_RELEASE, alt, ModifierFlag::command},
        {"Ctrl up", XCB_KEY_RELEASE, ctrl, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        perform({{step.type, step.key}}, watch);
        EXPECT_TRUE(spinUntil([&] { return held() == step.held; }, patience)) << held().value_or(0xdead);
    }
}

} // namespace
} // namespace test
} // namespace lumenfly
