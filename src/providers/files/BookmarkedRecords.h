#pragma once

#include "model/CustomItemData.h"
#include "model/RowAction.h"
#include "model/RowItem.h"
#include "model/TabRow.h"
#include "platform/Bookmark.h"
#include "runtime/TaskGroup.h"

#include <QHash>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

class Executor;
class WorkspaceClient;

// What one pass over a hand-picked row's records found.
struct RecordResolution {
    struct Found {
        CustomItemData record;
        // Where the file is; for a missing one, where it was.
        QUrl url;
        // Nothing is at the recorded path of a mounted volume, and no search found the file
        // elsewhere (yet): the tile shows it missing.
        bool isMissing = false;
    };
    // The records that get a tile, in the row's order, with their renewed bookmarks.
    std::vector<Found> found;
    // The row's records changed (renewed bookmarks) and should be saved.
    bool changed = false;
};

// Looks at every record's recorded path alone, so it lists no folder, and renews the bookmarks
// that report themselves stale. No record leaves the row: one whose file is missing gets a tile
// that says so; one on a volume that is not mounted now, or with bytes we cannot read, gets none.
RecordResolution resolveRecords(TabRow& row);

// Where a file that left its recorded path is looked for: its old folder's tree, the user's
// folders (XDG) and the home folder, a few levels deep and a bounded number of entries, never
// the Trash. Read from the environment when called.
BookmarkSearch movedFileSearch();

// Bookmarks whose files a finished search did not find. The rows' providers are made anew at every
// opening; this outlives them, so a file that is gone costs one search, not one per opening.
using FruitlessSearches = std::shared_ptr<QSet<QByteArray>>;

// Looks for the files of a row's missing records away from the main thread and gives the records
// the places it found. Each bookmark is looked for once in the object's life and never again once
// `fruitless` holds it, so a refresh after a search does not start the same search again.
// Main thread.
class MovedFileSearch {
public:
    explicit MovedFileSearch(Executor& executor, FruitlessSearches fruitless = nullptr);

    // `onFound` runs on the main thread once the row's records hold the new places, if any was found.
    void start(const std::shared_ptr<TabRow>& row, const RecordResolution& resolution, std::function<void()> onFound);

private:
    Executor& executor;
    QSet<QByteArray> searched;
    FruitlessSearches fruitless;
    TaskGroup tasks;
};

// What a hand-picked row's tile stands for: its record and the file the record resolved to.
struct RecordEntry {
    QUuid itemID;
    QUrl url;
    // The file is missing: the tile offers nothing but its removal.
    bool isMissing = false;
    bool operator==(const RecordEntry&) const = default;
};
using RecordLookup = QHash<QString, RecordEntry>;

// Removes every record with the id; the others keep their order.
void removeRecord(TabRow& row, const QUuid& itemID);

// The tile's entry when its file can be opened, else null.
const RecordEntry* openableEntry(const RecordLookup& entries, const RowItem& item);
// A copy of the tile's entry when the action applies to it (a missing file's tile offers only its
// removal), as the row refills its lookup once the action changes the records.
std::optional<RecordEntry> entryForAction(const RecordLookup& entries, RowAction action, const RowItem& item);
// The actions every hand-picked row offers: removing the record, after which `removed` runs (to
// save and refresh), and revealing its file. Any other action is the row's own.
void performRecordAction(TabRow& row, WorkspaceClient& workspace, RowAction action, const RecordEntry& entry,
    const std::function<void()>& removed);

} // namespace lumenfly
