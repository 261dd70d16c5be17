/*
 * Fills a row with tiles for the entries of one folder and keeps them current while the overlay is
 * visible. A refresh reads the folder, sorts and trims the entries, publishes the tiles and then
 * brings the watch in line with the folder. A reported change leads to a delayed refresh, and a
 * watch that cannot start leads to a delayed retry, which is a refresh as well. Callbacks given to
 * the chooser, the watcher and the executor hold `self` weakly, so they do nothing once the
 * destructor has dropped it. Tiles are opened and revealed through an id-to-URL table that the
 * listing rebuilds.
 */
#include "providers/files/FolderProvider.h"

#include "providers/PathText.h"
#include "providers/files/FileIcon.h"
#include "runtime/Observation.h"
#include "runtime/Paths.h"
#include "search/SearchText.h"

#include <QCollatorSortKey>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <numeric>

namespace lumenfly {

namespace {

const QString tilePrefix = QStringLiteral("folder-");

// Case-insensitive, numbers by value ("Scan 2" before "Scan 10"), as file managers order names.
// The C locale collates by code unit, which knows neither.
QString expandingTilde(const QString& path)
{
    if (path == u"~")
        return QDir::homePath();
    // Only the user's own home is expanded: "~/Music" becomes the home path plus "/Music", while
    // "~other/Music" is returned as it is.
    if (path.startsWith(u"~/"))
        return QDir::homePath() + path.mid(1);
    return path;
}

// Follows links, so for a linked folder this is the inode of the target. 0 stands for a path that
// cannot be examined, and updateWatching relies on that.
std::uint64_t inodeOf(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_ino;
}

} // namespace

// Also called on a task that was never given any work. `hasRun` is left alone: isPending turns
// false through the cancelled work item.
void FolderProvider::DelayedTask::cancel()
{
    work.cancel();
}

FolderProvider::FolderProvider(std::shared_ptr<TabRow> row, WorkspaceClient& workspace, std::function<void()> onChange,
    FileWatcher& files, Executor& executor, ChooseFolder chooseFolder)
    : tabRow(std::move(row))
    , workspace(workspace)
    , onChange(std::move(onChange))
    , files(files)
    , executor(executor)
    , chooseFolderPanel(std::move(chooseFolder))
    , self(std::make_shared<FolderProvider*>(this))
{
    // Both defaults are filled in before onChange runs, so a new row is reported once and not
    // twice. The path comes first because the name is derived from it.
    bool isChanged = false;
    if (!tabRow->folderPath.get()) {
        tabRow->folderPath = std::optional<QString>(defaultFolderURL());
        isChanged = true;
    }
    if (tabRow->name.get().isEmpty()) {
        tabRow->name = lastPathComponent(QUrl::fromLocalFile(expandingTilde(*tabRow->folderPath.get())).toLocalFile());
        isChanged = true;
    }
    // The parameter of the same name was moved from in the initializer list, so the member has to
    // be named through `this`.
    if (isChanged && this->onChange)
        this->onChange();
}

FolderProvider::~FolderProvider()
{
    // Dropped before anything is cancelled, so a callback set off by the steps below no longer
    // finds the provider.
    self.reset();
    dialogs.cancel();
    refreshTask.cancel();
    retryTask.cancel();
    stopWatching();
}

QString FolderProvider::defaultFolderURL()
{
    return Paths::fromEnvironment().downloadsFolder();
}

void FolderProvider::refresh()
{
    assertOnMainThread();
    const auto& path = tabRow->folderPath.get();
    if (!path) {
        setItems({});
        isAccessDenied = false;
        return;
    }
    const QUrl folderURL = QUrl::fromLocalFile(expandingTilde(*path));
    // The watch is updated even when the listing failed, because that is where a retry gets
    // scheduled for a folder that is missing or cannot be watched.
    listContents(folderURL);
    updateWatching(folderURL);
}

void FolderProvider::listContents(const QUrl& folderURL)
{
    const auto read = readFolderEntries(folderURL.toLocalFile(), tabRow->folderSort);
    // Cleared before the result is checked: after a failed read, a tile from the previous listing
    // can no longer be opened.
    entryURLs.clear();
    if (!read) {
        setItems({});
        isAccessDenied = read.error() == FolderReadError::noPermission;
        return;
    }
    // Trimming happens before tiles are made, so a folder of 2000 entries costs 50 icon lookups
    // and not 2000.
    const auto kept = sorted(std::move(*read), tabRow->folderSort, maximumItems);
    std::vector<RowItem> tiles;
    tiles.reserve(kept.size());
    for (const auto& entry : kept) {
        tiles.push_back(makeItem(entry));
        entryURLs.insert(tiles.back().id, QUrl::fromLocalFile(entry.path));
    }
    // Set after the table is filled, so each new tile can already be activated when it appears.
    setItems(std::move(tiles));
    isAccessDenied = false;
}

// Falls back to the modification date, and through it to the earliest time there is, so an entry
// with neither date sorts last.
WallTime FolderProvider::addedDate(const FolderEntry& entry)
{
    if (entry.addedDate)
        return *entry.addedDate;
    return modifiedDate(entry);
}

WallTime FolderProvider::modifiedDate(const FolderEntry& entry)
{
    return entry.modifiedDate.value_or(WallTime::min());
}

QString FolderProvider::typeDescription(const FolderEntry& entry)
{
    return entry.typeDescription.value_or(QString());
}

// Sorts positions and not the entries themselves, with the keys held in vectors indexed by the
// same positions. Only the first `keep` places are put in order. With 200 entries and a `keep` of
// 50, the other 150 positions stay in no particular order and are dropped.
std::vector<FolderEntry> FolderProvider::sorted(std::vector<FolderEntry> entries, FolderSort sort, std::size_t keep)
{
    const std::size_t count = entries.size();
    // The default `keep` is SIZE_MAX, which would run past the end of `order` without this limit.
    keep = std::min(keep, count);
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t {0});

    // Ties go by listing position, which makes a partial sort stable.
    auto sortBy = [&](auto&& isBefore) {
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(), [&](std::size_t a, std::size_t b) {
            if (isBefore(a, b))
                return true;
            // The reverse test is needed to tell a tie from "comes after"; only a tie may be
            // settled by position.
            if (isBefore(b, a))
                return false;
            return a < b;
        });
    };
    auto datesBy = [&](WallTime (*key)(const FolderEntry&)) {
        std::vector<WallTime> dates;
        dates.reserve(count);
        for (const auto& entry : entries)
            dates.push_back(key(entry));
        // Greater comes first, which puts the newest entry at the front.
        sortBy([&](std::size_t a, std::size_t b) { return dates[a] > dates[b]; });
    };
    // Collation keys once per entry: comparing them is far cheaper than collating each pair.
    const SearchText::LocalizedStandardOrder standardOrder;
    auto collationKeys = [&](auto&& text) {
        std::vector<QCollatorSortKey> keys;
        keys.reserve(count);
        for (const auto& entry : entries)
            keys.push_back(standardOrder.sortKey(text(entry)));
        return keys;
    };

    switch (sort) {
    case FolderSort::dateAdded:
        datesBy(&FolderProvider::addedDate);
        break;
    case FolderSort::dateModified:
        datesBy(&FolderProvider::modifiedDate);
        break;
    case FolderSort::name: {
        const auto names = collationKeys([](const FolderEntry& entry) { return entry.name; });
        sortBy([&](std::size_t a, std::size_t b) { return names[a].compare(names[b]) < 0; });
        break;
    }
    case FolderSort::kind: {
        const auto names = collationKeys([](const FolderEntry& entry) { return entry.name; });
        // A folder holds few kinds: each is ranked once, and entries compare their ranks.
        QHash<QString, std::size_t> rankOfKind;
        std::vector<std::pair<QCollatorSortKey, QString>> kinds;
        for (const auto& entry : entries) {
            const QString kind = typeDescription(entry);
            if (!rankOfKind.contains(kind)) {
                // The 0 only marks the kind as seen. Real ranks are known after all the kinds have
                // been collected and sorted.
                rankOfKind.insert(kind, 0);
                kinds.emplace_back(standardOrder.sortKey(kind), kind);
            }
        }
        std::ranges::sort(kinds, [](const auto& a, const auto& b) {
            const int byKey = a.first.compare(b.first);
            // Different texts that collate alike still need one order, or the sort has none.
            return byKey != 0 ? byKey < 0 : a.second < b.second;
        });
        // With the kinds "Archive", "Folder" and "Image" the ranks become 0, 1 and 2, and an entry
        // compares by that number before its name. Entries without a type share the empty kind.
        for (std::size_t rank = 0; rank < kinds.size(); ++rank)
            rankOfKind[kinds[rank].second] = rank;
        std::vector<std::size_t> ranks;
        ranks.reserve(count);
        for (const auto& entry : entries)
            ranks.push_back(rankOfKind.value(typeDescription(entry)));
        sortBy([&](std::size_t a, std::size_t b) {
            if (ranks[a] != ranks[b])
                return ranks[a] < ranks[b];
            return names[a].compare(names[b]) < 0;
        });
        break;
    }
    }

    std::vector<FolderEntry> result;
    result.reserve(keep);
    // Each position occurs once in `order`, so no entry is moved from twice. The keys were built
    // beforehand and are not read again.
    for (std::size_t index = 0; index < keep; ++index)
        result.push_back(std::move(entries[order[index]]));
    return result;
}

RowItem FolderProvider::makeItem(const FolderEntry& entry)
{
    const QUrl url = QUrl::fromLocalFile(entry.path);
    RowItem item;
    item.id = tilePrefix + entry.path;
    item.title = entry.name;
    item.iconImage = fileIcon(entry.path);
    item.preview = PreviewSource::file(url);
    item.userData = url.toString(QUrl::FullyEncoded);
    return item;
}

void FolderProvider::activate(const RowItem& item)
{
    assertOnMainThread();
    const auto found = entryURLs.constFind(item.id);
    // The item may come from an earlier listing; an id that the latest one did not produce is
    // ignored.
    if (found == entryURLs.constEnd())
        return;
    workspace.open(*found);
}

void FolderProvider::perform(RowAction action, const RowItem& item)
{
    assertOnMainThread();
    if (action != RowAction::openInFinder)
        return;
    const auto found = entryURLs.constFind(item.id);
    if (found != entryURLs.constEnd())
        workspace.reveal(*found);
}

std::vector<RowMenuAction> FolderProvider::rowMenuActions() const
{
    const FolderSort current = tabRow->folderSort;
    std::vector<RowMenuAction> actions;
    for (const auto sort : {FolderSort::dateAdded, FolderSort::dateModified, FolderSort::name, FolderSort::kind})
        actions.push_back(RowMenuAction::sortFolder(sort, sort == current));
    actions.emplace_back(RowMenuAction::Kind::chooseFolder);
    return actions;
}

void FolderProvider::handleRowMenuAction(const RowMenuAction& action)
{
    assertOnMainThread();
    switch (action.kind()) {
    case RowMenuAction::Kind::sortFolder:
        // Choosing the current sort again neither reports a change nor reads the folder.
        if (action.sort() == tabRow->folderSort.get())
            return;
        tabRow->folderSort = action.sort();
        if (onChange)
            onChange();
        refresh();
        return;
    case RowMenuAction::Kind::chooseFolder:
        chooseFolder();
        return;
    default:
        return;
    }
}

void FolderProvider::chooseFolder()
{
    if (!chooseFolderPanel)
        return;
    // The token ties the chooser to the present `dialogs` source, which overlayDidHide and the
    // destructor cancel. A cancelled choice arrives as an empty optional and leaves the row as it
    // was.
    chooseFolderPanel(dialogs.token(), [weak = std::weak_ptr(self)](const std::optional<QString>& chosen) {
        const auto held = weak.lock();
        if (held && *held && chosen)
            (*held)->folderChosen(*chosen);
    });
}

void FolderProvider::folderChosen(const QString& path)
{
    tabRow->folderPath = std::optional<QString>(path);
    // Replaces whatever name the row had, including one set earlier by other means.
    tabRow->name = lastPathComponent(path);
    if (onChange)
        onChange();
    refresh();
}

void FolderProvider::overlayDidShow()
{
    assertOnMainThread();
    overlayVisible = true;
    refresh();
}

void FolderProvider::overlayDidHide()
{
    assertOnMainThread();
    overlayVisible = false;
    dialogs.cancel();
    // A new source is needed here, or the next chooser would be given a token that is already
    // cancelled.
    dialogs = CancellationSource();
    refreshTask.cancel();
    refreshTask = {};
    retryTask.cancel();
    retryTask = {};
    stopWatching();
    // Forgotten together with the watcher, so the next show starts a fresh watch.
    watchedFolder.reset();
    watchedFolderInode = 0;
}

void FolderProvider::stopWatching()
{
    if (!watcher)
        return;
    watcher->source.reset();
    watcher.reset();
}

void FolderProvider::updateWatching(const QUrl& folderURL)
{
    // A refresh while hidden still lists the folder, but starts no watch and no retry.
    if (!overlayVisible)
        return;
    const std::uint64_t inode = inodeOf(folderURL.toLocalFile());
    // The inode is compared as well as the URL, because a folder deleted and made again under the
    // same path is a different folder. If it goes from 812 to 940, the old watch is still on the
    // former one and has to be replaced.
    if (watchedFolder == folderURL && watchedFolderInode == inode && watcher) {
        retryTask.cancel();
        retryTask = {};
        return;
    }
    stopWatching();
    // Recorded even if the watch then fails. The test for `watcher` above keeps the next refresh
    // from taking such a folder as already watched.
    watchedFolder = folderURL;
    watchedFolderInode = inode;
    if (inode == 0) {
        scheduleRetry();
        return;
    }
    // Kept apart until its source is known to exist, so a set `watcher` means that a watch was
    // started.
    auto candidate = std::make_unique<FolderWatcher>(files, folderURL, [weak = std::weak_ptr<FolderProvider*>(self)] {
        if (const auto provider = weak.lock())
            (*provider)->scheduleRefresh();
    });
    if (!candidate->source) {
        scheduleRetry();
        return;
    }
    watcher = std::move(candidate);
    retryTask.cancel();
    retryTask = {};
}

FolderProvider::DelayedTask FolderProvider::refreshLater(Seconds delay)
{
    // Shared between the task and its work, so isPending can tell that the work has run. It is set
    // before the refresh, which may itself replace the task.
    auto hasRun = std::make_shared<bool>(false);
    WorkItem work = executor.main().after(delay, [weak = std::weak_ptr<FolderProvider*>(self), hasRun] {
        *hasRun = true;
        if (const auto provider = weak.lock())
            (*provider)->refresh();
    });
    return {std::move(work), std::move(hasRun)};
}

// Each change starts the delay again, so a burst is listed once: changes at 0, 0.2 and 0.4 seconds
// give one listing at about 0.7 seconds.
void FolderProvider::scheduleRefresh()
{
    refreshTask.cancel();
    refreshTask = refreshLater(refreshDelay);
}

// The retry goes through refresh and updateWatching, which either schedules the next one or
// cancels it once the watch has started.
void FolderProvider::scheduleRetry()
{
    retryTask.cancel();
    retryTask = refreshLater(retryDelay);
}

} // namespace lumenfly
