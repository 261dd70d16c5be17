#pragma once

#include "model/ClipboardEntryKind.h"
#include "model/HotCorner.h"
#include "runtime/Appearance.h"
#include "runtime/Observable.h"
#include "runtime/RawValue.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace lumenfly {

// The user's settings. Each field tells its own observers, and only when it really changes;
// assigning does not save. Main thread only.
class Preferences {
public:
    enum class MonitorMode { activeScreen, primary, specific };
    enum class TabsPlacement { top, side, right, hidden };
    using Appearance = lumenfly::Appearance;
    enum class PanelSize { compact, small, medium, large, fullWidth };
    enum class PanelStyle { solid, floating };

    // side and right draw a vertical tab strip.
    static constexpr bool isVertical(TabsPlacement placement)
    {
        return placement == TabsPlacement::side || placement == TabsPlacement::right;
    }

    static std::vector<QString> defaultClipboardExcludeBundleIDs();

    Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    Observable<MonitorMode> monitorMode {MonitorMode::activeScreen};
    // The localized name of the screen chosen for `specific`.
    Observable<std::optional<QString>> specificScreenID;
    // Kept as the file holds it: whoever uses it treats a negative value as 0.
    Observable<std::int64_t> clipboardLimit {50};
    Observable<std::set<ClipboardEntryKind>> clipboardEnabledKinds {
        {ClipboardEntryKind::text, ClipboardEntryKind::rtf, ClipboardEntryKind::image, ClipboardEntryKind::files}};
    Observable<std::vector<QString>> clipboardExcludeBundleIDs {defaultClipboardExcludeBundleIDs()};
    Observable<bool> launchAtLogin {false};
    Observable<bool> hasCompletedOnboarding {false};
    Observable<bool> showPreviews {false};
    Observable<bool> pasteOnSelect {true};
    Observable<bool> activateOnModifierRelease {false};
    Observable<bool> doubleCommandOpensPanel {false};
    Observable<bool> typeToSearch {false};
    Observable<HotCorner> hotCorner {HotCorner::off};
    // Opacity of the backdrop; 0 or less draws none.
    Observable<double> backgroundDim {0.0};
    // The panel's saved position as fractions of the screen's visible frame; used only in pairs.
    Observable<std::optional<double>> overlayFractionX;
    Observable<std::optional<double>> overlayFractionY;
    // The tab active at the last save.
    Observable<std::optional<QUuid>> activeTabID;
    Observable<TabsPlacement> tabsPlacement {TabsPlacement::top};
    Observable<bool> showTabIcons {false};
    Observable<Appearance> appearance {Appearance::automatic};
    Observable<PanelSize> panelSize {PanelSize::medium};
    Observable<PanelStyle> panelStyle {PanelStyle::solid};
    Observable<std::set<QString>> allowedPluginHashes;
    Observable<std::set<QString>> userCreatedPluginPaths;
};

template <>
inline constexpr auto rawValueTable<Preferences::MonitorMode> = std::to_array<std::pair<Preferences::MonitorMode, const char*>>({
    {Preferences::MonitorMode::activeScreen, "activeScreen"},
    {Preferences::MonitorMode::primary, "primary"},
    {Preferences::MonitorMode::specific, "specific"},
});

template <>
inline constexpr auto rawValueTable<Preferences::TabsPlacement> = std::to_array<std::pair<Preferences::TabsPlacement, const char*>>({
    {Preferences::TabsPlacement::top, "top"},
    {Preferences::TabsPlacement::side, "side"},
    {Preferences::TabsPlacement::right, "right"},
    {Preferences::TabsPlacement::hidden, "hidden"},
});

template <>
inline constexpr auto rawValueTable<Preferences::PanelSize> = std::to_array<std::pair<Preferences::PanelSize, const char*>>({
    {Preferences::PanelSize::compact, "compact"},
    {Preferences::PanelSize::small, "small"},
    {Preferences::PanelSize::medium, "medium"},
    {Preferences::PanelSize::large, "large"},
    {Preferences::PanelSize::fullWidth, "fullWidth"},
});

template <>
inline constexpr auto rawValueTable<Preferences::PanelStyle> = std::to_array<std::pair<Preferences::PanelStyle, const char*>>({
    {Preferences::PanelStyle::solid, "solid"},
    {Preferences::PanelStyle::floating, "floating"},
});

} // namespace lumenfly
