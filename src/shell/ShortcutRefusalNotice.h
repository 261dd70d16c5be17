#pragma once

#include "platform/GlobalShortcuts.h"
#include "runtime/Localization.h"

#include <functional>
#include <memory>
#include <optional>

namespace lumenfly {

class DesktopNotifications;

// The desktop's global shortcuts, every call passed on, that tell the user when the panel's
// shortcut cannot be held: one desktop notification names it, and its action opens the settings
// where another can be recorded. Asked after whatever may change that (a recording, the end of a
// suspension, check() once the panel's handler listens, and each answer of the system), it tells
// each refused shortcut once: the same one again only after the shortcut was another in between.
// Main thread only; the shortcuts and notifications outlive it.
class ShortcutRefusalNotice final : public GlobalShortcuts {
public:
    ShortcutRefusalNotice(GlobalShortcuts& shortcuts, ShortcutName panelShortcut, DesktopNotifications& notifications,
        Localization localization, std::function<void()> openShortcutSettings);

    Subscription onKeyDown(const ShortcutName& name, std::function<void()> handler) override;
    std::optional<KeyShortcut> shortcut(const ShortcutName& name) const override { return shortcuts.shortcut(name); }
    void setShortcut(const ShortcutName& name, std::optional<KeyShortcut> shortcut) override;
    std::optional<QString> refusal(const ShortcutName& name) const override { return shortcuts.refusal(name); }
    void setSuspended(bool isSuspended) override;
    [[nodiscard]] Subscription onRefusalChange(std::function<void()> handler) override { return shortcuts.onRefusalChange(std::move(handler)); }

    // Tells a refusal of the panel's shortcut not told yet. Nothing while suspended: the grabs are
    // let go then, so no refusal can be read.
    void check();

private:
    GlobalShortcuts& shortcuts;
    const ShortcutName panelShortcut;
    DesktopNotifications& notifications;
    const Localization localization;
    const std::function<void()> openShortcutSettings;
    std::optional<KeyShortcut> told;
    bool suspended = false;
    // A notification's action may come after this object is gone.
    std::shared_ptr<int> lifetime = std::make_shared<int>();
    // Last: the answers come once everything above is in place.
    Subscription answers;
};

} // namespace lumenfly
