#include "providers/files/BookmarkedRecords.h"

#include "platform/Bookmark.h"

namespace lumenfly {

RecordResolution resolveRecords(TabRow& row, bool removeGone)
{
    RecordResolution resolution;
    std::vector<CustomItemData> kept;
    for (CustomItemData record : row.items.get()) {
        const auto resolved = resolveBookmark(record.bookmarkData);
        if (!resolved) {
            if (removeGone && resolved.error() == Bookmark::Failure::gone)
                resolution.changed = true;
            else
                kept.push_back(std::move(record));
            continue;
        }
        if (resolved->isStale) {
            if (auto renewed = makeBookmark(resolved->url.toLocalFile())) {
                record.bookmarkData = std::move(*renewed);
                resolution.changed = true;
            }
        }
        resolution.found.push_back({record, resolved->url});
        kept.push_back(std::move(record));
    }
    if (resolution.changed)
        row.items.set(std::move(kept));
    return resolution;
}

void removeRecord(TabRow& row, const QUuid& itemID)
{
    auto records = row.items.get();
    std::erase_if(records, [&](const CustomItemData& record) { return record.id == itemID; });
    row.items = std::move(records);
}

} // namespace lumenfly
