#pragma once

#include "runtime/RawValue.h"

namespace lumenfly {

// The kind of content a row shows; each kind is served by one row provider.
enum class TabRowType {
    applications,
    windows,
    clipboard,
    dockItems,
    recentItems,
    recentApplications,
    customItems,
    folder,
    shelf,
    plugins,
    widgets,
    launcher,
};

template <>
inline constexpr auto rawValueTable<TabRowType> = std::to_array<std::pair<TabRowType, const char*>>({
    {TabRowType::applications, "applications"},
    {TabRowType::windows, "windows"},
    {TabRowType::clipboard, "clipboard"},
    {TabRowType::dockItems, "dockItems"},
    {TabRowType::recentItems, "recentItems"},
    {TabRowType::recentApplications, "recentApplications"},
    {TabRowType::customItems, "customItems"},
    {TabRowType::folder, "folder"},
    {TabRowType::shelf, "shelf"},
    {TabRowType::plugins, "plugins"},
    {TabRowType::widgets, "widgets"},
    {TabRowType::launcher, "launcher"},
});

// "tabRow." followed by the raw value: the key of the kind's title in the string tables.
inline QString localizationKey(TabRowType type)
{
    return QStringLiteral("tabRow.") + rawValue(type);
}

} // namespace lumenfly
