#pragma once

#include "platform/DesktopApplications.h"
#include "settings/SettingsContext.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lumenfly {

class Preferences;

// The clipboard pane's state and rules: the history's limit, paste on select, the applications
// whose copies are never captured, and clearing the history. Main thread only.
class ClipboardSettings {
public:
    static constexpr std::array<std::int64_t, 4> limitChoices {10, 25, 50, 100};

    // How one excluded identifier shows: by its application when a desktop entry has that id.
    struct ExcludedApp {
        QString bundleID;
        std::optional<QString> name;
        // The desktop entry's file, for its icon.
        std::optional<QString> path;
    };

    // onChanged runs after each preference change; the window passes the configuration's save.
    ClipboardSettings(const SettingsContext& context, std::function<void()> onChanged);

    Preferences& prefs() const;

    // The picker's own value, seeded from the preference once; a stored value outside the choices
    // stays in force until a pick.
    std::int64_t limit() const { return pickedLimit; }
    // The position of limit() among limitChoices; nothing for any other value.
    std::optional<int> limitChoiceIndex() const;
    void chooseLimit(std::int64_t value);

    void setPasteOnSelect(bool isOn);

    // Desktop file ids, as the running applications report their bundleIdentifier.
    void addExcludedApps(const std::vector<QString>& chosenIDs);
    void removeExcludedApp(const QString& bundleID);
    ExcludedApp excludedApp(const QString& bundleID) const;
    // The applications a user may pick: shown entries only, by name in the interface language.
    std::vector<DesktopApplications::Application> choosableApplications() const;

    // Deletes every entry of the history, pinned ones too, and saves the store.
    void clearHistory();

    // Why the history cannot be written to its file, in the interface language; nothing while it can.
    std::optional<QString> storeProblemText() const;

private:
    const SettingsContext context;
    std::function<void()> onChanged;
    std::int64_t pickedLimit;
};

} // namespace lumenfly
