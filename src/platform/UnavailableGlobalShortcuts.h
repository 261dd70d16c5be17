#pragma once

#include "platform/GlobalShortcuts.h"
#include "platform/ShortcutRecordings.h"
#include "platform/UnavailableNotice.h"

namespace lumenfly {

// Global shortcuts on a system that cannot grab keys yet: the recordings are kept, so the user's
// choice survives, but no key-down is ever delivered.
class UnavailableGlobalShortcuts final : public GlobalShortcuts {
public:
    explicit UnavailableGlobalShortcuts(UserDefaults& defaults) : recordings(defaults) {}

    Subscription onKeyDown(const ShortcutName& name, std::function<void()> handler) override;
    std::optional<KeyShortcut> shortcut(const ShortcutName& name) const override { return recordings.shortcut(name); }
    void setShortcut(const ShortcutName& name, std::optional<KeyShortcut> shortcut) override
    {
        recordings.setShortcut(name, shortcut);
    }
    std::optional<QString> refusal(const ShortcutName& name) const override;
    void setSuspended(bool) override {}

private:
    ShortcutRecordings recordings;
    UnavailableNotice notice {QStringLiteral("Global shortcuts")};
};

} // namespace lumenfly
