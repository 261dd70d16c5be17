#include "platform/x11/XInputMonitors.h"

#include "platform/ScreenCoordinates.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XcbPointer.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>

#include <xcb/xcbext.h>
#include <xcb/xinput.h>

namespace lumenfly {

namespace {

using T = InputEventType;

constexpr InputEventMask buttonKinds = eventMaskOf(T::leftMouseDown) | eventMaskOf(T::leftMouseUp) | eventMaskOf(T::rightMouseDown)
    | eventMaskOf(T::rightMouseUp);
constexpr InputEventMask motionKinds = eventMaskOf(T::mouseMoved) | eventMaskOf(T::leftMouseDragged) | eventMaskOf(T::rightMouseDragged);

constexpr unsigned leftButton = 1u;
constexpr unsigned rightButton = 2u;
constexpr unsigned middleButton = 4u;

std::uint32_t rawEventsFor(InputEventMask mask)
{
    // The buttons always: which are down is known from them, and they tell a move from a drag.
    std::uint32_t selected = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
    if (mask & motionKinds)
        selected |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
    if (mask & eventMaskOf(T::flagsChanged))
        selected |= XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    return selected;
}

ModifierFlags flagsOfState(std::uint16_t state)
{
    ModifierFlags flags = 0;
    if (state & XCB_MOD_MASK_CONTROL)
        flags |= ModifierFlag::command;
    if (state & XCB_MOD_MASK_1)
        flags |= ModifierFlag::option;
    if (state & XCB_MOD_MASK_4)
        flags |= ModifierFlag::control;
    if (state & XCB_MOD_MASK_SHIFT)
        flags |= ModifierFlag::shift;
    return flags;
}

unsigned buttonBit(std::uint32_t button)
{
    switch (button) {
    case 1:
        return leftButton;
    case 2:
        return middleButton;
    case 3:
        return rightButton;
    default:
        // The wheel's steps.
        return 0;
    }
}

} // namespace

std::expected<std::unique_ptr<XInputMonitors>, QString> XInputMonitors::open(
    const XConnection& connection, XEventPump& pump, ToApplication toApplication)
{
    const auto* extension = xcb_get_extension_data(connection.handle(), &xcb_input_id);
    if (!extension || !extension->present)
        return std::unexpected(QStringLiteral("The X server has no XInput extension."));
    // 2.1 and later deliver raw events while another client grabs the device, as menus do.
    const XcbPointer<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(connection.handle(), xcb_input_xi_query_version(connection.handle(), 2, 2), nullptr));
    if (!version || version->major_version < 2)
        return std::unexpected(QStringLiteral("The X server offers no XInput 2."));
    if (!toApplication)
        toApplication = &XInputMonitors::applicationPointOnQtScreens;
    std::unique_ptr<XInputMonitors> monitors(new XInputMonitors(connection, pump, extension->major_opcode, std::move(toApplication)));
    monitors->select(0, {});
    return monitors;
}

XInputMonitors::XInputMonitors(const XConnection& connection, XEventPump& pump, std::uint8_t opcode, ToApplication toApplication)
    : connection(connection)
    , pump(pump)
    , opcode(opcode)
    , toApplication(std::move(toApplication))
    , turnEnd(std::make_unique<QObject>())
{
    reads = pump.subscribeRead([this] { collect(); });
}

XInputMonitors::~XInputMonitors()
{
    for (const auto& request : {buttonMapRequest, modifierMapRequest, keymapRequest, pointerRequest})
        if (request)
            xcb_discard_reply(connection.handle(), *request);
    for (const unsigned int query : placeQueries)
        xcb_discard_reply(connection.handle(), query);
}

void XInputMonitors::select(InputEventMask newMask, OnEvent newOnEvent)
{
    mask = newMask;
    onEvent = std::move(newOnEvent);
    const std::uint32_t wanted = rawEventsFor(mask);
    if (wanted == selectedRawEvents)
        return;
    const bool wasWatching = selectedRawEvents != 0;
    const bool startsButtons = (wanted & XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) && !(selectedRawEvents & XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS);
    const bool startsKeys = (wanted & XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS) && !(selectedRawEvents & XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS);
    struct {
        xcb_input_event_mask_t header;
        std::uint32_t bits;
    } selection {{XCB_INPUT_DEVICE_ALL_MASTER, 1}, wanted};
    xcb_input_xi_select_events(connection.handle(), connection.root(), 1, &selection.header);
    selectedRawEvents = wanted;
    if (!(wanted & XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS))
        heldModifierKeys.reset();
    if (!wasWatching) {
        // The keyboard mapping may have changed while nothing listened.
        modifierKeys.reset();
        rawEvents = pump.subscribeRaw([this](const xcb_generic_event_t& event) { handle(event); });
    }
    if (startsKeys) {
        // Keys held before the watch began: their repeats are no news, their release is.
        heldModifierKeys.reset();
        if (!modifierKeys)
            askForModifierMap();
        if (keymapRequest)
            xcb_discard_reply(connection.handle(), *keymapRequest);
        keymapRequest = xcb_query_keymap(connection.handle()).sequence;
    }
    if (startsButtons) {
        askForButtonMap();
        // Buttons pressed before the watch began count as down, and their moves as drags.
        pointerRequest = xcb_query_pointer(connection.handle(), connection.root()).sequence;
    }
    pump.flush();
}

std::optional<unsigned> XInputMonitors::pressedMouseButtons() const
{
    if (!hasButtonState)
        return std::nullopt;
    return heldButtons;
}

std::optional<ModifierFlags> XInputMonitors::heldModifierFlags() const
{
    // Keys that wait for the server's maps, or for its word on which were down when the watch
    // began, are not told yet: nobody knows.
    if (!(selectedRawEvents & XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS) || !hasMaps() || !waitingInput.empty() || !modifierKeys)
        return std::nullopt;
    ModifierFlags flags = 0;
    for (std::size_t key = 0; key < heldModifierKeys.size(); ++key)
        if (heldModifierKeys.test(key))
            flags |= (*modifierKeys)[key];
    return flags;
}

void XInputMonitors::askForButtonMap()
{
    if (buttonMapRequest)
        xcb_discard_reply(connection.handle(), *buttonMapRequest);
    buttonMapRequest = xcb_get_pointer_mapping(connection.handle()).sequence;
    pump.flush();
}

void XInputMonitors::askForModifierMap()
{
    if (modifierMapRequest)
        xcb_discard_reply(connection.handle(), *modifierMapRequest);
    modifierMapRequest = xcb_get_modifier_mapping(connection.handle()).sequence;
    pump.flush();
}

void XInputMonitors::collect()
{
    xcb_connection_t* handle = connection.handle();
    // Replies come in the order asked; each is taken once it is there.
    const auto take = [handle](std::optional<unsigned int>& request, auto&& apply) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!request || !xcb_poll_for_reply(handle, *request, &reply, &error))
            return;
        request.reset();
        std::free(error);
        apply(reply);
    };
    const bool hadMaps = hasMaps();
    take(buttonMapRequest, [this](void* reply) {
        const XcbPointer<xcb_get_pointer_mapping_reply_t> mapping(static_cast<xcb_get_pointer_mapping_reply_t*>(reply));
        buttonMap.clear();
        if (mapping) {
            const std::uint8_t* map = xcb_get_pointer_mapping_map(mapping.get());
            buttonMap.assign(map, map + xcb_get_pointer_mapping_map_length(mapping.get()));
        }
    });
    take(modifierMapRequest, [this](void* reply) {
        const XcbPointer<xcb_get_modifier_mapping_reply_t> mapping(static_cast<xcb_get_modifier_mapping_reply_t*>(reply));
        applyModifierMap(mapping.get());
    });
    take(keymapRequest, [this](void* reply) {
        const XcbPointer<xcb_query_keymap_reply_t> keymap(static_cast<xcb_query_keymap_reply_t*>(reply));
        for (std::size_t key = 0; keymap && key < heldModifierKeys.size(); ++key)
            if ((keymap->keys[key / 8] >> (key % 8)) & 1u && modifierOfKey(xcb_keycode_t(key)))
                heldModifierKeys.set(key);
    });
    take(pointerRequest, [this](void* reply) {
        const XcbPointer<xcb_query_pointer_reply_t> pointer(static_cast<xcb_query_pointer_reply_t*>(reply));
        const bool isStale = std::exchange(isPointerAnswerStale, false);
        if (pointer && !isStale) {
            heldButtons = (pointer->mask & XCB_BUTTON_MASK_1) ? leftButton : 0u;
            heldButtons |= (pointer->mask & XCB_BUTTON_MASK_3) ? rightButton : 0u;
            heldButtons |= (pointer->mask & XCB_BUTTON_MASK_2) ? middleButton : 0u;
            hasButtonState = true;
        }
    });
    if (!hadMaps && hasMaps()) {
        for (const auto& raw : std::exchange(waitingInput, {}))
            handleRaw(raw);
    }
    while (!placeQueries.empty()) {
        std::optional<unsigned int> query = placeQueries.front();
        std::optional<Pointer> pointer;
        take(query, [&](void* reply) {
            const XcbPointer<xcb_query_pointer_reply_t> answer(static_cast<xcb_query_pointer_reply_t*>(reply));
            if (answer)
                pointer = Pointer {toApplication(QPointF(answer->root_x, answer->root_y)), flagsOfState(answer->mask)};
        });
        if (query)
            break;
        const unsigned int answered = placeQueries.front();
        placeQueries.pop_front();
        placeAnswered(answered, pointer);
    }
}

void XInputMonitors::applyModifierMap(const xcb_get_modifier_mapping_reply_t* mapping)
{
    auto& keys = modifierKeys.emplace();
    keys.fill(0);
    if (!mapping)
        return;
    // Rows in the order of the state's bits: Shift, Lock, Control, Mod1 ... Mod5.
    const ModifierFlags rows[8] = {ModifierFlag::shift, 0, ModifierFlag::command, ModifierFlag::option, 0, 0, ModifierFlag::control, 0};
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping);
    const int perRow = mapping->keycodes_per_modifier;
    const int length = xcb_get_modifier_mapping_keycodes_length(mapping);
    for (int index = 0; index < length && index < 8 * perRow; ++index)
        if (codes[index] != 0)
            keys[codes[index]] |= rows[index / perRow];
}

void XInputMonitors::placeAnswered(unsigned int query, const std::optional<Pointer>& pointer)
{
    if (pointer) {
        lastPointer = pointer;
        lastAnsweredQuery = query;
    }
    while (!waiting.empty() && (!waiting.front().query || *waiting.front().query == query)) {
        const Waiting event = waiting.front();
        waiting.pop_front();
        // Without an answer the events it was to place are lost; a key placed after them keeps
        // the last place known.
        if (event.query && !pointer)
            continue;
        if (!lastPointer)
            continue;
        deliver(event.type, lastPointer->location, event.modifierFlags.value_or(lastPointer->modifierFlags), event.time);
    }
}

PointF XInputMonitors::applicationPointOnQtScreens(const QPointF& rootPixel)
{
    QPointF global = rootPixel;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRectF geometry(screen->geometry());
        const double ratio = screen->devicePixelRatio();
        const QRectF pixels(geometry.topLeft(), geometry.size() * ratio);
        if (ratio > 0 && pixels.contains(rootPixel)) {
            global = geometry.topLeft() + (rootPixel - geometry.topLeft()) / ratio;
            break;
        }
    }
    return ScreenCoordinates::ofPrimaryScreen().fromQt(global);
}

void XInputMonitors::handle(const xcb_generic_event_t& event)
{
    const auto type = event.response_type & 0x7F;
    if (type == XCB_MAPPING_NOTIFY) {
        // Raw events after this one follow the new map, those before it the old.
        if (reinterpret_cast<const xcb_mapping_notify_event_t&>(event).request == XCB_MAPPING_POINTER) {
            if (selectedRawEvents & XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS)
                askForButtonMap();
        } else {
            modifierKeys.reset();
            if (watchesKeys())
                askForModifierMap();
        }
        return;
    }
    if (type != XCB_GE_GENERIC)
        return;
    const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
    if (generic.extension != opcode)
        return;
    // Every raw event shares the key event's layout up to its flags.
    const auto& raw = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(event);
    if (generic.event_type == XCB_INPUT_RAW_BUTTON_PRESS || generic.event_type == XCB_INPUT_RAW_BUTTON_RELEASE) {
        // The pointer's state was asked for before this event was made: the answer would be older.
        if (pointerRequest && std::uint16_t(raw.sequence - std::uint16_t(*pointerRequest)) < 0x8000 && !isPointerAnswerStale) {
            isPointerAnswerStale = true;
            hasButtonState = true;
        }
    }
    // A map asked for may have come in with this event.
    collect();
    const RawInput input {generic.event_type, raw.detail, bool(raw.flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT), raw.time, raw.sequence};
    if (!hasMaps()) {
        // Moves that wait are folded too.
        if (input.eventType == XCB_INPUT_RAW_MOTION && !waitingInput.empty() && waitingInput.back().eventType == XCB_INPUT_RAW_MOTION)
            waitingInput.back() = input;
        else if (input.eventType != XCB_INPUT_RAW_MOTION || (mask & motionKinds))
            waitingInput.push_back(input);
        return;
    }
    handleRaw(input);
}

void XInputMonitors::handleRaw(const RawInput& raw)
{
    switch (raw.eventType) {
    case XCB_INPUT_RAW_MOTION:
        if (!(mask & motionKinds))
            return;
        pendingMotionTime = raw.time;
        pendingMotionSequence = raw.sequence;
        if (isMotionPending)
            return;
        isMotionPending = true;
        QMetaObject::invokeMethod(turnEnd.get(), [this] { queuePendingMotion(); }, Qt::QueuedConnection);
        return;
    case XCB_INPUT_RAW_BUTTON_PRESS:
    case XCB_INPUT_RAW_BUTTON_RELEASE:
        onButton(raw.detail, raw.eventType == XCB_INPUT_RAW_BUTTON_PRESS, raw.time, raw.sequence);
        return;
    case XCB_INPUT_RAW_KEY_PRESS:
    case XCB_INPUT_RAW_KEY_RELEASE:
        onKey(xcb_keycode_t(raw.detail), raw.eventType == XCB_INPUT_RAW_KEY_PRESS, raw.isRepeat, raw.time, raw.sequence);
        return;
    default:
        return;
    }
}

void XInputMonitors::onButton(std::uint32_t button, bool isDown, xcb_timestamp_t time, std::uint16_t sequence)
{
    // A button the map leaves out is itself; one mapped to 0 is switched off.
    if (button >= 1 && button <= buttonMap.size())
        button = buttonMap[button - 1];
    const unsigned bit = buttonBit(button);
    if (!bit)
        return;
    // Nobody hears of the middle button, nor of any while no monitor wants buttons or moves.
    if (bit == middleButton || !(mask & (buttonKinds | motionKinds))) {
        heldButtons = isDown ? (heldButtons | bit) : (heldButtons & ~bit);
        return;
    }
    queuePendingMotion();
    heldButtons = isDown ? (heldButtons | bit) : (heldButtons & ~bit);
    const auto type = bit == leftButton ? (isDown ? T::leftMouseDown : T::leftMouseUp) : (isDown ? T::rightMouseDown : T::rightMouseUp);
    queue(type, time, sequence);
}

void XInputMonitors::onKey(xcb_keycode_t key, bool isDown, bool isRepeat, xcb_timestamp_t time, std::uint16_t sequence)
{
    if (!modifierOfKey(key))
        return;
    // A key already down is only repeating; one released that was never seen down changes nothing.
    if (isRepeat || heldModifierKeys.test(key) == isDown)
        return;
    queuePendingMotion();
    heldModifierKeys.set(key, isDown);
    if (!(mask & eventMaskOf(T::flagsChanged)) || !onEvent)
        return;
    // A key changes nothing of the place: the last answer, or the one the events before it wait for.
    if (waiting.empty() && lastPointer) {
        deliver(T::flagsChanged, lastPointer->location, flagsOfHeldKeys(), time);
        return;
    }
    if (!waiting.empty()) {
        waiting.push_back({T::flagsChanged, time, flagsOfHeldKeys(), std::nullopt});
        return;
    }
    queue(T::flagsChanged, time, sequence);
}

void XInputMonitors::queuePendingMotion()
{
    if (!isMotionPending)
        return;
    isMotionPending = false;
    const auto type = (heldButtons & leftButton) ? T::leftMouseDragged : (heldButtons & rightButton) ? T::rightMouseDragged : T::mouseMoved;
    queue(type, pendingMotionTime, pendingMotionSequence);
}

void XInputMonitors::queue(InputEventType type, xcb_timestamp_t time, std::uint16_t sequence)
{
    if (!(mask & eventMaskOf(type)) || !onEvent)
        return;
    // A question already out places the event when the server made the event before taking the
    // question in; otherwise the answer would tell of a time before the event.
    const auto madeBefore = [sequence](unsigned int query) { return std::uint16_t(sequence - std::uint16_t(query)) >= 0x8000; };
    // An event read after the answer to a question the server took in later is placed by it too.
    const std::optional<ModifierFlags> heldFlags = watchesKeys() ? std::optional(flagsOfHeldKeys()) : std::nullopt;
    if (placeQueries.empty() && lastPointer && lastAnsweredQuery && madeBefore(*lastAnsweredQuery)) {
        deliver(type, lastPointer->location, heldFlags.value_or(lastPointer->modifierFlags), time);
        return;
    }
    const bool isAnsweredAfter = !placeQueries.empty() && madeBefore(placeQueries.back());
    if (!isAnsweredAfter) {
        placeQueries.push_back(xcb_query_pointer(connection.handle(), connection.root()).sequence);
        pump.flush();
    }
    // The server's state is read after the event, and after any that followed it in the same
    // burst; the keys, where they are watched, tell the flags as they were at the event.
    waiting.push_back({type, time, heldFlags, placeQueries.back()});
}

void XInputMonitors::deliver(InputEventType type, const PointF& location, ModifierFlags modifierFlags, xcb_timestamp_t time)
{
    if (!(mask & eventMaskOf(type)) || !onEvent)
        return;
    // The handler may select anew and replace itself.
    const auto handler = onEvent;
    handler(InputEvent {type, location, modifierFlags}, time);
}

bool XInputMonitors::watchesKeys() const
{
    return selectedRawEvents & XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS;
}

ModifierFlags XInputMonitors::flagsOfHeldKeys() const
{
    ModifierFlags flags = 0;
    for (std::size_t key = 0; key < heldModifierKeys.size(); ++key)
        if (heldModifierKeys.test(key))
            flags |= modifierOfKey(xcb_keycode_t(key));
    return flags;
}

ModifierFlags XInputMonitors::modifierOfKey(xcb_keycode_t key) const
{
    return modifierKeys ? (*modifierKeys)[key] : 0;
}

} // namespace lumenfly
