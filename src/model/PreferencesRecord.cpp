/*
 * Converts between the live, observable preferences and the optional fields of the stored record.
 * Saving writes enumerations as text and sets as sorted lists; loading starts from a default
 * Preferences object and replaces what the record supplies. Values that are absent or not
 * understood therefore end at a default instead of failing the load. A new setting has to be added
 * in both directions, or it is lost on the next save and load.
 */
#include "model/PreferencesRecord.h"

#include <algorithm>

namespace lumenfly {
namespace {

// Absent text and unknown text both give the fallback: with `top` as fallback, "left" becomes
// `top`, while "side" becomes `side`.
template <typename Enum>
Enum enumOrDefault(const std::optional<QString>& text, Enum fallback)
{
    return text ? fromRawValue<Enum>(*text).value_or(fallback) : fallback;
}

// A std::set iterates in ascending order, so the list comes out sorted without a sort. An empty
// set becomes an absent field, which loads as an empty set again.
std::optional<std::vector<QString>> sortedUnlessEmpty(const std::set<QString>& texts)
{
    if (texts.empty())
        return std::nullopt;
    return std::vector<QString>(texts.begin(), texts.end());
}

// An absent value leaves the target at the default its declaration in Preferences gives it, so
// those defaults are not repeated here.
template <typename Value>
void assignIfPresent(Observable<Value>& target, const std::optional<Value>& value)
{
    if (value)
        target = *value;
}

} // namespace

PreferencesRecord PreferencesRecord::fromPreferences(const Preferences& preferences)
{
    PreferencesRecord record;
    record.monitorMode = rawValue(preferences.monitorMode.get());
    record.specificScreenID = preferences.specificScreenID.get();
    record.clipboardLimit = preferences.clipboardLimit.get();
    std::vector<QString> kinds;
    for (const ClipboardEntryKind kind : preferences.clipboardEnabledKinds.get())
        kinds.push_back(rawValue(kind));
    // The set is ordered by enumeration value; sorting the texts makes the stored order
    // independent of how the enumeration is declared.
    std::sort(kinds.begin(), kinds.end());
    record.clipboardEnabledKinds = std::move(kinds);
    // Stored even when empty: an absent list would load as the default exclusions and bring back
    // entries the user removed.
    record.clipboardExcludeBundleIDs = preferences.clipboardExcludeBundleIDs.get();
    record.launchAtLogin = preferences.launchAtLogin.get();
    record.hasCompletedOnboarding = preferences.hasCompletedOnboarding.get();
    record.showPreviews = preferences.showPreviews.get();
    record.pasteOnSelect = preferences.pasteOnSelect.get();
    record.activateOnModifierRelease = preferences.activateOnModifierRelease.get();
    record.doubleCommandOpensPanel = preferences.doubleCommandOpensPanel.get();
    record.typeToSearch = preferences.typeToSearch.get();
    record.hotCorner = rawValue(preferences.hotCorner.get());
    record.backgroundDim = preferences.backgroundDim.get();
    record.overlayFractionX = preferences.overlayFractionX.get();
    record.overlayFractionY = preferences.overlayFractionY.get();
    record.activeTabID = preferences.activeTabID.get();
    record.tabsPlacement = rawValue(preferences.tabsPlacement.get());
    record.showTabIcons = preferences.showTabIcons.get();
    record.appearance = rawValue(preferences.appearance.get());
    record.panelSize = rawValue(preferences.panelSize.get());
    record.panelStyle = rawValue(preferences.panelStyle.get());
    record.allowedPluginHashes = sortedUnlessEmpty(preferences.allowedPluginHashes.get());
    record.userCreatedPluginPaths = sortedUnlessEmpty(preferences.userCreatedPluginPaths.get());
    return record;
}

// Creates a Preferences object, so it must run on the main thread.
std::unique_ptr<Preferences> PreferencesRecord::toPreferences(std::int64_t schemaVersion, const PreferencesRecord& record)
{
    auto preferences = std::make_unique<Preferences>();
    preferences->monitorMode = enumOrDefault(record.monitorMode, Preferences::MonitorMode::activeScreen);
    // Assigned even when absent, because here absence is itself a value: no screen has been
    // chosen.
    preferences->specificScreenID = record.specificScreenID;
    assignIfPresent(preferences->clipboardLimit, record.clipboardLimit);
    // An absent list keeps the default of all four kinds, but a present one replaces it, even when
    // empty. Unknown names are dropped, so a list holding nothing else enables no kind at all.
    if (record.clipboardEnabledKinds) {
        std::set<ClipboardEntryKind> kinds;
        for (const QString& text : *record.clipboardEnabledKinds) {
            if (const auto kind = fromRawValue<ClipboardEntryKind>(text))
                kinds.insert(*kind);
        }
        preferences->clipboardEnabledKinds = std::move(kinds);
    }
    assignIfPresent(preferences->clipboardExcludeBundleIDs, record.clipboardExcludeBundleIDs);
    assignIfPresent(preferences->launchAtLogin, record.launchAtLogin);
    assignIfPresent(preferences->hasCompletedOnboarding, record.hasCompletedOnboarding);
    assignIfPresent(preferences->showPreviews, record.showPreviews);
    // Versions before 5 had no such setting and did not paste.
    preferences->pasteOnSelect = record.pasteOnSelect.value_or(schemaVersion >= 5);
    assignIfPresent(preferences->activateOnModifierRelease, record.activateOnModifierRelease);
    assignIfPresent(preferences->doubleCommandOpensPanel, record.doubleCommandOpensPanel);
    assignIfPresent(preferences->typeToSearch, record.typeToSearch);
    preferences->hotCorner = enumOrDefault(record.hotCorner, HotCorner::off);
    // Limits a stored opacity to the range from 0 to 0.8: -0.2 becomes 0.0, 0.5 stays, and 1.0
    // becomes 0.8. Saving applies no such limit.
    if (record.backgroundDim)
        preferences->backgroundDim = *record.backgroundDim <= 0 ? 0.0 : std::min(*record.backgroundDim, 0.8);
    preferences->overlayFractionX = record.overlayFractionX;
    preferences->overlayFractionY = record.overlayFractionY;
    preferences->activeTabID = record.activeTabID;
    preferences->tabsPlacement = enumOrDefault(record.tabsPlacement, Preferences::TabsPlacement::top);
    assignIfPresent(preferences->showTabIcons, record.showTabIcons);
    // Appearance has its own text conversion, so it does not go through enumOrDefault; absent and
    // unknown text still both end at `automatic`.
    if (record.appearance)
        preferences->appearance = appearanceFromRawValue(*record.appearance).value_or(Appearance::automatic);
    preferences->panelSize = enumOrDefault(record.panelSize, Preferences::PanelSize::medium);
    preferences->panelStyle = enumOrDefault(record.panelStyle, Preferences::PanelStyle::solid);
    // Going through a set removes duplicates and makes the order in the file irrelevant.
    if (record.allowedPluginHashes)
        preferences->allowedPluginHashes = std::set<QString>(record.allowedPluginHashes->begin(), record.allowedPluginHashes->end());
    if (record.userCreatedPluginPaths)
        preferences->userCreatedPluginPaths = std::set<QString>(record.userCreatedPluginPaths->begin(), record.userCreatedPluginPaths->end());
    return preferences;
}

} // namespace lumenfly
