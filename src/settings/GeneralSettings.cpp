/*
 * Turns each edit of the general pane into a change of the preferences followed by a save of the
 * store. The monitor mode is also kept in a copy of its own, which decides whether a pick is a
 * change at all. A new hot corner and a successful import are reported through callbacks that may
 * be empty.
 */
#include "settings/GeneralSettings.h"

#include "model/ConfigurationStore.h"
#include "model/ImportOutcome.h"
#include "model/Lumenfly5ImportSource.h"
#include "runtime/Localization.h"

namespace lumenfly {

GeneralSettings::GeneralSettings(SettingsContext& context, SettingsCallbacks callbacks)
    : context(context)
    , callbacks(std::move(callbacks))
    , shownMonitorMode(context.store.preferences().monitorMode.get())
{
}

Preferences& GeneralSettings::prefs() const
{
    return context.store.preferences();
}

void GeneralSettings::changed()
{
    context.store.save();
}

void GeneralSettings::setActivateOnModifierRelease(bool isOn)
{
    prefs().activateOnModifierRelease.set(isOn);
    changed();
}

void GeneralSettings::setHotCorner(HotCorner corner)
{
    prefs().hotCorner.set(corner);
    changed();
    if (callbacks.onHotCornerChanged)
        callbacks.onHotCornerChanged();
}

void GeneralSettings::setTypeToSearch(bool isOn)
{
    prefs().typeToSearch.set(isOn);
    changed();
}

void GeneralSettings::setMonitorMode(Preferences::MonitorMode mode)
{
    // Picking the mode already shown neither writes the preference nor saves.
    if (mode == shownMonitorMode)
        return;
    shownMonitorMode = mode;
    prefs().monitorMode.set(mode);
    changed();
}

std::vector<Screen> GeneralSettings::screenChoices() const
{
    return context.screens.screens();
}

void GeneralSettings::setSpecificScreen(const QString& name)
{
    prefs().specificScreenID.set(name);
    changed();
}

// With no function to ask, the wish is ignored and the stored value is written back. If true is
// wanted but the call returns false, false is stored.
void GeneralSettings::setLaunchAtLogin(bool wanted)
{
    // A refusal leaves the login item as it was; the toggle must show that, not the wish.
    const bool isEnabled = context.setLaunchAtLogin ? context.setLaunchAtLogin(wanted) : prefs().launchAtLogin.get();
    prefs().launchAtLogin.set(isEnabled);
    changed();
}

void GeneralSettings::importOlderVersion()
{
    const auto source = Lumenfly5ImportSource::read(Lumenfly5ImportSource::defaultFileURL(context.paths));
    // A failed read becomes a failed outcome, so both kinds of failure reach the same message
    // below.
    const ImportOutcome outcome = source ? context.store.importTab(*source) : ImportOutcome(std::unexpected(source.error()));
    // Only a successful import changes the configs, but the alert is shown for success and failure
    // alike.
    if (outcome && callbacks.onConfigsChanged)
        callbacks.onConfigsChanged();
    if (showAlert)
        showAlert(context.localization.localizedString(QStringLiteral("settings.general.import.lf5")),
            importOutcomeMessage(outcome, context.localization));
}

} // namespace lumenfly
