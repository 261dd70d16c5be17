/*
 * Prepares the names of a whole application list in one jointly owned block.
 */
#include "search/IndexedApp.h"

#include <memory_resource>

namespace lumenfly {

namespace {

struct PreparedNames {
    // Declared first, so destroyed last: the names' units live in its memory.
    std::pmr::monotonic_buffer_resource resource;
    std::vector<SearchMatcher::PreparedName> names;
};

} // namespace

void prepareSearchKeys(std::vector<IndexedApp>& apps)
{
    auto prepared = std::make_shared<PreparedNames>();
    prepared->names.reserve(apps.size());
    for (const auto& app : apps)
        prepared->names.emplace_back(app.name, &prepared->resource);
    // Each key points at one name but keeps the whole block alive.
    for (std::size_t index = 0; index < apps.size(); ++index)
        apps[index].searchKey.prepared = std::shared_ptr<const SearchMatcher::PreparedName>(prepared, &prepared->names[index]);
}

} // namespace lumenfly
