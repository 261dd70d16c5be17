/*
 * Turns the Dock's two lists into one row of tiles and opens the item behind a tile. A refresh
 * builds the tiles and a map from tile id to URL in one pass and then replaces both, so they
 * describe the same reading. Activation goes through that map alone, not through the data the tile
 * carries.
 */
#include "providers/dock/DockItemsProvider.h"

#include "providers/ApplicationEntry.h"
#include "providers/files/FileIcon.h"
#include "runtime/Observation.h"

#include <QSet>

namespace lumenfly {

namespace {

const QString tilePrefix = QStringLiteral("dock-");

} // namespace

DockItemsProvider::DockItemsProvider(const DockReader& reader, WorkspaceClient& workspace)
    : reader(reader)
    , workspace(workspace)
{
}

void DockItemsProvider::refresh()
{
    assertOnMainThread();
    auto entries = reader.entries(DockReader::persistentApps);
    auto others = reader.entries(DockReader::persistentOthers);
    entries.insert(entries.end(), std::make_move_iterator(others.begin()), std::make_move_iterator(others.end()));

    std::vector<RowItem> tiles;
    Lookup urls;
    for (const auto& entry : entries) {
        auto tile = makeItem(entry);
        // A tile id names one tile: the Dock keeping an item twice shows it once.
        if (!tile || urls.contains(tile->id))
            continue;
        urls.insert(tile->id, entry.url);
        tiles.push_back(std::move(*tile));
    }
    // The map is replaced before the tiles, so whoever reacts to the new tiles can already look
    // them up.
    itemURLs = std::move(urls);
    setItems(std::move(tiles));
}

std::optional<RowItem> DockItemsProvider::makeItem(const DockEntry& entry)
{
    RowItem item;
    if (ApplicationEntry::isDesktopEntryFile(entry.url)) {
        const auto application = ApplicationEntry::read(entry.url, {});
        if (!application)
            return std::nullopt;
        item.iconImage = application->icon();
    } else if (entry.url.isLocalFile()) {
        item.iconImage = fileIcon(entry.url.toLocalFile());
    }
    const QString path = entry.url.path();
    item.id = tilePrefix + path;
    item.title = entry.label;
    item.subtitle = path;
    item.userData = entry.url.toString(QUrl::FullyEncoded);
    return item;
}

void DockItemsProvider::activate(const RowItem& item)
{
    assertOnMainThread();
    const Lookup& urls = itemURLs.get();
    const auto found = urls.constFind(item.id);
    // A tile left from an earlier refresh may have no URL any more; activating it does nothing.
    if (found == urls.constEnd())
        return;
    workspace.open(*found);
}

} // namespace lumenfly
