/*
 * Resolves the bookmarks of a hand-picked row to files, searches for those that have moved, and
 * carries out the actions such rows share. A first pass on the main thread checks recorded paths
 * only and marks the missing files; the search then takes that result, works on the executor's
 * pool and comes back to write new bookmarks into the row. Records can change while it runs, so
 * its results are matched against the row as it is then. Saving and refreshing are left to the
 * callers, through the changed flag and the callbacks.
 */
#include "providers/files/BookmarkedRecords.h"

#include "runtime/Concurrency.h"
#include "runtime/Executor.h"
#include "runtime/Observation.h"
#include "services/WorkspaceClient.h"

#include <QDir>
#include <QStandardPaths>

#include <optional>

namespace lumenfly {

namespace {

// Deep enough for ~/Documents/Work/2024/Client/Report; a home of a few hundred thousand entries
// is not read whole for one missing file.
constexpr int searchDepth = 6;
constexpr qsizetype searchedEntries = 50'000;

} // namespace

RecordResolution resolveRecords(TabRow& row)
{
    RecordResolution resolution;
    // Works on a copy, which goes back to the row only if a bookmark was renewed, so an ordinary
    // pass does not set the row's items.
    std::vector<CustomItemData> records = row.items.get();
    for (CustomItemData& record : records) {
        const auto resolved = resolveBookmark(record.bookmarkData, BookmarkSearch::none());
        if (!resolved) {
            // Only a file known to be gone gets a missing tile. After any other failure the record
            // is passed over here but stays in the row, so a later pass can still resolve it.
            if (resolved.error() == Bookmark::Failure::gone)
                resolution.found.push_back({record, QUrl::fromLocalFile(bookmarkedPath(record.bookmarkData).value_or(QString())), true});
            continue;
        }
        if (resolved->isStale) {
            // If no new bookmark can be made, the stale one is kept; it did resolve, so the tile
            // is shown all the same.
            if (auto renewed = makeBookmark(resolved->url.toLocalFile())) {
                record.bookmarkData = std::move(*renewed);
                resolution.changed = true;
            }
        }
        resolution.found.push_back({record, resolved->url, false});
    }
    if (resolution.changed)
        row.items.set(std::move(records));
    return resolution;
}

BookmarkSearch movedFileSearch()
{
    BookmarkSearch search;
    for (const auto location : {QStandardPaths::DocumentsLocation, QStandardPaths::DesktopLocation, QStandardPaths::DownloadLocation,
             QStandardPaths::PicturesLocation, QStandardPaths::MusicLocation, QStandardPaths::MoviesLocation,
             QStandardPaths::PublicShareLocation, QStandardPaths::TemplatesLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        // A location the system does not define comes back empty and is left out.
        if (!folder.isEmpty())
            search.folders << folder;
    }
    // The home folder comes last, after the more specific folders that often lie inside it.
    search.folders << QDir::homePath();
    search.excluded << QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    search.depth = searchDepth;
    search.maximumEntries = searchedEntries;
    return search;
}

MovedFileSearch::MovedFileSearch(Executor& executor, FruitlessSearches fruitless)
    : executor(executor)
    , fruitless(fruitless ? std::move(fruitless) : std::make_shared<QSet<QByteArray>>())
{
}

void MovedFileSearch::start(const std::shared_ptr<TabRow>& row, const RecordResolution& resolution, std::function<void()> onFound)
{
    assertOnMainThread();
    struct Lost {
        QUuid id;
        QByteArray bookmark;
    };
    std::vector<Lost> lost;
    for (const auto& found : resolution.found) {
        if (found.isMissing && !searched.contains(found.record.bookmarkData) && !fruitless->contains(found.record.bookmarkData)) {
            // Noted before the search begins, so a refresh while it is still running does not
            // start a second one for the same bookmark.
            searched.insert(found.record.bookmarkData);
            lost.push_back({found.record.id, found.record.bookmarkData});
        }
    }
    if (lost.empty())
        return;
    tasks.start([this, row, lost = std::move(lost), onFound = std::move(onFound)](CancellationToken searchGone) -> QCoro::Task<> {
        // The job takes copies of the bookmarks and touches neither the row nor this object, which
        // belong to the main thread.
        auto look = [lost, searchGone] {
            std::vector<QByteArray> bookmarks;
            for (const Lost& record : lost)
                bookmarks.push_back(record.bookmark);
            std::vector<std::optional<QByteArray>> renewed;
            // A failure still adds an empty element, because the results are paired with the lost
            // records by index below.
            for (const auto& resolved : resolveBookmarks(bookmarks, movedFileSearch(), searchGone))
                renewed.push_back(resolved ? makeBookmark(resolved->url.toLocalFile()) : std::nullopt);
            return renewed;
        };
        auto looking = runOn(executor, executor.pool(), std::move(look));
        const auto renewed = co_await std::move(looking);
        // A cancelled search may have stopped early, so its empty results prove nothing and must
        // not be noted as fruitless.
        if (searchGone.isCancelled())
            co_return;
        // The user may have removed or replaced a record meanwhile: only the one looked for moves.
        auto records = row->items.get();
        bool moved = false;
        for (std::size_t index = 0; index < lost.size(); ++index) {
            if (!renewed[index]) {
                fruitless->insert(lost[index].bookmark);
                continue;
            }
            for (auto& record : records) {
                // Both must match: the id finds the record, and the bookmark shows that it has not
                // been given another file since the search began.
                if (record.id == lost[index].id && record.bookmarkData == lost[index].bookmark) {
                    record.bookmarkData = *renewed[index];
                    moved = true;
                    break;
                }
            }
        }
        // Without a move the row is not set and the callback is not run, so a fruitless search
        // causes no save or refresh.
        if (!moved)
            co_return;
        row->items = std::move(records);
        if (onFound)
            onFound();
    });
}

void removeRecord(TabRow& row, const QUuid& itemID)
{
    auto records = row.items.get();
    std::erase_if(records, [&](const CustomItemData& record) { return record.id == itemID; });
    row.items = std::move(records);
}

const RecordEntry* openableEntry(const RecordLookup& entries, const RowItem& item)
{
    const auto found = entries.constFind(item.id);
    if (found == entries.constEnd() || found->isMissing)
        return nullptr;
    // Points into the lookup, so it is valid only until the lookup is next changed.
    return &*found;
}

std::optional<RecordEntry> entryForAction(const RecordLookup& entries, RowAction action, const RowItem& item)
{
    const auto found = entries.constFind(item.id);
    if (found == entries.constEnd() || (found->isMissing && action != RowAction::removeFromList))
        return std::nullopt;
    return *found;
}

void performRecordAction(TabRow& row, WorkspaceClient& workspace, RowAction action, const RecordEntry& entry,
    const std::function<void()>& removed)
{
    switch (action) {
    case RowAction::removeFromList:
        // The record goes first, so that the callback saves and refreshes a row without it. The
        // callback may refill the lookup, so the entry passed in must not be a reference into it.
        removeRecord(row, entry.itemID);
        if (removed)
            removed();
        return;
    case RowAction::openInFinder:
        workspace.reveal(entry.url);
        return;
    default:
        return;
    }
}

} // namespace lumenfly
