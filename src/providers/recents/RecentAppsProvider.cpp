/*
 * Turns each URL handed over by RecentItemsProvider into a tile, with the title and icon read from
 * the application's entry. The base class does the rest: it reads the list, hides removed items
 * and opens the chosen one.
 */
#include "providers/recents/RecentAppsProvider.h"

#include "providers/ApplicationEntry.h"
#include "providers/PathText.h"

namespace lumenfly {

RecentAppsProvider::RecentAppsProvider(URLSource urlSource, WorkspaceClient& workspace, Localization localization, UserDefaults& standardDefaults)
    : RecentAppsProvider(std::move(urlSource), workspace, std::move(localization), RecentHiddenItems(RecentHiddenItems::applicationsKey, standardDefaults))
{
}

RecentAppsProvider::RecentAppsProvider(URLSource urlSource, WorkspaceClient& workspace, Localization localization, RecentHiddenItems hidden)
    : RecentItemsProvider(std::move(urlSource), workspace, std::move(hidden))
    , localization(std::move(localization))
{
}

std::optional<RowItem> RecentAppsProvider::makeItem(const QUrl& url) const
{
    const auto application = ApplicationEntry::read(url, localization.languageCode());
    if (!application)
        return std::nullopt;
    const QString path = url.path();
    RowItem item;
    // The base class finds the URL again by this id, so two URLs with the same path end up as one
    // tile.
    item.id = QStringLiteral("rapp-") + path;
    item.title = application->title();
    item.subtitle = parentFolder(path);
    item.iconImage = application->icon();
    item.removable = true;
    item.userData = url.toString(QUrl::FullyEncoded);
    return item;
}

} // namespace lumenfly
