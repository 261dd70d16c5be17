#include "providers/recents/RecentItemsProvider.h"

#include "runtime/Observation.h"

namespace lumenfly {

namespace {

QString withoutTrailingSlashes(const QString& path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    return path.left(end);
}

} // namespace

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
        const QUrl url = *found;
        hiddenItems.hide(url, raw);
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

QString RecentItemsProvider::containingFolder(const QString& path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    if (slash <= 0)
        return slash == 0 && trimmed.size() > 1 ? QStringLiteral("/") : QString();
    return trimmed.left(slash);
}

QString RecentItemsProvider::lastPathComponent(const QString& path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == u"/")
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

} // namespace lumenfly
