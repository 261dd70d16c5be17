#include "rowviews/SearchResultsModel.h"

namespace lumenfly::SearchResultsModel {

QString tileID(const IndexedApp& app)
{
    return QStringLiteral("search-") + app.url.path();
}

RowItem tileItem(const IndexedApp& app)
{
    RowItem item;
    item.id = tileID(app);
    item.title = app.name;
    // Read and decoded off the main thread by the tile; applications whose entry names no icon
    // share the theme's generic one.
    item.themeIconName = app.iconName.isEmpty() ? QStringLiteral("application-x-executable") : app.iconName;
    item.isRunning = app.isRunning;
    return item;
}

std::optional<QString> scrollTarget(const std::vector<SearchResult>& results, int selectedIndex)
{
    if (selectedIndex < 0 || std::size_t(selectedIndex) >= results.size())
        return std::nullopt;
    return tileID(results[std::size_t(selectedIndex)].app);
}

} // namespace lumenfly::SearchResultsModel
