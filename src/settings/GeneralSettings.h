#pragma once

#include "model/HotCorner.h"
#include "model/Preferences.h"
#include "platform/Screens.h"
#include "settings/SettingsContext.h"

#include <QString>

#include <functional>
#include <vector>

namespace lumenfly {

// The general pane's rules: how the panel is summoned and where it opens, launch at login and
// the import of the older version. Every edit stores its field, then saves and tells the running
// application, even when the value did not change. Main thread only.
class GeneralSettings {
public:
    using AlertPresenter = std::function<void(const QString& title, const QString& message)>;

    GeneralSettings(SettingsContext& context, SettingsCallbacks callbacks);

    Preferences& prefs() const;

    void setActivateOnModifierRelease(bool isOn);
    // Saved first, then the hot corner watcher moves to the new corner.
    void setHotCorner(HotCorner corner);
    void setTypeToSearch(bool isOn);

    // The mode the picker shows: seeded from the preferences when the pane is made, and written
    // back only when the picker really changes it.
    Preferences::MonitorMode monitorMode() const { return shownMonitorMode; }
    void setMonitorMode(Preferences::MonitorMode mode);
    // Whether the screen picker is offered.
    bool isChoosingScreen() const { return shownMonitorMode == Preferences::MonitorMode::specific; }
    // The connected screens as they are now, main screen first. A screen is chosen by its
    // localized name (on Linux the connector's name), which is what the preference holds.
    std::vector<Screen> screenChoices() const;
    void setSpecificScreen(const QString& name);

    // Asks the login item for the wanted state and keeps the state it ends up in.
    void setLaunchAtLogin(bool wanted);

    // Imports the older version's state into a new tab and shows how that went.
    void importOlderVersion();
    // Shows an informational alert with one OK button; the pane's view sets it.
    AlertPresenter showAlert;

private:
    void changed();

    SettingsContext& context;
    SettingsCallbacks callbacks;
    Preferences::MonitorMode shownMonitorMode;
};

} // namespace lumenfly
