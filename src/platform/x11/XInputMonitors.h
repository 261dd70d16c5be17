#pragma once

#include "platform/EventMonitors.h"
#include "runtime/Subscription.h"

#include <QPointF>
#include <QString>

#include <xcb/xcb.h>

#include <array>
#include <bitset>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QObject;

namespace lumenfly {

class XConnection;
class XEventPump;

// Input that goes to any window on the X server, from XInput 2 raw events on the root window,
// turned into the monitors' events, and the buttons down at any time. Raw events carry no position, so each event reads the pointer
// from the server; motion is folded into one event per turn of the event loop, since the pointer
// may report hundreds of moves a second. Main thread only, where the pump reads the events.
class XInputMonitors {
public:
    // Where a position on the root (X pixels, y down) lies in the application's coordinates.
    using ToApplication = std::function<PointF(const QPointF& rootPixel)>;

    // toApplication empty: as Qt's screens place the root's pixels. The error says why the server
    // offers no raw events.
    static std::expected<std::unique_ptr<XInputMonitors>, QString> open(
        const XConnection& connection, XEventPump& pump, ToApplication toApplication = {});
    ~XInputMonitors();
    XInputMonitors(const XInputMonitors&) = delete;
    XInputMonitors& operator=(const XInputMonitors&) = delete;

    // An event with the server's time of it (of the last move, for moves folded into one).
    using OnEvent = std::function<void(const InputEvent& event, xcb_timestamp_t time)>;

    // From now on the events of the mask's kinds go to onEvent. The server sends motion and keys
    // only while a mask has them, so an application nobody watches with hears of clicks alone.
    void select(InputEventMask mask, OnEvent onEvent);

    // The mouse buttons down (bit 0 left, 1 right, 2 middle), as the server's events have told;
    // nothing until its first answer is in.
    std::optional<unsigned> pressedMouseButtons() const;
    // The modifiers held, as the key events have told; nothing while keys are not watched or the
    // keyboard's modifier map is not known.
    std::optional<ModifierFlags> heldModifierFlags() const;

    // Qt's placement of the root's pixels: each screen keeps its top-left corner and scales by
    // its device pixel ratio.
    static PointF applicationPointOnQtScreens(const QPointF& rootPixel);

private:
    struct Pointer {
        PointF location;
        ModifierFlags modifierFlags = 0;
    };

    XInputMonitors(const XConnection& connection, XEventPump& pump, std::uint8_t opcode, ToApplication toApplication);

    void handle(const xcb_generic_event_t& event);
    // button: as the device reports it, before the user's pointer map.
    void onButton(std::uint32_t button, bool isDown, xcb_timestamp_t time);
    void askForButtonMap();
    // Takes the answers the pump's reads have brought in.
    void collect();
    void onKey(xcb_keycode_t key, bool isDown, bool isRepeat, xcb_timestamp_t time);
    void deliverMotion();
    // Motion waiting for the end of the turn goes out before anything that happened after it.
    void deliverPendingMotion(const Pointer& pointer);
    void deliver(InputEventType type, const Pointer& pointer, xcb_timestamp_t time);
    std::optional<Pointer> queryPointer();
    ModifierFlags modifierOfKey(xcb_keycode_t key);
    ModifierFlags flagsOfHeldKeys();

    const XConnection& connection;
    XEventPump& pump;
    const std::uint8_t opcode;
    const ToApplication toApplication;
    InputEventMask mask = 0;
    std::uint32_t selectedRawEvents = 0;
    OnEvent onEvent;
    Subscription rawEvents;
    // The user's pointer map, read while buttons are watched: index the device's button less one,
    // value the button it stands for (a left-handed map swaps 1 and 3). Raw events come before it.
    std::vector<std::uint8_t> buttonMap;
    // Bit 0 the left button, bit 1 the right, bit 2 the middle, as the raw events told.
    unsigned heldButtons = 0;
    bool hasButtonState = false;
    std::optional<unsigned int> buttonMapRequest;
    // Button events that came while the map was asked for, which they follow.
    struct WaitingButton {
        std::uint32_t button;
        bool isDown;
        xcb_timestamp_t time;
    };
    std::vector<WaitingButton> waitingButtons;
    std::optional<unsigned int> pointerRequest;
    // A button event newer than the pointer's answer came first.
    bool isPointerAnswerStale = false;
    Subscription reads;
    std::bitset<256> heldModifierKeys;
    // Read from the server on first need and again after the keyboard mapping changes.
    std::optional<std::array<ModifierFlags, 256>> modifierKeys;
    bool isMotionPending = false;
    xcb_timestamp_t pendingMotionTime = 0;
    // Owns the posted end-of-turn calls, so none outlives this object.
    std::unique_ptr<QObject> turnEnd;
};

} // namespace lumenfly
