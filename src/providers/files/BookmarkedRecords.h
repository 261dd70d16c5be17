#pragma once

#include "model/CustomItemData.h"
#include "model/TabRow.h"

#include <QHash>
#include <QUrl>
#include <QUuid>

#include <vector>

namespace lumenfly {

// What one pass over a hand-picked row's records found.
struct RecordResolution {
    struct Found {
        CustomItemData record;
        QUrl url;
    };
    // The records whose bookmarks resolve, in the row's order, with their renewed bookmarks.
    std::vector<Found> found;
    // The row's records changed (renewed bookmarks, removed records) and should be saved.
    bool changed = false;
};

// Resolves every record of the row and renews the bookmarks that report themselves stale. With
// `removeGone` the records whose files are gone from a mounted volume leave the row; a record on a
// volume that is not mounted now, or with bytes we cannot read, always stays, without a tile.
RecordResolution resolveRecords(TabRow& row, bool removeGone);

// What a hand-picked row's tile stands for: its record and the file the record resolved to.
struct RecordEntry {
    QUuid itemID;
    QUrl url;
    bool operator==(const RecordEntry&) const = default;
};
using RecordLookup = QHash<QString, RecordEntry>;

// Removes every record with the id; the others keep their order.
void removeRecord(TabRow& row, const QUuid& itemID);

} // namespace lumenfly
