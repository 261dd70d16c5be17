#pragma once

#include "platform/GlobalShortcuts.h"
#include "platform/ShortcutRecordings.h"
#include "platform/UnavailableNotice.h"
#include "runtime/Localization.h"

namespace lumenfly {

// Global shortcuts on a system that cannot grab keys yet: the recordings are kept, so the user's
// choice survives, but no key-down is ever delivered.
class UnavailableGlobalShortcuts final : public GlobalShortcuts {
public:
    // Refusals are told in the localization's language.
    explicit UnavailableGlobalShortcuts(UserDefaults& defaults, Localization localization = Localization())
        : recordings(defaults), localization(std::move(localization))
    {
    }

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
    Localization localization;
    UnavailableNotice notice {QStringLiteral("Global shortcuts")};
};

} // namespace lumenfly
