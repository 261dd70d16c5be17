#include "rowviews/SearchResultsModel.h"

#include "providers/ApplicationEntry.h"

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
    item.iconImage = fileOrApplicationIcon(app.url);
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
