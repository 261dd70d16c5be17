/*
 * Shows the folders that contain a widget page as tiles, each backed by a WidgetHost, and handles
 * the menu actions of the tiles and of the row. Most changes end in refresh, which scans the row's
 * folder again, keeps the hosts it already has and makes new ones where needed. Dialogs and the
 * move to the trash answer through callbacks, which check that the provider is still alive before
 * using it. Hiding the overlay cancels open dialogs and has the hosts take their pictures for a
 * later start.
 */
#include "providers/widgets/WidgetsProvider.h"

#include "plugins/PluginFileActions.h"
#include "providers/RowFolders.h"
#include "providers/files/DropFileOperations.h"
#include "runtime/AppLog.h"
#include "runtime/FileExistence.h"
#include "runtime/TextRules.h"
#include "services/WorkspaceClient.h"
#include "widgets/WidgetAlertPresenter.h"
#include "widgets/WidgetExamples.h"
#include "widgets/WidgetHost.h"
#include "widgets/WidgetWeb.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace lumenfly {

namespace {

const QString itemPrefix = QStringLiteral("widget-");
const QString pageFileName = QStringLiteral("widget.html");
constexpr qsizetype maximumNameLength = 128;
// Far beyond any folder a person fills.
constexpr qint64 maximumAttempts = 100000;

// With the home folder /home/me, "~/Widgets" becomes "/home/me/Widgets": mid(1) drops the tilde
// and keeps the slash. A form such as "~other/x" is returned unchanged.
QString expandedTilde(const QString& path)
{
    if (path == u'~')
        return QDir::homePath();
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// A path without a slash is returned whole, because lastIndexOf gives -1. A path that ends in a
// slash gives an empty name, so callers must pass one without it.
QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

WidgetsProvider::WidgetsProvider(std::shared_ptr<TabRow> row, WorkspaceClient& workspace, WidgetPluginBridge& bridge, WidgetWeb& web,
    PluginFileActions& fileActions, WidgetAlertPresenter& alerts, Options options, std::function<void()> onChange)
    : tabRow(std::move(row))
    , workspace(workspace)
    , bridge(bridge)
    , web(web)
    , fileActions(fileActions)
    , alerts(alerts)
    , options(std::move(options))
    , onChange(std::move(onChange))
{
    // This must be read before the default folder is adopted, since afterwards a first folder
    // could not be told from an old one.
    const bool hadFolder = tabRow->folderPath.get().has_value();
    // The members are reached through this-> because the parameters of the same names have been
    // moved from.
    const bool changed = adoptDefaultFolder(*tabRow, this->options.defaultFolderPath);
    const auto& path = tabRow->folderPath.get();
    // Only a row's first folder gets the examples: a folder the user emptied stays empty.
    if (!hadFolder && path && isEmptyDirectory(expandedTilde(*path)))
        WidgetExamples::installExamples(expandedTilde(*path));
    if (changed && this->onChange)
        this->onChange();
}

WidgetsProvider::~WidgetsProvider()
{
    *isAlive = false;
    // The flag is cleared before the dialogs are cancelled, so an answer that arrives during the
    // cancelling already finds the provider gone.
    dialogs.cancel();
}

// A missing path and an empty one both mean that the row has no folder. Callers get the path with
// the tilde expanded.
std::optional<QString> WidgetsProvider::folder() const
{
    const auto& path = tabRow->folderPath.get();
    if (!path || path->isEmpty())
        return std::nullopt;
    return expandedTilde(*path);
}

// Callbacks that capture this also carry this check and must call it before touching any member.
// The flag is held weakly, so a waiting callback does not prolong its life.
std::function<bool()> WidgetsProvider::isAliveCheck() const
{
    return [alive = std::weak_ptr(isAlive)] {
        const auto held = alive.lock();
        return held && *held;
    };
}

// Returns the real paths of the widget folders, sorted by name. A widget reached through a link is
// therefore known by its target's path and name, not by the link's.
QStringList WidgetsProvider::scanWidgetFolders() const
{
    const auto folderPath = folder();
    if (!folderPath)
        return {};
    QStringList found;
    QSet<QString> seen;
    // Hidden entries are skipped; a link to a folder counts as one. Nothing is descended into, so
    // a link that loops is looked at once.
    QDirIterator listing(*folderPath, QDir::Dirs | QDir::NoDotAndDotDot);
    while (listing.hasNext()) {
        listing.next();
        const QFileInfo entry = listing.fileInfo();
        if (!QFileInfo::exists(entry.filePath() + u'/' + pageFileName))
            continue;
        // The canonical path is empty when the entry no longer exists, for instance if it was
        // deleted since the listing reached it.
        const QString resolved = entry.canonicalFilePath();
        // Two links to one folder would ask one web view to sit in two tiles.
        if (resolved.isEmpty() || seen.contains(resolved))
            continue;
        seen.insert(resolved);
        found.append(resolved);
    }
    sortByFolderName(found);
    return found;
}

// The order depends on case: "B" (0x42) comes before "a" (0x61). Folders with equal names keep the
// order in which they were passed in.
void WidgetsProvider::sortByFolderName(QStringList& folders)
{
    // UTF-8 bytes order as code points do; composed first, so equivalent spellings are equal.
    std::vector<std::pair<QByteArray, QString>> keyed;
    keyed.reserve(std::size_t(folders.size()));
    // The key is complete before emplace_back takes over the string, because std::move by itself
    // moves nothing.
    for (QString& path : folders)
        keyed.emplace_back(fileNameOf(path).normalized(QString::NormalizationForm_C).toUtf8(), std::move(path));
    std::ranges::stable_sort(keyed, {}, &std::pair<QByteArray, QString>::first);
    folders.clear();
    for (auto& [key, path] : keyed)
        folders.append(std::move(path));
}

// Builds the host table and the tiles afresh from the folders on disk. Hosts whose folders are
// gone are not carried over and so drop out of the table.
void WidgetsProvider::refresh()
{
    const QStringList folders = scanWidgetFolders();
    QHash<QString, std::shared_ptr<WidgetHost>> table;
    table.reserve(folders.size());
    std::vector<RowItem> tiles;
    tiles.reserve(std::size_t(folders.size()));
    for (const QString& path : folders) {
        RowItem item;
        item.id = itemPrefix + path;
        item.title = fileNameOf(path);
        item.userData = path;
        // A kept host keeps its page live and its picture unread.
        auto kept = hostTable.value(item.id);
        // A null pointer means that no host with this id existed. Only such a new host loads its
        // saved picture.
        if (!kept) {
            kept = std::make_shared<WidgetHost>(item.id, item.title, path, bridge, web);
            kept->loadSnapshot(options.snapshotDirectory);
        }
        table.insert(item.id, std::move(kept));
        tiles.push_back(std::move(item));
    }
    // The hosts are set before the tiles, so that a lookup by a new tile's id already finds its
    // host.
    setHosts(std::move(table));
    setItems(std::move(tiles));
}

void WidgetsProvider::setHosts(QHash<QString, std::shared_ptr<WidgetHost>> hosts)
{
    // The new table must be in place before the notification, because observers may read it
    // through host.
    hostTable = std::move(hosts);
    hostObservers.notify();
}

std::shared_ptr<WidgetHost> WidgetsProvider::host(const QString& itemID) const
{
    return hostTable.value(itemID);
}

std::vector<RowAction> WidgetsProvider::itemActions(const RowItem&) const
{
    return {RowAction::reloadWidget, RowAction::editWidget, RowAction::openInFinder, RowAction::removeWidget};
}

void WidgetsProvider::perform(RowAction action, const RowItem& item)
{
    // The shared pointer keeps the host alive for the whole action, even if the table is replaced
    // meanwhile.
    const auto found = host(item.id);
    if (!found)
        return;
    const QUrl folderURL = QUrl::fromLocalFile(found->folder());
    switch (action) {
    case RowAction::reloadWidget:
        found->reload();
        return;
    case RowAction::editWidget:
        // The folder, not a file: the user edits the page with tools of their own choice.
        workspace.open(folderURL);
        return;
    case RowAction::openInFinder:
        fileActions.revealInFinder(folderURL);
        return;
    case RowAction::removeWidget:
        removeWidget(found);
        return;
    default:
        return;
    }
}

void WidgetsProvider::removeWidget(const std::shared_ptr<WidgetHost>& host)
{
    // The id and the paths are captured by value, as the host may be gone when the callback runs.
    // The tile stays until then.
    fileActions.moveToTrash(QUrl::fromLocalFile(host->folder()),
        [this, stands = isAliveCheck(), itemID = host->id(), folderPath = host->folder(), snapshotFolder = options.snapshotDirectory] {
            // A provider made since keeps the picture: only the panel that removed it may delete it.
            if (stands())
                finishRemoval(itemID, folderPath, snapshotFolder);
        });
}

void WidgetsProvider::finishRemoval(const QString& itemID, const QString& folderPath, const QString& snapshotFolder)
{
    // The host is taken out of a copy, which then goes through setHosts so that observers hear of
    // it. This comes before the picture is deleted: a host still in the table could have its
    // picture taken again when the overlay hides.
    auto hosts = hostTable;
    if (hosts.remove(itemID))
        setHosts(std::move(hosts));
    WidgetHost::deleteSnapshot(folderPath, snapshotFolder);
    web.forgetPicture(WidgetHost::snapshotURL(folderPath, snapshotFolder));
    refresh();
}

std::vector<RowMenuAction> WidgetsProvider::rowMenuActions() const
{
    using Kind = RowMenuAction::Kind;
    return {Kind::newWidget, Kind::addWidget, Kind::chooseFolder, Kind::openWidgetsFolder, Kind::getWidgets, Kind::howWidgetsWork};
}

void WidgetsProvider::handleRowMenuAction(const RowMenuAction& action)
{
    using Kind = RowMenuAction::Kind;
    switch (action.kind()) {
    case Kind::newWidget:
        createWidget();
        return;
    case Kind::addWidget:
        addWidget();
        return;
    case Kind::chooseFolder:
        chooseFolder();
        return;
    case Kind::openWidgetsFolder:
        openWidgetsFolder();
        return;
    case Kind::getWidgets:
        workspace.open(options.widgetTemplatesURL);
        return;
    case Kind::howWidgetsWork:
        workspace.open(options.widgetsGuideURL);
        return;
    default:
        return;
    }
}

void WidgetsProvider::createWidget()
{
    const auto rowFolder = folder();
    if (!rowFolder)
        return;
    // The folder is captured when the question is asked, so the widget is created there even if
    // the row points elsewhere by the time of the answer.
    alerts.askForNewWidget(dialogs.token(), [this, stands = isAliveCheck(), rowFolder = *rowFolder](const std::optional<QString>& typed) {
        if (typed && stands())
            writeNewWidget(rowFolder, *typed);
    });
}

// Cleans the name, makes the folder and fills it with the blank files. A name with nothing left
// after cleaning creates nothing, and the first failure is logged and ends the work before the
// refresh.
void WidgetsProvider::writeNewWidget(const QString& rowFolder, const QString& typed)
{
    const QString name = sanitizedFolderName(typed);
    if (name.isEmpty())
        return;
    const QString target = uniqueFolderURL(rowFolder, name);
    const auto fail = [&target](const QString& reason) {
        AppLog::providers().error("не создать новый виджет %{public}s: %{public}s", {target, reason});
    };
    if (const auto failure = makeFolder(target))
        return fail(*failure);
    for (const WidgetExamples::File& file : WidgetExamples::blankWidgetFiles()) {
        if (const auto written = WidgetExamples::writeNewFile(QDir(target).filePath(file.name), file.body); !written)
            return fail(written.error());
    }
    refresh();
    workspace.open(QUrl::fromLocalFile(target));
}

// Makes a typed name usable as a single folder name. " ..a/b:c " is trimmed, its separators become
// dashes, giving "..a-b-c", and the leading dots go, leaving "a-b-c".
QString WidgetsProvider::sanitizedFolderName(const QString& typed)
{
    QString name = typed.trimmed();
    for (QChar& character : name) {
        if (character == u'/' || character == u'\\' || character == u':')
            character = u'-';
    }
    name.removeIf([](QChar character) { return character.unicode() < 0x20 || character.unicode() == 0x7f; });
    // Leading dots would make the folder hidden, and scanWidgetFolders skips hidden entries.
    // Control characters are removed earlier, so none can stand in front of a dot and shield it.
    qsizetype dots = 0;
    while (dots < name.size() && name[dots] == u'.')
        ++dots;
    name.remove(0, dots);
    // The length is limited last, so characters that were removed do not count towards it.
    return name.left(characterCutPosition(name, maximumNameLength));
}

// Returns a path without creating it. If "clock" is taken, it tries "clock-1", then "clock-2" and
// so on.
QString WidgetsProvider::uniqueFolderURL(const QString& parent, const QString& name)
{
    const QDir folder(parent);
    const QString wanted = folder.filePath(name);
    if (!mayExist(wanted))
        return wanted;
    // A parent that refuses every name (a file, say) ends the search; making the last candidate
    // then reports why.
    for (qint64 counter = 1; counter < maximumAttempts; ++counter) {
        const QString candidate = folder.filePath(name + u'-' + QString::number(counter));
        if (!mayExist(candidate))
            return candidate;
    }
    // This last candidate is returned without being checked.
    return folder.filePath(name + u'-' + QString::number(maximumAttempts));
}

void WidgetsProvider::addWidget()
{
    const auto rowFolder = folder();
    if (!rowFolder)
        return;
    fileActions.chooseFolder(dialogs.token(), [this, stands = isAliveCheck()](const std::optional<QUrl>& chosen) {
        if (chosen && stands())
            copyWidget(chosen->toLocalFile());
    });
}

void WidgetsProvider::copyWidget(const QString& source)
{
    // The row may have been pointed elsewhere while the chooser was open.
    const auto rowFolder = folder();
    if (!rowFolder)
        return;
    const auto fail = [&source](const QString& reason) {
        AppLog::providers().error("не скопировать виджет из %{public}s: %{public}s", {source, reason});
    };
    // The row's folder may not exist yet, and the copy needs it as its parent.
    if (const auto failure = makeFolder(*rowFolder))
        return fail(*failure);
    // Cleaning removes a trailing slash: "/a/clock/" becomes "/a/clock". Otherwise fileNameOf
    // would return an empty name for the destination.
    const QString cleaned = QDir::cleanPath(source);
    const QString destination = uniqueFolderURL(*rowFolder, fileNameOf(cleaned));
    if (const auto copied = DropFileOperations().copyItem(cleaned, destination); !copied)
        return fail(copied.error().localizedDescription());
    refresh();
}

void WidgetsProvider::chooseFolder()
{
    fileActions.chooseFolder(dialogs.token(), [this, stands = isAliveCheck()](const std::optional<QUrl>& chosen) {
        if (chosen && stands())
            folderChosen(chosen->toLocalFile());
    });
}

void WidgetsProvider::folderChosen(const QString& path)
{
    // The new path must be stored before onChange and refresh, since refresh reads the folder from
    // the row. No examples are installed on this path, even when the chosen folder is empty.
    adoptChosenFolder(*tabRow, path);
    if (onChange)
        onChange();
    refresh();
}

void WidgetsProvider::openWidgetsFolder()
{
    const auto rowFolder = folder();
    if (!rowFolder)
        return;
    // A folder that cannot be made is opened all the same; the file manager says what is wrong.
    makeFolder(*rowFolder);
    workspace.open(QUrl::fromLocalFile(*rowFolder));
}

void WidgetsProvider::overlayDidShow()
{
    // Scanning at each show picks up folders that were added or removed while the overlay was
    // hidden.
    overlayVisible = true;
    refresh();
}

void WidgetsProvider::overlayDidHide()
{
    overlayVisible = false;
    dialogs.cancel();
    // The cancelled source is replaced, so that dialogs opened at the next show get tokens from a
    // new one.
    dialogs = CancellationSource();
    // The pictures go to the same directory from which refresh loads them for new hosts.
    for (const auto& kept : std::as_const(hostTable))
        kept->takeSnapshot(options.snapshotDirectory);
}

} // namespace lumenfly
