#pragma once

#include "model/RowItem.h"
#include "search/IndexedApp.h"
#include "search/SearchSession.h"

#include <QString>

#include <optional>
#include <vector>

// What the search results row shows for the panel's hits, apart from drawing them.
namespace lumenfly::SearchResultsModel {

// The tile of one hit: the application's name, the icon its entry names and its running mark.
RowItem tileItem(const IndexedApp& app);
QString tileID(const IndexedApp& app);

// The hit to bring to the middle of the strip when the selection moved to `selectedIndex`;
// nothing when the index names no hit.
std::optional<QString> scrollTarget(const std::vector<SearchResult>& results, int selectedIndex);

} // namespace lumenfly::SearchResultsModel
