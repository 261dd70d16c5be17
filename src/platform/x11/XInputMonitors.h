#pragma once

#include "platform/EventMonitors.h"
#include "runtime/Subscription.h"

#include <QPointF>
#include <QString>

#include <xcb/xcb.h>

#include <array>
#include <bitset>
#include <deque>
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
// turned into the monitors' events, and the buttons down at any time. Raw events carry no
// position: a click or a move asks the server where the pointer is and goes out when the answer
// comes in with a later read, one question for a burst of events; a modifier key goes out at
// once, at the place last answered. Motion is folded into one event per turn of the event loop,
// since the pointer may report hundreds of moves a second. Nothing waits for the server. Main
// thread only, where the pump reads the events.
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
    // A raw event that came while a map it is read with was still asked for.
    struct RawInput {
        std::uint16_t eventType = 0;
        std::uint32_t detail = 0;
        bool isRepeat = false;
        xcb_timestamp_t time = 0;
        std::uint16_t sequence = 0;
    };
    // An event waiting for the answer to where the pointer is.
    struct Waiting {
        InputEventType type;
        xcb_timestamp_t time = 0;
        // As the keys told at the event; else the answer's.
        std::optional<ModifierFlags> modifierFlags;
        // The question whose answer places it; none: the one before it places it.
        std::optional<unsigned int> query;
    };

    XInputMonitors(const XConnection& connection, XEventPump& pump, std::uint8_t opcode, ToApplication toApplication);

    void handle(const xcb_generic_event_t& event);
    void handleRaw(const RawInput& raw);
    bool hasMaps() const { return !buttonMapRequest && !modifierMapRequest && !keymapRequest; }
    // button: as the device reports it, before the user's pointer map.
    void onButton(std::uint32_t button, bool isDown, xcb_timestamp_t time, std::uint16_t sequence);
    void onKey(xcb_keycode_t key, bool isDown, bool isRepeat, xcb_timestamp_t time, std::uint16_t sequence);
    void askForButtonMap();
    void askForModifierMap();
    // Takes the answers the pump's reads have brought in.
    void collect();
    void applyModifierMap(const xcb_get_modifier_mapping_reply_t* mapping);
    void placeAnswered(unsigned int query, const std::optional<Pointer>& pointer);
    // Motion waiting for the end of the turn goes out before anything that happened after it.
    void queuePendingMotion();
    // sequence: the event's, which tells whether a question already out was answered after it.
    void queue(InputEventType type, xcb_timestamp_t time, std::uint16_t sequence);
    void deliver(InputEventType type, const PointF& location, ModifierFlags modifierFlags, xcb_timestamp_t time);
    bool watchesKeys() const;
    ModifierFlags modifierOfKey(xcb_keycode_t key) const;
    ModifierFlags flagsOfHeldKeys() const;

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
    std::optional<unsigned int> modifierMapRequest;
    // The keys down when the keys' watch began.
    std::optional<unsigned int> keymapRequest;
    // Raw events that came while a map was asked for, which they follow.
    std::vector<RawInput> waitingInput;
    std::optional<unsigned int> pointerRequest;
    // A button event newer than the pointer's answer came first.
    bool isPointerAnswerStale = false;
    Subscription reads;
    std::bitset<256> heldModifierKeys;
    // Asked for when the keys' watch begins and again after the keyboard mapping changes.
    std::optional<std::array<ModifierFlags, 256>> modifierKeys;
    bool isMotionPending = false;
    xcb_timestamp_t pendingMotionTime = 0;
    std::uint16_t pendingMotionSequence = 0;
    // Questions of where the pointer is, oldest first, and the events they place.
    std::deque<unsigned int> placeQueries;
    std::deque<Waiting> waiting;
    // The last answer.
    std::optional<Pointer> lastPointer;
    // The question lastPointer answers.
    std::optional<unsigned int> lastAnsweredQuery;
    // Owns the posted end-of-turn calls, so none outlives this object.
    std::unique_ptr<QObject> turnEnd;
};

} // namespace lumenfly
