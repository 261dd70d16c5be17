#pragma once

#include "platform/EventMonitors.h"
#include "platform/UnavailableNotice.h"

#include <memory>
#include <vector>

class QEvent;
class QObject;

namespace lumenfly {

// Input monitors over Qt: the local ones watch this application's windows through an application
// event filter; watching other applications' input needs the X11 desktop and is not offered yet.
// Make it after the GUI application, on the main thread.
class QtEventMonitors final : public EventMonitors {
public:
    QtEventMonitors();
    ~QtEventMonitors() override;
    QtEventMonitors(const QtEventMonitors&) = delete;
    QtEventMonitors& operator=(const QtEventMonitors&) = delete;

    std::optional<MonitorToken> addGlobalMonitor(InputEventMask mask, std::function<void(const InputEvent&)> handler) override;
    std::optional<MonitorToken> addLocalMonitor(InputEventMask mask,
        std::function<std::optional<InputEvent>(const InputEvent&)> handler) override;
    void removeMonitor(MonitorToken token) override;

    ModifierFlags modifierFlags() const override;
    unsigned pressedMouseButtons() const override;

    // Asks the window system which buttons are down; without it (or when it does not answer) Qt's
    // record of the last events is used, which misses a release that went to another window.
    std::function<std::optional<unsigned>()> queryPressedButtons;

private:
    class Filter;
    using LocalHandler = std::function<std::optional<InputEvent>(const InputEvent&)>;
    struct Monitor {
        MonitorToken token;
        InputEventMask mask;
        std::shared_ptr<LocalHandler> handler;
    };

    // True when a monitor dropped the event, so the windows never get it.
    bool filter(QObject* watched, QEvent* event);

    std::vector<Monitor> locals;
    MonitorToken nextToken = 1;
    UnavailableNotice globalNotice {QStringLiteral("Global input monitors")};
    std::unique_ptr<Filter> installed;
};

} // namespace lumenfly
