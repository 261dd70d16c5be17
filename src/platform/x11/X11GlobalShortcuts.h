#pragma once

#include "platform/GlobalShortcuts.h"
#include "platform/ShortcutRecordings.h"
#include "runtime/Localization.h"

#include <QPointF>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumenfly {

class XConnection;
class XEventPump;

// Global shortcuts as passive key grabs on the root window, over the X11 desktop's connection and
// the pump that reads its events. A shortcut is grabbed while a handler listens for a name that
// has it, with NumLock and CapsLock in any state, on every key that types it. Nothing waits for
// the server: the keyboard's mapping, and with it every grab, comes in with the pump's reads, a
// grab's refusal too, and the refusal subscribers hear of it then. Main thread only; keep it shorter than the connection and
// the pump.
class X11GlobalShortcuts final : public GlobalShortcuts {
public:
    // Refusals are told in the localization's language.
    X11GlobalShortcuts(const XConnection& connection, XEventPump& pump, UserDefaults& defaults, Localization localization = Localization());
    ~X11GlobalShortcuts() override;
    X11GlobalShortcuts(const X11GlobalShortcuts&) = delete;
    X11GlobalShortcuts& operator=(const X11GlobalShortcuts&) = delete;

    Subscription onKeyDown(const ShortcutName& name, std::function<void()> handler) override;
    std::optional<KeyShortcut> shortcut(const ShortcutName& name) const override { return recordings.shortcut(name); }
    void setShortcut(const ShortcutName& name, std::optional<KeyShortcut> shortcut) override;
    std::optional<QString> refusal(const ShortcutName& name) const override;
    // Lets every grab go while suspended, and grabs again after.
    void setSuspended(bool isSuspended) override;
    [[nodiscard]] Subscription onRefusalChange(std::function<void()> handler) override { return refusalChanges.add(std::move(handler)); }

    // Whether the server has answered every grab sent so far, and the keyboard's mapping.
    bool isAnswered() const;
    // Where the pointer was, in the root's pixels, at the press whose handlers run now, as the
    // press tells it; nothing outside them.
    std::optional<QPointF> pointerAtPress() const { return pressPointer; }

private:
    struct KeySymbolsFree {
        void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
    };
    struct Handler {
        std::uint64_t id;
        ShortcutName name;
        std::shared_ptr<std::function<void()>> run;
    };
    // A key and the modifiers that must be down with it, locks aside.
    using Key = std::pair<xcb_keycode_t, std::uint16_t>;
    // One shortcut's grabs, shared by every handler whose name has it now. A refused shortcut
    // holds no grab at all.
    struct Grab {
        KeyShortcut shortcut;
        std::vector<Key> keys;
        // The NumLock and CapsLock states each key was grabbed with.
        std::vector<std::uint16_t> lockStates;
        // The localization key of the refusal's sentence, which names the shortcut.
        std::optional<QString> refusal;
        // The grab requests whose answers are still to come, in the order sent, the last one a
        // request with a reply, whose arrival means every answer before it is in.
        std::vector<unsigned int> unanswered;
        std::optional<std::uint8_t> errorCode;
    };

    void unsubscribe(std::uint64_t id);
    // Grabs what the live handlers' shortcuts need that is not grabbed yet; lets the rest go.
    void updateGrabs();
    Grab grab(const KeyShortcut& shortcut);
    Grab refuse(Grab grab, const QString& reason, const QString& sentence);
    // Takes what the server has answered of each grab; a refused one lets go of the rest.
    void collect();
    void release(const Grab& grab);
    // Releases the grab and drops the answers it still waits for.
    void drop(const Grab& grab);
    // Asks for the modifier mapping, after the key symbols' request for the keyboard's.
    void askForKeymap();
    // Takes both mappings once they are in, and grabs anew with them.
    void collectKeymap();
    void handle(const xcb_generic_event_t& event);

    const XConnection& connection;
    ShortcutRecordings recordings;
    Localization localization;
    std::unique_ptr<xcb_key_symbols_t, KeySymbolsFree> keySymbols;
    std::uint16_t numLockMask = 0;
    std::optional<unsigned int> keymapRequest;
    bool isKeymapKnown = false;
    // The mapping changed again while its request was on its way.
    bool isKeymapStale = false;
    std::uint64_t nextId = 1;
    std::vector<Handler> handlers;
    std::vector<Grab> grabs;
    // The refusals the log has, each a shortcut with its reason: a change of the keyboard retries
    // every grab, and the same refusal again is no news. Forgotten once the shortcut is held.
    std::vector<std::pair<KeyShortcut, QString>> loggedRefusals;
    bool suspended = false;
    std::optional<QPointF> pressPointer;
    // Subscriptions may outlive this object; they end nothing once it is gone.
    std::shared_ptr<bool> lifetime = std::make_shared<bool>(true);
    Subscription rawEvents;
    Subscription reads;
    SubscriberList<> refusalChanges;
};

} // namespace lumenfly
