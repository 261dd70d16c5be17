#pragma once

#include "model/Preferences.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

// The "preferences" object of the configuration document: every setting optional, each under
// its own name. Enumerations stay text here, so an unknown text falls back to its default only
// when the live preferences are made.
struct PreferencesRecord {
    std::optional<QString> monitorMode;
    std::optional<QString> specificScreenID;
    std::optional<std::int64_t> clipboardLimit;
    std::optional<std::vector<QString>> clipboardEnabledKinds;
    std::optional<std::vector<QString>> clipboardExcludeBundleIDs;
    std::optional<bool> launchAtLogin;
    std::optional<bool> hasCompletedOnboarding;
    std::optional<bool> showPreviews;
    std::optional<bool> pasteOnSelect;
    std::optional<bool> activateOnModifierRelease;
    std::optional<bool> doubleCommandOpensPanel;
    std::optional<bool> typeToSearch;
    std::optional<QString> hotCorner;
    std::optional<double> backgroundDim;
    std::optional<double> overlayFractionX;
    std::optional<double> overlayFractionY;
    std::optional<QUuid> activeTabID;
    std::optional<QString> tabsPlacement;
    std::optional<bool> showTabIcons;
    std::optional<QString> appearance;
    std::optional<QString> panelSize;
    std::optional<QString> panelStyle;
    std::optional<std::vector<QString>> allowedPluginHashes;
    std::optional<std::vector<QString>> userCreatedPluginPaths;

    bool operator==(const PreferencesRecord&) const = default;

    static PreferencesRecord fromPreferences(const Preferences& preferences);
    // `schemaVersion` is the document's: before version 5 a missing "pasteOnSelect" means off.
    static std::unique_ptr<Preferences> toPreferences(std::int64_t schemaVersion, const PreferencesRecord& record);
};

} // namespace lumenfly
