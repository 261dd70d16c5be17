/*
 * Shows the applications saved in a row as tiles and launches them, marking those that are running
 * or whose file is missing. A refresh collects the running applications, resolves the saved
 * records and makes a tile and a table entry for each usable one; activation and row actions then
 * work from that table. Drops and the chooser both end in addApplications, which filters out
 * duplicates, stores new records and refreshes. Changes to the records are reported through
 * onChange. A search for moved files follows each refresh and can lead to another one.
 */
#include "providers/files/LauncherProvider.h"

#include "platform/Bookmark.h"
#include "providers/ApplicationEntry.h"
#include "providers/files/BookmarkedRecords.h"
#include "providers/files/CustomItemsProvider.h"
#include "runtime/Observation.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace lumenfly {

namespace {

const QString tilePrefix = QStringLiteral("launcher-");
const QString desktopSuffix = QStringLiteral(".desktop");

// Links resolved; a path that leads nowhere is only cleaned.
QString standardizedPath(const QString& path)
{
    // Empty for a file that does not exist. The cleaned path stands in, so missing files can still
    // be compared.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Links are kept, unlike in standardizedPath: this is the path shown to the user and saved in the
// bookmark.
QString pathOf(const QUrl& url)
{
    return QDir::cleanPath(url.toLocalFile());
}

} // namespace

LauncherProvider::LauncherProvider(std::shared_ptr<TabRow> row, WorkspaceClient& workspace, ChooseApplications chooseApplications,
    std::function<void()> onChange, Executor& executor, Localization localization, QStringList applicationsFolders,
    FruitlessSearches fruitlessSearches)
    : tabRow(std::move(row))
    , workspace(workspace)
    , chooseApplications(std::move(chooseApplications))
    , onChange(std::move(onChange))
    , executor(executor)
    , localization(std::move(localization))
    , applications(std::move(applicationsFolders))
    , movedFiles(executor, std::move(fruitlessSearches))
{
}

LauncherProvider::~LauncherProvider()
{
    // Goes first, so a chooser that answers while being cancelled no longer reaches this provider.
    self.reset();
    dialogs.cancel();
}

bool LauncherProvider::isApplicationBundle(const QUrl& url)
{
    // The language is left empty because only the success of the read matters here.
    return ApplicationEntry::read(url, QString()).has_value();
}

// Prefers the entry's name in the user's language. Without one the file name serves, less its
// suffix: "editor.desktop" gives "editor".
QString LauncherProvider::applicationDisplayName(const QUrl& url) const
{
    if (const auto application = ApplicationEntry::read(url, localization.languageCode()); application && !application->entry.name.isEmpty())
        return application->entry.name;
    const QString fileName = QFileInfo(pathOf(url)).fileName();
    if (fileName.endsWith(desktopSuffix, Qt::CaseInsensitive))
        return fileName.chopped(desktopSuffix.size());
    return fileName;
}

// The path is tried as given and then with its links resolved, since a link kept elsewhere may
// lead to a file in one of the applications folders.
std::optional<QString> LauncherProvider::bundleIdentifier(const QString& path) const
{
    if (auto identifier = applications.idWithin(path))
        return identifier;
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? std::nullopt : applications.idWithin(resolved);
}

void LauncherProvider::refresh()
{
    assertOnMainThread();
    // Identifiers and paths are both collected because a running application may report only one
    // of them; a match on either marks the tile as running.
    QSet<QString> runningIDs;
    QSet<QString> runningPaths;
    for (const auto& application : workspace.runningApps()) {
        if (application.bundleID)
            runningIDs.insert(*application.bundleID);
        if (application.bundleURL && application.bundleURL->isLocalFile())
            runningPaths.insert(standardizedPath(application.bundleURL->toLocalFile()));
    }

    const auto resolution = resolveRecords(*tabRow);
    entries.clear();
    std::vector<RowItem> tiles;
    for (const auto& found : resolution.found) {
        // A record whose file is no application now keeps its place, without a tile.
        const auto application = found.isMissing ? std::nullopt : ApplicationEntry::read(found.url, QString());
        if (!application && !found.isMissing)
            continue;
        const QString path = pathOf(found.url);
        RowItem item;
        // Built from the record and not from the path, so the tile keeps its id when the file
        // moves.
        item.id = tilePrefix + found.record.id.toString(QUuid::WithoutBraces).toUpper();
        // The name saved when the application was added; it is not read again from the file.
        item.title = found.record.displayName;
        item.subtitle = path;
        item.removable = true;
        item.userData = found.url.toString(QUrl::FullyEncoded);
        item.isMissing = found.isMissing;
        if (application) {
            item.iconImage = application->icon();
            const auto identifier = bundleIdentifier(path);
            item.isRunning = (identifier && runningIDs.contains(*identifier)) || runningPaths.contains(standardizedPath(path));
        }
        entries.insert(item.id, Entry {found.record.id, found.url, found.isMissing});
        tiles.push_back(std::move(item));
    }
    setItems(std::move(tiles));
    if (resolution.changed)
        changed();
    // The callback refreshes, and so comes back to this call with the records as they are by then.
    movedFiles.start(tabRow, resolution, [this] {
        changed();
        refresh();
    });
}

void LauncherProvider::activate(const RowItem& item)
{
    assertOnMainThread();
    if (const auto* entry = openableEntry(entries, item))
        workspace.launchApplication(entry->url);
}

void LauncherProvider::perform(RowAction action, const RowItem& item)
{
    assertOnMainThread();
    if (const auto entry = entryForAction(entries, action, item)) {
        performRecordAction(*tabRow, workspace, action, *entry, [this] {
            changed();
            refresh();
        });
    }
}

QStringList LauncherProvider::acceptedDropTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QCoro::Task<> LauncherProvider::acceptDrop(std::vector<std::shared_ptr<const QMimeData>> itemProviders)
{
    assertOnMainThread();
    QList<QUrl> urls;
    for (const auto& itemProvider : itemProviders) {
        // Empty drop items and those without a file URL are passed over, so one of them does not
        // spoil the rest of the drop.
        if (!itemProvider)
            continue;
        if (auto url = CustomItemsProvider::loadFileURL(*itemProvider))
            urls << std::move(*url);
    }
    addApplications(urls);
    co_return;
}

void LauncherProvider::handleRowMenuAction(const RowMenuAction& action)
{
    assertOnMainThread();
    if (action.kind() != RowMenuAction::Kind::addApp || !chooseApplications)
        return;
    // The answer may come after the provider has gone, hence the weak hold on `self`.
    chooseApplications(dialogs.token(), [weak = std::weak_ptr(self)](const QList<QUrl>& chosen) {
        const auto held = weak.lock();
        if (held && *held)
            (*held)->addApplications(chosen);
    });
}

void LauncherProvider::overlayDidHide()
{
    dialogs.cancel();
    // The cancelled source cannot serve the next chooser, which needs a live token.
    dialogs = CancellationSource();
}

// Adds the URLs that are local applications not yet in the row and returns how many were added. An
// application counts as held if its identifier or its resolved path matches, so two links to one
// file are the same application.
int LauncherProvider::addApplications(const QList<QUrl>& urls)
{
    assertOnMainThread();
    QSet<QString> heldIDs;
    QSet<QString> heldPaths;
    for (const auto& record : tabRow->items.get()) {
        const auto resolved = resolveBookmark(record.bookmarkData);
        // Records that do not resolve to an application are not counted as held, so they do not
        // keep a URL from being added.
        if (!resolved || !isApplicationBundle(resolved->url))
            continue;
        const QString path = pathOf(resolved->url);
        if (const auto identifier = bundleIdentifier(path))
            heldIDs.insert(*identifier);
        heldPaths.insert(standardizedPath(path));
    }

    // New records go into a copy, and the row is assigned once at the end.
    auto records = tabRow->items.get();
    int added = 0;
    for (const QUrl& url : urls) {
        // A link is kept as the link: the row shows what the user picked.
        if (!url.isLocalFile() || !isApplicationBundle(url))
            continue;
        const QString path = pathOf(url);
        const auto identifier = bundleIdentifier(path);
        const QString standardized = standardizedPath(path);
        if ((identifier && heldIDs.contains(*identifier)) || heldPaths.contains(standardized))
            continue;
        auto bookmark = makeBookmark(path);
        if (!bookmark)
            continue;
        // The sets grow along with the records, so repeats within one call are caught too: the
        // same application twice and a text file add one record and return 1.
        if (identifier)
            heldIDs.insert(*identifier);
        heldPaths.insert(standardized);
        records.push_back({QUuid::createUuid(), std::move(*bookmark), applicationDisplayName(url), CustomItemData::Kind::application,
            Date::fromWallTime(executor.clock().now())});
        ++added;
    }
    // When nothing was added, the row is neither assigned nor reported nor refreshed.
    if (added > 0) {
        tabRow->items = std::move(records);
        changed();
        refresh();
    }
    return added;
}

void LauncherProvider::changed()
{
    if (onChange)
        onChange();
}

} // namespace lumenfly
