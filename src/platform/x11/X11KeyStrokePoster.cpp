#include "platform/x11/X11KeyStrokePoster.h"

#include "platform/DesktopApplications.h"
#include "platform/x11/X11Applications.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/XDesktopPicture.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XWindows.h"
#include "platform/x11/XcbPointer.h"
#include "runtime/SanitizerHandOver.h"

#include <QObject>

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace lumenfly {

namespace {

// The platform's virtual key codes are positions on an ANSI keyboard; the keysym is what that
// key types on a US layout, which the user's layout maps back to one of its keys.
constexpr std::pair<std::uint16_t, xcb_keysym_t> virtualKeys[] = {
    {0, XK_a}, {1, XK_s}, {2, XK_d}, {3, XK_f}, {4, XK_h}, {5, XK_g}, {6, XK_z}, {7, XK_x}, {8, XK_c}, {9, XK_v},
    {11, XK_b}, {12, XK_q}, {13, XK_w}, {14, XK_e}, {15, XK_r}, {16, XK_y}, {17, XK_t}, {31, XK_o}, {32, XK_u},
    {34, XK_i}, {35, XK_p}, {37, XK_l}, {38, XK_j}, {40, XK_k}, {45, XK_n}, {46, XK_m},
    {18, XK_1}, {19, XK_2}, {20, XK_3}, {21, XK_4}, {22, XK_6}, {23, XK_5}, {25, XK_9}, {26, XK_7}, {28, XK_8},
    {29, XK_0},
    {24, XK_equal}, {27, XK_minus}, {30, XK_bracketright}, {33, XK_bracketleft}, {39, XK_apostrophe},
    {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma}, {44, XK_slash}, {47, XK_period}, {50, XK_grave},
    {36, XK_Return}, {48, XK_Tab}, {49, XK_space}, {51, XK_BackSpace}, {53, XK_Escape}, {117, XK_Delete},
    {115, XK_Home}, {119, XK_End}, {116, XK_Page_Up}, {121, XK_Page_Down},
    {123, XK_Left}, {124, XK_Right}, {125, XK_Down}, {126, XK_Up}, {114, XK_Insert},
};

// Terminals known by their windows' WM_CLASS, for those without a desktop entry of their own.
const QStringList terminalClasses {QStringLiteral("xterm"), QStringLiteral("uxterm"), QStringLiteral("urxvt"),
    QStringLiteral("gnome-terminal"), QStringLiteral("konsole"), QStringLiteral("xfce4-terminal"), QStringLiteral("kitty"),
    QStringLiteral("alacritty"), QStringLiteral("foot"), QStringLiteral("tilix"), QStringLiteral("terminator"), QStringLiteral("st")};

std::optional<xcb_keysym_t> keysymOf(std::uint16_t virtualKey)
{
    const auto found = std::ranges::find(virtualKeys, virtualKey, &std::pair<std::uint16_t, xcb_keysym_t>::first);
    if (found == std::ranges::end(virtualKeys))
        return std::nullopt;
    return found->second;
}

// The key pressed for a modifier the stroke wants and nobody holds.
constexpr std::array<std::pair<ModifierFlags, xcb_keysym_t>, 4> modifierKeys {{
    {ModifierFlag::shift, XK_Shift_L},
    {ModifierFlag::command, XK_Control_L},
    {ModifierFlag::option, XK_Alt_L},
    {ModifierFlag::control, XK_Super_L},
}};

// The flag a held key stands for; 0 for any other key.
ModifierFlags flagOf(xcb_keysym_t keysym)
{
    switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R:
        return ModifierFlag::shift;
    case XK_Control_L:
    case XK_Control_R:
        return ModifierFlag::command;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return ModifierFlag::option;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
        return ModifierFlag::control;
    default:
        return 0;
    }
}

struct KeySymbolsFree {
    void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
};

std::optional<xcb_keycode_t> keycodeOf(xcb_key_symbols_t* symbols, xcb_keysym_t keysym)
{
    const XcbPointer<xcb_keycode_t> keycodes(xcb_key_symbols_get_keycode(symbols, keysym));
    if (!keycodes || keycodes.get()[0] == XCB_NO_SYMBOL)
        return std::nullopt;
    return keycodes.get()[0];
}

// The process of the window keys go to now.
std::optional<std::uint32_t> focusedProcess(const XConnection& connection)
{
    const XWindows windows(connection);
    std::optional<xcb_window_t> focused = windows.activeWindow();
    if (!focused) {
        const XcbPointer<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(connection.handle(), xcb_get_input_focus(connection.handle()), nullptr));
        if (reply && reply->focus != XCB_WINDOW_NONE && reply->focus != XCB_INPUT_FOCUS_POINTER_ROOT && reply->focus != connection.root())
            focused = reply->focus;
    }
    if (!focused)
        return std::nullopt;
    const xcb_window_t window = *focused;
    return windows.processes({&window, 1}).front();
}

std::vector<xcb_keycode_t> pressedKeys(xcb_connection_t* handle)
{
    const XcbPointer<xcb_query_keymap_reply_t> reply(xcb_query_keymap_reply(handle, xcb_query_keymap(handle), nullptr));
    std::vector<xcb_keycode_t> pressed;
    if (!reply)
        return pressed;
    for (unsigned keycode = 8; keycode < 256; ++keycode) {
        if (reply->keys[keycode / 8] & (1u << (keycode % 8)))
            pressed.push_back(xcb_keycode_t(keycode));
    }
    return pressed;
}

struct FakeKey {
    std::uint8_t type = XCB_KEY_PRESS;
    xcb_keycode_t keycode = 0;
};

// Presses and releases, in order, that type the stroke and release exactly what they press, so
// XTest's keyboard, a device of its own, holds afterwards what it held before. The user's
// modifiers stay down: XTest cannot lift a key another keyboard holds, and pressing it again
// after the stroke would leave XTest's keyboard holding it. Nothing when the keyboard lacks a key
// the stroke needs.
std::optional<std::vector<FakeKey>> strokeEvents(xcb_connection_t* handle, xcb_key_symbols_t* symbols, const KeyStroke& stroke)
{
    const auto keysym = keysymOf(stroke.virtualKey);
    const auto keycode = keysym ? keycodeOf(symbols, *keysym) : std::nullopt;
    if (!keycode)
        return std::nullopt;

    ModifierFlags held = 0;
    for (const xcb_keycode_t pressed : pressedKeys(handle))
        held |= flagOf(xcb_key_symbols_get_keysym(symbols, pressed, 0));
    std::vector<xcb_keycode_t> added;
    for (const auto& [flag, modifierKeysym] : modifierKeys) {
        if (!(stroke.modifierFlags & flag) || (held & flag))
            continue;
        const auto modifier = keycodeOf(symbols, modifierKeysym);
        if (!modifier)
            return std::nullopt;
        added.push_back(*modifier);
    }

    std::vector<FakeKey> events;
    for (const xcb_keycode_t key : added)
        events.push_back({XCB_KEY_PRESS, key});
    events.push_back({XCB_KEY_PRESS, *keycode});
    events.push_back({XCB_KEY_RELEASE, *keycode});
    for (auto key = added.rbegin(); key != added.rend(); ++key)
        events.push_back({XCB_KEY_RELEASE, *key});
    return events;
}

// The desktop entries by id, and those of terminals.
struct DesktopEntries {
    std::set<QString> all;
    std::set<QString> terminals;
};

} // namespace

struct X11KeyStrokePoster::Typist {
    struct Job {
        std::int32_t pid;
        KeyStroke stroke;
        OnPosted onPosted;
    };

    Typist(const XConnection& connection, XEventPump* pump) : connection(connection), pump(pump)
    {
        if (pump) {
            mappingEvents = pump->subscribeRaw([this](const xcb_generic_event_t& event) {
                if ((event.response_type & 0x7F) == XCB_MAPPING_NOTIFY
                    && reinterpret_cast<const xcb_mapping_notify_event_t&>(event).request != XCB_MAPPING_POINTER)
                    isMappingStale.store(true, std::memory_order_release);
            });
        }
        thread = std::thread([this] { run(); });
    }

    ~Typist()
    {
        {
            std::lock_guard lock(mutex);
            isStopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    void add(Job job)
    {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_all();
    }

    std::shared_ptr<const DesktopEntries> entries() const
    {
        std::lock_guard lock(mutex);
        return desktopEntries;
    }

    void run()
    {
        // Read once, here, where the disk may take its time.
        auto read = std::make_shared<DesktopEntries>();
        for (const auto& application : DesktopApplications().all(QString())) {
            read->all.insert(application.id);
            if (application.entry.categories.contains(QStringLiteral("TerminalEmulator")))
                read->terminals.insert(application.id);
        }
        std::unique_ptr<xcb_key_symbols_t, KeySymbolsFree> symbols;
        while (true) {
            std::unique_lock lock(mutex);
            if (!desktopEntries)
                desktopEntries = read;
            wake.wait(lock, [this] { return isStopping || !jobs.empty(); });
            if (isStopping)
                return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            // Without a pump nobody hears of a new mapping, so every stroke reads it afresh.
            if (!symbols || !pump || isMappingStale.exchange(false, std::memory_order_acq_rel))
                symbols.reset(xcb_key_symbols_alloc(connection.handle()));
            Result result = type(job.pid, job.stroke, symbols.get());
            // Waiting here may have moved events into xcb's queue, where the main thread's
            // look at the socket does not find them.
            if (pump)
                pump->wake();
            const UnwatchedWrites unwatched;
            QMetaObject::invokeMethod(&receiver, [onPosted = std::move(job.onPosted), result = std::move(result)] { onPosted(result); },
                Qt::QueuedConnection);
        }
    }

    Result type(std::int32_t pid, const KeyStroke& stroke, xcb_key_symbols_t* symbols) const
    {
        xcb_connection_t* handle = connection.handle();
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(handle, &xcb_test_id);
        if (!xtest || !xtest->present)
            return std::unexpected(QStringLiteral("the X server has no XTest extension"));
        const auto focused = focusedProcess(connection);
        if (!focused)
            return std::unexpected(QStringLiteral("no window has the keyboard focus"));
        if (std::int32_t(*focused) != pid)
            return std::unexpected(QStringLiteral("the focused window belongs to process %1").arg(*focused));
        const auto events = symbols ? strokeEvents(handle, symbols, stroke) : std::nullopt;
        if (!events)
            return std::unexpected(QStringLiteral("the keyboard has no key for virtual key %1 or its modifiers").arg(stroke.virtualKey));
        for (const FakeKey& event : *events)
            xcb_test_fake_input(handle, event.type, event.keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        // The round trip makes sure the server has typed it all before the caller hears of it.
        const XcbPointer<xcb_get_input_focus_reply_t> synced(xcb_get_input_focus_reply(handle, xcb_get_input_focus(handle), nullptr));
        if (!synced)
            return std::unexpected(QStringLiteral("the X server went away"));
        return {};
    }

    const XConnection& connection;
    XEventPump* const pump;
    // Completions are posted to it, so none outlives the poster.
    QObject receiver;
    Subscription mappingEvents;
    std::atomic<bool> isMappingStale {true};
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool isStopping = false;
    std::shared_ptr<const DesktopEntries> desktopEntries;
    std::thread thread;
};

X11KeyStrokePoster::X11KeyStrokePoster(const XConnection& connection, XEventPump* pump, const XDesktopPicture* picture,
    const X11Applications* applications)
    : picture(picture)
    , applications(applications)
    , typist(std::make_unique<Typist>(connection, pump))
{
}

X11KeyStrokePoster::~X11KeyStrokePoster() = default;

void X11KeyStrokePoster::post(std::int32_t pid, const KeyStroke& stroke, OnPosted onPosted)
{
    typist->add({pid, stroke, std::move(onPosted)});
}

PasteKeys X11KeyStrokePoster::pasteKeysOf(std::int32_t pid) const
{
    if (!picture || !applications)
        return PasteKeys::clipboard;
    const auto state = picture->state();
    const auto isOwn = [pid](const XWindowFacts* facts) { return facts && facts->pid && std::int32_t(*facts->pid) == pid; };
    // The window the stroke goes to: the active one when it is the process's, else its frontmost.
    const XWindowFacts* window = state->active ? state->find(*state->active) : nullptr;
    if (!isOwn(window)) {
        const auto frontmost = std::ranges::find_if(state->clients, [&](const auto& facts) { return isOwn(facts.get()); });
        window = frontmost == state->clients.end() ? nullptr : frontmost->get();
    }
    if (!window)
        return PasteKeys::clipboard;
    const auto application = applications->runningApplication(pid);
    const auto entries = typist->entries();
    if (application && application->bundleIdentifier && entries && entries->all.contains(*application->bundleIdentifier))
        return entries->terminals.contains(*application->bundleIdentifier) ? PasteKeys::terminal : PasteKeys::clipboard;
    if (!window->wmClass)
        return PasteKeys::clipboard;
    const bool isKnown = terminalClasses.contains(window->wmClass->instanceName, Qt::CaseInsensitive)
        || terminalClasses.contains(window->wmClass->className, Qt::CaseInsensitive);
    return isKnown ? PasteKeys::terminal : PasteKeys::clipboard;
}

} // namespace lumenfly
