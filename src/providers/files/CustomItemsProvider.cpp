/*
 * Shows the user's picked files as tiles and edits the records behind them. Every edit follows the
 * same path: copy the records, change the copy, set it back on the row, report the change, then
 * refresh, which rebuilds the tiles and the lookup from the records. Two answers arrive later, the
 * rename dialog's and the moved file search's, and both end in that same report and refresh.
 * Actions find their record through the lookup, so they depend on the last refresh.
 */
#include "providers/files/CustomItemsProvider.h"

#include "platform/Bookmark.h"
#include "providers/ApplicationEntry.h"
#include "providers/PathText.h"
#include "providers/files/BookmarkedRecords.h"
#include "providers/files/LauncherProvider.h"
#include "runtime/Observation.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace lumenfly {

namespace {

const QString tilePrefix = QStringLiteral("custom-");

// A leading dot starts a hidden file's name, not an extension.
} // namespace

CustomItemsProvider::CustomItemsProvider(std::shared_ptr<TabRow> row, WorkspaceClient& workspace, std::function<void()> onChange,
    Executor& executor, PromptRename promptRename, FruitlessSearches fruitlessSearches)
    : tabRow(std::move(row))
    , workspace(workspace)
    , onChange(std::move(onChange))
    , executor(executor)
    , promptRename(std::move(promptRename))
    , movedFiles(this->executor, std::move(fruitlessSearches))
{
}

CustomItemsProvider::~CustomItemsProvider()
{
    // Dropped before the cancel: should ending the dialog run its completion, the completion finds
    // the provider gone and does nothing.
    self.reset();
    dialogs.cancel();
}

void CustomItemsProvider::overlayDidHide()
{
    dialogs.cancel();
    // A cancelled source stays cancelled, so the next dialog needs a fresh one or it would be
    // ended at once.
    dialogs = CancellationSource();
}

void CustomItemsProvider::refresh()
{
    assertOnMainThread();
    const auto resolution = resolveRecords(*tabRow);
    entries.clear();
    std::vector<RowItem> tiles;
    tiles.reserve(resolution.found.size());
    for (const auto& found : resolution.found) {
        tiles.push_back(makeItem(found.record, found.url, found.isMissing));
        // Keyed by the id the tile was just given, so the lookup and the tiles cannot disagree.
        entries.insert(tiles.back().id, Entry {found.record.id, found.url, found.isMissing});
    }
    setItems(std::move(tiles));
    if (resolution.changed)
        changed();
    // The refresh in this callback comes back here but does not loop: a bookmark that was already
    // searched for is skipped, and with nothing left to look for no search starts.
    movedFiles.start(tabRow, resolution, [this] {
        changed();
        refresh();
    });
}

RowItem CustomItemsProvider::makeItem(const CustomItemData& record, const QUrl& url, bool isMissing)
{
    const QString path = url.toLocalFile();
    RowItem item;
    // The record's id keeps two tiles of the same file apart. The name is part of the tile id too,
    // so renaming Report to Plan changes the ending from -Report to -Plan, and the old id is
    // unknown after the next refresh.
    item.id = tilePrefix + record.id.toString(QUuid::WithoutBraces).toUpper() + u'-' + record.displayName;
    item.title = record.displayName;
    item.subtitle = path;
    item.iconImage = fileOrApplicationIcon(url);
    if (!isMissing)
        item.preview = PreviewSource::file(url);
    item.removable = true;
    item.userData = url.toString(QUrl::FullyEncoded);
    item.isMissing = isMissing;
    return item;
}

void CustomItemsProvider::activate(const RowItem& item)
{
    assertOnMainThread();
    if (const auto* entry = openableEntry(entries, item))
        workspace.open(entry->url);
}

void CustomItemsProvider::perform(RowAction action, const RowItem& item)
{
    assertOnMainThread();
    const auto entry = entryForAction(entries, action, item);
    if (!entry)
        return;
    // Renaming is handled here because its change comes only with the dialog's answer; the shared
    // actions finish within the call.
    if (action == RowAction::rename) {
        rename(*entry, item);
        return;
    }
    performRecordAction(*tabRow, workspace, action, *entry, [this] {
        changed();
        refresh();
    });
}

void CustomItemsProvider::rename(const Entry& entry, const RowItem& item)
{
    const auto& records = tabRow->items.get();
    const auto record = std::ranges::find(records, entry.itemID, &CustomItemData::id);
    // The record's own name is preferred; the tile's title serves if the record has left the row
    // since the last refresh.
    const QString currentName = record != records.end() ? record->displayName : item.title;
    if (!promptRename)
        return;
    // The completion keeps a copy of the entry, since refreshes while the dialog is open refill
    // the lookup.
    promptRename(currentName, dialogs.token(), [weak = std::weak_ptr(self), entry](const std::optional<QString>& typed) {
        const auto held = weak.lock();
        if (held && *held && typed)
            (*held)->renamed(entry, *typed);
    });
}

void CustomItemsProvider::renamed(const Entry& entry, const QString& typed)
{
    const QString trimmed = typed.trimmed();
    // Blank input resets the name: "  Plan " becomes Plan, while spaces alone give the file's name
    // without its extension.
    const QString newName = trimmed.isEmpty() ? withoutExtension(lastPathComponent(entry.url.toLocalFile())) : trimmed;

    auto renamed = tabRow->items.get();
    for (auto& candidate : renamed) {
        // If the record was removed while the dialog was open, nothing matches and the records
        // stay as they were.
        if (candidate.id == entry.itemID)
            candidate.displayName = newName;
    }
    tabRow->items = std::move(renamed);
    changed();
    refresh();
}

QStringList CustomItemsProvider::acceptedDropTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QCoro::Task<> CustomItemsProvider::acceptDrop(std::vector<std::shared_ptr<const QMimeData>> itemProviders)
{
    assertOnMainThread();
    for (const auto& itemProvider : itemProviders) {
        if (!itemProvider)
            continue;
        // Each dropped object adds at most one file, its first local one; an object without any is
        // passed over.
        if (const auto url = loadFileURL(*itemProvider))
            addItem(*url);
    }
    changed();
    refresh();
    co_return;
}

std::optional<QUrl> CustomItemsProvider::loadFileURL(const QMimeData& itemProvider)
{
    for (const QUrl& url : itemProvider.urls()) {
        if (url.isLocalFile())
            return url;
    }
    return std::nullopt;
}

CustomItemData::Kind CustomItemsProvider::kindOf(const QUrl& url)
{
    // Tested first, so that an application is not recorded as a plain folder or file.
    if (LauncherProvider::isApplicationBundle(url))
        return CustomItemData::Kind::application;
    if (QFileInfo(url.toLocalFile()).isDir())
        return CustomItemData::Kind::folder;
    return CustomItemData::Kind::file;
}

void CustomItemsProvider::addItem(const QUrl& url)
{
    assertOnMainThread();
    if (!url.isLocalFile())
        return;
    const QString path = url.toLocalFile();
    // The bookmark is made before the records are touched, so a failure leaves the row as it was.
    auto bookmark = makeBookmark(path);
    if (!bookmark)
        return;
    auto records = tabRow->items.get();
    // A new id for each addition keeps repeated picks of one file separate, so each can be renamed
    // or removed alone.
    records.push_back({QUuid::createUuid(), std::move(*bookmark), withoutExtension(lastPathComponent(url.toLocalFile())), kindOf(url), Date::fromWallTime(executor.clock().now())});
    tabRow->items = std::move(records);
}

void CustomItemsProvider::addItems(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls)
        addItem(url);
    // Reported once after the loop, so many files cost one save and one refresh.
    changed();
    refresh();
}

void CustomItemsProvider::changed()
{
    if (onChange)
        onChange();
}

} // namespace lumenfly
