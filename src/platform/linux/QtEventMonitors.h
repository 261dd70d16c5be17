#pragma once

#include "platform/EventMonitors.h"
#include "platform/UnavailableNotice.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class QEvent;
class QObject;

namespace lumenfly {

// Input monitors over Qt: the local ones watch this application's windows through an application
// event filter; the global ones hear other applications' input from the window system, where it
// offers that, and leave out what goes to this application's own windows. Make it after the GUI
// application, on the main thread.
class QtEventMonitors final : public EventMonitors {
public:
    // An event that went to any window, with the window system's time of it, which Qt's input
    // events carry too.
    using OnGlobalInput = std::function<void(const InputEvent& event, std::uint64_t timestamp)>;
    // From now on the events of the mask's kinds (none: nothing at all) go to onEvent, on the
    // main thread.
    using SelectGlobalInput = std::function<void(InputEventMask mask, OnGlobalInput onEvent)>;

    // Without selectGlobalInput there are no global monitors. What it selects into must outlive
    // these monitors.
    explicit QtEventMonitors(SelectGlobalInput selectGlobalInput = {});
    ~QtEventMonitors() override;
    QtEventMonitors(const QtEventMonitors&) = delete;
    QtEventMonitors& operator=(const QtEventMonitors&) = delete;

    std::optional<MonitorToken> addGlobalMonitor(InputEventMask mask, std::function<void(const InputEvent&)> handler) override;
    std::optional<MonitorToken> addLocalMonitor(InputEventMask mask,
        std::function<std::optional<InputEvent>(const InputEvent&)> handler) override;
    void removeMonitor(MonitorToken token) override;

    ModifierFlags modifierFlags() const override;
    unsigned pressedMouseButtons() const override;

    // The buttons down as the window system's input events tell, without asking it; without it (or
    // before it knows) Qt's record of the last events is used, which misses a release that went to
    // another window.
    std::function<std::optional<unsigned>()> queryPressedButtons;
    // The modifiers held as the window system's key events tell, without asking it; without it (or
    // before it knows) Qt asks the window system.
    std::function<std::optional<ModifierFlags>()> queryModifierFlags;
    // Whether a point (in the application's coordinates) lies on a visible top-level window of
    // this application. Qt's answer unless replaced.
    std::function<bool(PointF)> isOverOwnWindow;
    // Whether one of this application's windows has the keyboard focus. Qt's answer unless
    // replaced.
    std::function<bool()> hasOwnKeyboardFocus;
    // Whether a pop-up of this application (a menu, a picker) is open: it holds the pointer, so
    // presses anywhere go to it. Qt's answer unless replaced.
    std::function<bool()> hasOwnPopup;

private:
    class Filter;
    using LocalHandler = std::function<std::optional<InputEvent>(const InputEvent&)>;
    using GlobalHandler = std::function<void(const InputEvent&)>;
    struct Monitor {
        MonitorToken token;
        InputEventMask mask;
        std::shared_ptr<LocalHandler> handler;
    };
    struct GlobalMonitor {
        MonitorToken token;
        InputEventMask mask;
        std::shared_ptr<GlobalHandler> handler;
    };

    // True when a monitor dropped the event, so the windows never get it.
    bool filter(QObject* watched, QEvent* event);
    void selectGlobals();
    void deliverGlobal(const InputEvent& event, std::uint64_t timestamp);
    // Whether the event went to this application's windows rather than another's.
    bool isOwn(const InputEvent& event, std::uint64_t timestamp);
    // Whether Qt has already handed this button event to one of this application's windows.
    bool wasDeliveredHere(InputEventType type, std::uint64_t timestamp) const;

    std::vector<Monitor> locals;
    std::vector<GlobalMonitor> globals;
    MonitorToken nextToken = 1;
    SelectGlobalInput selectGlobalInput;
    InputEventMask selectedGlobalMask = 0;
    // The buttons down (bit 0 left, bit 1 right) and whether the press that began holding them
    // went to this application: while any is held, the window it went to gets all the pointer's
    // events, wherever the pointer is.
    unsigned heldButtons = 0;
    bool isPointerHeldByOwnWindow = false;
    // The last button events Qt handed to this application's windows, with their times. The
    // window system's report of an event may be read after Qt has handled it, and a menu chosen
    // by that click has already closed.
    struct Delivered {
        InputEventType type;
        std::uint64_t timestamp;
    };
    std::deque<Delivered> delivered;
    UnavailableNotice globalNotice {QStringLiteral("Global input monitors")};
    std::unique_ptr<Filter> installed;
};

} // namespace lumenfly
