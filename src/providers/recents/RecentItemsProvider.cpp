/*
 * Reads the system list, drops the hidden items and builds the tiles together with a table from
 * tile id to URL. activate and perform go through that table, so an item without a tile in the
 * latest build is ignored.
 */
#include "providers/recents/RecentItemsProvider.h"

#include "runtime/Observation.h"

namespace lumenfly {

RecentItemsProvider::RecentItemsProvider(URLSource urlSource, WorkspaceClient& workspace, RecentHiddenItems hidden)
    : urlSource(std::move(urlSource))
    , workspace(workspace)
    , hiddenItems(std::move(hidden))
{
}

void RecentItemsProvider::refresh()
{
    assertOnMainThread();
    raw = urlSource ? urlSource() : QList<QUrl> {};
    QList<QUrl> visible = hiddenItems.visibleURLs(raw);
    // Checked every few seconds while the panel is shown: an unchanged list costs no file access.
    if (shown == visible)
        return;

    std::vector<RowItem> tiles;
    Lookup urls;
    for (const QUrl& url : visible) {
        auto tile = makeItem(url);
        // A tile id names one tile: an item listed twice shows once.
        if (!tile || urls.contains(tile->id))
            continue;
        urls.insert(tile->id, url);
        tiles.push_back(std::move(*tile));
    }
    shown = std::move(visible);
    // The table is replaced before the tiles, so a new tile's id already leads to its URL when the
    // tiles are set.
    itemURLs = std::move(urls);
    setItems(std::move(tiles));
}

void RecentItemsProvider::activate(const RowItem& item)
{
    assertOnMainThread();
    const Lookup& urls = itemURLs.get();
    const auto found = urls.constFind(item.id);
    if (found != urls.constEnd())
        workspace.open(*found);
}

void RecentItemsProvider::perform(RowAction action, const RowItem& item)
{
    assertOnMainThread();
    const Lookup& urls = itemURLs.get();
    const auto found = urls.constFind(item.id);
    if (found == urls.constEnd())
        return;
    switch (action) {
    case RowAction::removeFromList: {
        // A copy is taken because the refresh below replaces the table that the iterator points
        // into.
        const QUrl url = *found;
        hiddenItems.hide(url, raw);
        // Forgetting the shown list forces a rebuild, whatever the comparison in refresh would
        // say. The item must be hidden first, or that rebuild would still include it.
        shown.reset();
        refresh();
        return;
    }
    case RowAction::openInFinder:
        workspace.reveal(*found);
        return;
    default:
        return;
    }
}

} // namespace lumenfly
