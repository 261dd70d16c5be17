#include "platform/x11/X11GlobalShortcuts.h"

#include "platform/x11/XConnection.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XcbPointer.h"
#include "runtime/AppLog.h"

#include <QtCore/qnamespace.h>

#include <X11/keysym.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <array>
#include <span>

namespace lumenfly {

namespace {

constexpr std::uint16_t modifierBits = 0xFF;

// The keys with names of their own; letters, digits, F-keys and ASCII punctuation follow rules.
constexpr std::array<std::pair<int, xcb_keysym_t>, 20> namedKeys {{
    {Qt::Key_Tab, XK_Tab},
    // Qt's name for Shift+Tab; the Tab key types it at its shifted level.
    {Qt::Key_Backtab, XK_ISO_Left_Tab},
    {Qt::Key_Return, XK_Return},
    {Qt::Key_Enter, XK_KP_Enter},
    {Qt::Key_Escape, XK_Escape},
    {Qt::Key_Backspace, XK_BackSpace},
    {Qt::Key_Delete, XK_Delete},
    {Qt::Key_Insert, XK_Insert},
    {Qt::Key_Home, XK_Home},
    {Qt::Key_End, XK_End},
    {Qt::Key_PageUp, XK_Prior},
    {Qt::Key_PageDown, XK_Next},
    {Qt::Key_Left, XK_Left},
    {Qt::Key_Up, XK_Up},
    {Qt::Key_Right, XK_Right},
    {Qt::Key_Down, XK_Down},
    {Qt::Key_Print, XK_Print},
    {Qt::Key_Pause, XK_Pause},
    {Qt::Key_Menu, XK_Menu},
    {Qt::Key_Help, XK_Help},
}};

std::optional<xcb_keysym_t> keysymFor(int key)
{
    // Qt names a letter key by its capital; the key itself types the small letter.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return xcb_keysym_t(XK_a + (key - Qt::Key_A));
    // Below the letters both use the Latin-1 code: digits, space and punctuation.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
        return xcb_keysym_t(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return xcb_keysym_t(XK_F1 + (key - Qt::Key_F1));
    const auto named = std::ranges::find(namedKeys, key, &std::pair<int, xcb_keysym_t>::first);
    if (named == namedKeys.end())
        return std::nullopt;
    return named->second;
}

std::uint16_t modifierMask(ModifierFlags flags)
{
    std::uint16_t mask = 0;
    if (flags & ModifierFlag::command)
        mask |= XCB_MOD_MASK_CONTROL;
    if (flags & ModifierFlag::option)
        mask |= XCB_MOD_MASK_1;
    if (flags & ModifierFlag::control)
        mask |= XCB_MOD_MASK_4;
    if (flags & ModifierFlag::shift)
        mask |= XCB_MOD_MASK_SHIFT;
    return mask;
}

} // namespace

X11GlobalShortcuts::X11GlobalShortcuts(const XConnection& connection, XEventPump& pump, UserDefaults& defaults, Localization localization)
    : connection(connection)
    , recordings(defaults)
    , localization(std::move(localization))
    , keySymbols(xcb_key_symbols_alloc(connection.handle()))
{
    askForKeymap();
    rawEvents = pump.subscribeRaw([this](const xcb_generic_event_t& event) { handle(event); });
    reads = pump.subscribeRead([this] { collect(); });
}

X11GlobalShortcuts::~X11GlobalShortcuts()
{
    if (keymapRequest)
        xcb_discard_reply(connection.handle(), *keymapRequest);
    for (const auto& held : grabs)
        drop(held);
    xcb_flush(connection.handle());
}

bool X11GlobalShortcuts::isAnswered() const
{
    return !keymapRequest && std::ranges::all_of(grabs, [](const Grab& held) { return held.unanswered.empty(); });
}

Subscription X11GlobalShortcuts::onKeyDown(const ShortcutName& name, std::function<void()> handler)
{
    const auto id = nextId++;
    handlers.push_back({id, name, std::make_shared<std::function<void()>>(std::move(handler))});
    updateGrabs();
    return Subscription([this, alive = std::weak_ptr<bool>(lifetime), id] {
        if (alive.lock())
            unsubscribe(id);
    });
}

void X11GlobalShortcuts::setShortcut(const ShortcutName& name, std::optional<KeyShortcut> shortcut)
{
    recordings.setShortcut(name, shortcut);
    // Recording a refused shortcut again tries it again: the other program may have let it go,
    // after the server answered a grab still on its way, so that one is tried again too.
    if (shortcut)
        std::erase_if(grabs, [&](const Grab& held) {
            if (held.shortcut != *shortcut || (!held.refusal && held.unanswered.empty()))
                return false;
            drop(held);
            return true;
        });
    updateGrabs();
}

std::optional<QString> X11GlobalShortcuts::refusal(const ShortcutName& name) const
{
    const auto current = recordings.shortcut(name);
    if (!current)
        return std::nullopt;
    const auto held = std::ranges::find(grabs, *current, &Grab::shortcut);
    // Told once the server has let go of the rest of the grab, as its listeners are.
    if (held == grabs.end() || !held->refusal || !held->unanswered.empty())
        return std::nullopt;
    return localization.localizedString(*held->refusal, current->text());
}

void X11GlobalShortcuts::unsubscribe(std::uint64_t id)
{
    std::erase_if(handlers, [id](const Handler& entry) { return entry.id == id; });
    updateGrabs();
}

void X11GlobalShortcuts::setSuspended(bool isSuspended)
{
    if (std::exchange(suspended, isSuspended) != isSuspended)
        updateGrabs();
}

void X11GlobalShortcuts::updateGrabs()
{
    std::vector<KeyShortcut> wanted;
    // Suspended, nothing is wanted: every grab goes.
    for (const auto& entry : suspended ? std::span<const Handler> {} : std::span<const Handler>(handlers)) {
        const auto current = recordings.shortcut(entry.name);
        if (current && std::ranges::find(wanted, *current) == wanted.end())
            wanted.push_back(*current);
    }
    std::erase_if(grabs, [&](const Grab& held) {
        if (std::ranges::find(wanted, held.shortcut) != wanted.end())
            return false;
        drop(held);
        return true;
    });
    // Which keys type a shortcut is known once the keyboard's mapping is in.
    for (const auto& shortcut : isKeymapKnown ? wanted : std::vector<KeyShortcut> {})
        if (std::ranges::find(grabs, shortcut, &Grab::shortcut) == grabs.end())
            grabs.push_back(grab(shortcut));
    xcb_flush(connection.handle());
}

X11GlobalShortcuts::Grab X11GlobalShortcuts::grab(const KeyShortcut& shortcut)
{
    Grab result {shortcut, {}, {}, std::nullopt, {}, std::nullopt};
    const auto refuse = [&](const QString& reason, const QString& sentence) { return this->refuse(std::move(result), reason, sentence); };

    const auto keysym = keysymFor(shortcut.key);
    if (!keysym)
        return refuse(QStringLiteral("X11 names no key for it"), QStringLiteral("shortcut.refused.unnamed %@"));
    const auto modifiers = modifierMask(shortcut.modifierFlags);
    if (const XcbPointer<xcb_keycode_t> keycodes(xcb_key_symbols_get_keycode(keySymbols.get(), *keysym)); keycodes) {
        // The core mapping holds the first two levels of group 1 in columns 0 and 1 and of group 2
        // in columns 2 and 3: with layouts such as "ru,us" the Latin letters are only in group 2.
        // Further columns mix group 1's AltGr levels with later groups, so they are left out. The
        // second group counts only when no key types the symbol in the first, so that two symbols
        // one key types in different groups do not grab the same key.
        for (const int group : {0, 1}) {
            for (const auto* code = keycodes.get(); *code != XCB_NO_SYMBOL; ++code) {
                // A symbol on the shifted level is typed with Shift down, so the grab needs it too.
                std::optional<std::uint16_t> needed;
                if (xcb_key_symbols_get_keysym(keySymbols.get(), *code, 2 * group) == *keysym)
                    needed = modifiers;
                else if (xcb_key_symbols_get_keysym(keySymbols.get(), *code, 2 * group + 1) == *keysym)
                    needed = std::uint16_t(modifiers | XCB_MOD_MASK_SHIFT);
                if (needed && std::ranges::find(result.keys, Key {*code, *needed}) == result.keys.end())
                    result.keys.emplace_back(*code, *needed);
            }
            if (!result.keys.empty())
                break;
        }
    }
    if (result.keys.empty())
        return refuse(QStringLiteral("no key on the keyboard types it"), QStringLiteral("shortcut.refused.noKey %@"));

    const std::array<std::uint16_t, 4> lockCombinations {0, XCB_MOD_MASK_LOCK, numLockMask, std::uint16_t(XCB_MOD_MASK_LOCK | numLockMask)};
    for (const auto locks : lockCombinations)
        if (std::ranges::find(result.lockStates, locks) == result.lockStates.end())
            result.lockStates.push_back(locks);
    for (const auto& [code, needed] : result.keys)
        for (const auto locks : result.lockStates)
            result.unanswered.push_back(xcb_grab_key_checked(connection.handle(), 0, connection.root(), needed | locks, code,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC).sequence);
    // Its reply comes after every answer above, so none is left waiting for a later event.
    result.unanswered.push_back(xcb_get_input_focus(connection.handle()).sequence);
    return result;
}

X11GlobalShortcuts::Grab X11GlobalShortcuts::refuse(Grab refused, const QString& reason, const QString& sentence)
{
    if (std::ranges::find(loggedRefusals, std::pair {refused.shortcut, reason}) == loggedRefusals.end()) {
        AppLog::hotkey().error("Could not grab the global shortcut %{public}s: %{public}s", {refused.shortcut.text(), reason});
        loggedRefusals.emplace_back(refused.shortcut, reason);
    }
    refused.keys.clear();
    refused.lockStates.clear();
    refused.unanswered.clear();
    refused.refusal = sentence;
    return refused;
}

void X11GlobalShortcuts::collect()
{
    xcb_connection_t* handle = connection.handle();
    collectKeymap();
    bool hasSettled = false;
    for (Grab& held : grabs) {
        if (held.unanswered.empty())
            continue;
        auto answered = held.unanswered.begin();
        for (; answered != held.unanswered.end(); ++answered) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            // Answers come in the order of their requests: the first one not in means none after it is.
            if (!xcb_poll_for_reply(handle, *answered, &reply, &error))
                break;
            std::free(reply);
            const XcbPointer<xcb_generic_error_t> ownedError(error);
            if (error && !held.errorCode)
                held.errorCode = error->error_code;
        }
        held.unanswered.erase(held.unanswered.begin(), answered);
        if (!held.unanswered.empty())
            continue;
        // A refusal waited for the server to let go of the rest of its grab.
        if (held.refusal || !held.errorCode) {
            hasSettled = true;
            if (!held.refusal)
                std::erase_if(loggedRefusals, [&](const auto& logged) { return logged.first == held.shortcut; });
            continue;
        }
        // Half a grab would work with some lock states and not others.
        release(held);
        if (*held.errorCode == XCB_ACCESS)
            held = refuse(std::move(held), QStringLiteral("another program holds it"), QStringLiteral("shortcut.refused.taken %@"));
        else
            held = refuse(std::move(held), QStringLiteral("the X server answered with error %1").arg(*held.errorCode),
                QStringLiteral("shortcut.refused.server %@"));
        // Answered once the server has let go: until then another client would find the key held.
        held.unanswered.push_back(xcb_get_input_focus(handle).sequence);
    }
    xcb_flush(handle);
    if (hasSettled)
        refusalChanges.notify();
}

void X11GlobalShortcuts::release(const Grab& held)
{
    // Ungrabbing only ever lets go of this connection's own grabs.
    for (const auto& [code, needed] : held.keys)
        for (const auto locks : held.lockStates)
            xcb_ungrab_key(connection.handle(), code, connection.root(), needed | locks);
}

void X11GlobalShortcuts::drop(const Grab& held)
{
    release(held);
    for (const unsigned int sequence : held.unanswered)
        xcb_discard_reply(connection.handle(), sequence);
}

void X11GlobalShortcuts::askForKeymap()
{
    // Its answer comes after the keyboard mapping's, asked for by the key symbols, so once it is
    // in, reading the key symbols waits for nothing.
    keymapRequest = xcb_get_modifier_mapping(connection.handle()).sequence;
    xcb_flush(connection.handle());
}

void X11GlobalShortcuts::collectKeymap()
{
    xcb_connection_t* handle = connection.handle();
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (!keymapRequest || !xcb_poll_for_reply(handle, *keymapRequest, &reply, &error))
        return;
    keymapRequest.reset();
    const XcbPointer<xcb_get_modifier_mapping_reply_t> mapping(static_cast<xcb_get_modifier_mapping_reply_t*>(reply));
    std::free(error);
    const XcbPointer<xcb_keycode_t> numLockKeys(xcb_key_symbols_get_keycode(keySymbols.get(), XK_Num_Lock));
    if (std::exchange(isKeymapStale, false)) {
        // The mapping changed while this answer was on its way. The key symbols have taken theirs
        // just now, so they ask anew.
        xcb_mapping_notify_event_t changed {};
        changed.request = XCB_MAPPING_KEYBOARD;
        xcb_refresh_keyboard_mapping(keySymbols.get(), &changed);
        askForKeymap();
        return;
    }
    numLockMask = 0;
    if (mapping && numLockKeys) {
        const auto* modifierKeys = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int index = 0; index < perModifier; ++index) {
                const auto code = modifierKeys[modifier * perModifier + index];
                for (const auto* numLock = numLockKeys.get(); code != XCB_NO_SYMBOL && *numLock != XCB_NO_SYMBOL; ++numLock)
                    if (*numLock == code)
                        numLockMask = std::uint16_t(1u << modifier);
            }
        }
    }
    isKeymapKnown = true;
    // The keys that type a shortcut, or the bit NumLock sets, may have moved.
    for (const auto& held : grabs)
        drop(held);
    grabs.clear();
    updateGrabs();
    // A shortcut no key types is refused at once, without an answer from the server to wait for.
    if (std::ranges::any_of(grabs, [](const Grab& held) { return held.refusal.has_value(); }))
        refusalChanges.notify();
}

void X11GlobalShortcuts::handle(const xcb_generic_event_t& event)
{
    const auto type = event.response_type & 0x7F;
    if (type == XCB_MAPPING_NOTIFY) {
        auto mapping = reinterpret_cast<const xcb_mapping_notify_event_t&>(event);
        if (mapping.request == XCB_MAPPING_POINTER)
            return;
        // The grabs stay as they are until the new mapping is in.
        if (keymapRequest) {
            isKeymapStale = true;
            return;
        }
        xcb_refresh_keyboard_mapping(keySymbols.get(), &mapping);
        askForKeymap();
        return;
    }
    if (type != XCB_KEY_PRESS)
        return;
    const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
    if (press.event != connection.root())
        return;
    // The passive grab that reported the press holds the whole keyboard until its key goes up.
    // Let go at once, so the rest of the stroke, a modifier released first above all, reaches the
    // focused window as it would without the grab.
    xcb_ungrab_keyboard(connection.handle(), press.time);
    xcb_flush(connection.handle());
    const auto held = std::uint16_t(press.state & modifierBits & ~(XCB_MOD_MASK_LOCK | numLockMask));
    const auto matched = std::ranges::find_if(grabs, [&](const Grab& grab) {
        return std::ranges::find(grab.keys, Key {press.detail, held}) != grab.keys.end();
    });
    if (matched == grabs.end())
        return;
    const auto pressed = matched->shortcut;
    // A handler may end or add subscriptions; one ended meanwhile is not called.
    const auto snapshot = handlers;
    pressPointer = QPointF(press.root_x, press.root_y);
    for (const auto& entry : snapshot) {
        const auto isLive = std::ranges::any_of(handlers, [&](const Handler& live) { return live.id == entry.id; });
        if (isLive && recordings.shortcut(entry.name) == pressed)
            (*entry.run)();
    }
    pressPointer.reset();
}

} // namespace lumenfly
