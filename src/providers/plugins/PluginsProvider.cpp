/*
 * Keeps one table entry per executable file of the row's folder and turns that table into tiles.
 * refresh() is the hub: it lists the folder, carries known entries over by path, judges trust by
 * content digest and hands out the tiles; it runs nothing. The tick loop, the delayed folder
 * refresh and overlayDidShow() call it first and then runDuePlugins(), which reads the table it
 * built. A run goes through runPlugin(), finishRun() and applyRunResult(), which stores the result
 * and refreshes again. Waits and runs are tasks that may resume late, so they check cancellation,
 * a run token and the generation counter before they touch the state.
 */
#include "providers/plugins/PluginsProvider.h"

#include "plugins/PluginExamples.h"
#include "plugins/PluginFileActionsRowMenu.h"
#include "plugins/PluginFileSafety.h"
#include "plugins/PluginTiles.h"
#include "plugins/PluginTrust.h"
#include "providers/RowFolders.h"
#include "runtime/AppLog.h"
#include "runtime/AtomicFileWriter.h"
#include "runtime/Awaitables.h"
#include "runtime/PrivateFiles.h"
#include "runtime/RegularFile.h"
#include "services/WorkspaceClient.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace lumenfly {

namespace {

// Only a lone "~" or a leading "~/" is expanded: "~/plugins" becomes the home folder plus
// "/plugins", as mid(1) keeps the slash. Something like "~name/x" comes back unchanged.
QString expandedTilde(const QString& path)
{
    if (path == u'~')
        return QDir::homePath();
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// Nothing means the file could not be opened or read; an empty file gives an empty byte array
// instead.
std::optional<QByteArray> readWhole(const QString& path)
{
    auto file = RegularFile::open(path);
    if (!file)
        return std::nullopt;
    QByteArray bytes = (*file)->readAll();
    // readAll() reports no failure itself and may return just the part it got, so the error is
    // checked afterwards and a partial read is dropped.
    if ((*file)->error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// Without a slash lastIndexOf() gives -1, so mid(0) returns the whole text.
QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// Marks are kept by resolved path; a file already gone is resolved through its folder.
QString resolvedPath(const QString& path)
{
    const QFileInfo info(path);
    if (const QString resolved = info.canonicalFilePath(); !resolved.isEmpty())
        return resolved;
    if (const QString folder = info.absoluteDir().canonicalPath(); !folder.isEmpty())
        return folder + u'/' + info.fileName();
    return path;
}

// The dot belongs to the prefix: "manage-plugins.1h.sh" matches, "manage-plugins-old.sh" does not.
bool isManagement(const QString& path)
{
    return fileNameOf(path).startsWith(QStringLiteral("manage-plugins."));
}

// The management plugin we install prints its texts in English: those are shown in the interface
// language, and a line the user changed stands as printed.
void translateManagementTexts(std::vector<PluginItem>& items, const Localization& localization)
{
    static const std::pair<QString, QString> keys[] = {
        {QStringLiteral("Plugins"), QStringLiteral("tabRow.plugins")},
        {QStringLiteral("Add or create →"), QStringLiteral("plugins.addOrCreate")},
        {QStringLiteral("New Plugin…"), QStringLiteral("plugins.newPlugin")},
        {QStringLiteral("Add Plugin…"), QStringLiteral("plugins.addPlugin")},
        {QStringLiteral("Get More Plugins…"), QStringLiteral("plugins.getMore")},
        {QStringLiteral("Open Plugins Folder"), QStringLiteral("plugins.openFolder")},
        {QStringLiteral("How Plugins Work"), QStringLiteral("plugins.howItWorks")},
    };
    for (auto& item : items) {
        // Trimming serves the comparison only. A match must be exact, down to the ellipsis and the
        // arrow, and then replaces the whole text, surrounding spaces included.
        const auto key = std::ranges::find(keys, item.text.trimmed(), &std::pair<QString, QString>::first);
        if (key != std::end(keys))
            item.text = localization.localizedString(key->second);
        // Submenus are translated too, at whatever depth, even below an entry whose own text did
        // not match.
        translateManagementTexts(item.children, localization);
    }
}

// The file name alone decides about translation: another plugin that prints "Plugins" keeps its
// own word.
PluginOutput parsedOutput(const QString& file, const QString& text, const Localization& localization)
{
    PluginOutput output = PluginOutput::parse(text);
    if (isManagement(file)) {
        translateManagementTexts(output.headerLines, localization);
        translateManagementTexts(output.menuItems, localization);
    }
    return output;
}

} // namespace

PluginsProvider::PluginsProvider(std::shared_ptr<TabRow> row, WorkspaceClient& workspace, PluginTrustRecords trust, const PluginRunner& runner,
    PluginAlertPresenter& alerts, PluginFileActions& fileActions, CommandLauncher& commands, FileWatcher& files, Executor& executor,
    Localization localization, Options options, std::function<void()> onChange)
    : tabRow(std::move(row))
    , workspace(workspace)
    , trust(std::move(trust))
    , runner(runner)
    , alerts(alerts)
    , fileActions(fileActions)
    , commands(commands)
    , files(files)
    , executor(executor)
    , localization(std::move(localization))
    , options(std::move(options))
    , onChange(std::move(onChange))
{
    // Must be read before adoptDefaultFolder(), which may give the row a folder; afterwards a row
    // that just got one looks like a row that had one.
    const bool hadFolder = tabRow->folderPath.get().has_value();
    const bool changed = adoptDefaultFolder(*tabRow, this->options.defaultFolderPath);
    const auto& path = tabRow->folderPath.get();
    // Something else in the folder's place is refused once, here, and nothing is written to it;
    // listing it finds nothing.
    const bool isFolderOrMissing = path && !path->isEmpty() && RegularFile::checkFolderOrMissing(expandedTilde(*path));
    if (this->options.installExamples && isFolderOrMissing) {
        const QString folderPath = expandedTilde(*path);
        // Only a folder adopted just now and found empty gets the full set. A folder the row
        // already named goes to upgradeExamples(), even when it is empty.
        if (!hadFolder && isEmptyDirectory(folderPath))
            PluginExamples::installExamples(folderPath);
        else
            PluginExamples::upgradeExamples(folderPath);
    }
    // This call comes from inside the constructor, so the callback runs before the caller holds
    // the provider.
    if (changed && this->onChange)
        this->onChange();
}

// The flag is cleared before the dialogs are cancelled, so an answer that arrives during the
// cancelling already finds the provider gone. The members still exist at that point, so a weak
// pointer alone would not tell.
PluginsProvider::~PluginsProvider()
{
    *isAlive = false;
    dialogs.cancel();
    stopTicking();
    stopFolderWatcher();
}

// A row without a path and a row with an empty one both give nothing. The tilde is expanded here,
// links are not resolved.
std::optional<QString> PluginsProvider::folder() const
{
    const auto& path = tabRow->folderPath.get();
    if (!path || path->isEmpty())
        return std::nullopt;
    return expandedTilde(*path);
}

QStringList PluginsProvider::pluginFiles() const
{
    const auto folderPath = folder();
    if (!folderPath)
        return {};
    // Entries are never links, so resolving the folder once resolves every file in it.
    const QString resolvedFolder = QFileInfo(*folderPath).canonicalFilePath();
    // A missing folder has an empty canonical path; going on would build file paths that start at
    // the root.
    if (resolvedFolder.isEmpty())
        return {};
    QStringList found;
    // No hidden entries, no folders, no links: only the regular files the user may run.
    QDirIterator listing(resolvedFolder, QDir::Files | QDir::NoSymLinks | QDir::Executable | QDir::NoDotAndDotDot);
    while (listing.hasNext()) {
        listing.next();
        // The root folder already ends with a slash, so a file there is "/a.sh" and not "//a.sh".
        // These paths are the keys of the table, the running marks and the cache, so one file
        // needs one spelling.
        found.append(resolvedFolder.endsWith(u'/') ? resolvedFolder + listing.fileName() : resolvedFolder + u'/' + listing.fileName());
    }
    return sortedPluginFiles(std::move(found));
}

QStringList PluginsProvider::sortedPluginFiles(QStringList paths)
{
    std::ranges::sort(paths, [](const QString& left, const QString& right) {
        const bool leftFirst = isManagement(left);
        // When just one side is a management plugin, that alone decides; otherwise the names do.
        // Both orders of the same pair thus never count as less, as the sort requires.
        if (leftFirst != isManagement(right))
            return leftFirst;
        return QString::compare(fileNameOf(left), fileNameOf(right), Qt::CaseSensitive) < 0;
    });
    return paths;
}

// Named by the digest of the path, not of the content: files of the same name in two folders do
// not share a cache, and an edited plugin overwrites its earlier output.
QString PluginsProvider::cacheFileURL(const QString& file) const
{
    return QDir(options.cacheDirectory).filePath(sha256Text(file.toUtf8()) + QStringLiteral(".out"));
}

// Hands out a copy, so the result stays usable after a refresh has replaced the table.
std::optional<PluginState> PluginsProvider::state(const QString& file) const
{
    const auto found = entryIndex.constFind(file);
    if (found == entryIndex.constEnd())
        return std::nullopt;
    return entries[*found].state;
}

// Builds the new table beside the old one, because known files are copied from the old entries
// through the old index. Files no longer listed drop out simply by not being copied.
void PluginsProvider::refresh()
{
    // Covers a folder that was not there when the panel was shown: a later tick starts watching it
    // once it exists.
    if (overlayVisible && !watcher)
        startFolderWatcher();

    const QStringList listed = pluginFiles();
    std::optional<PluginAllowlist> allowlist;
    std::vector<Entry> table;
    table.reserve(std::size_t(listed.size()));
    QHash<QString, std::size_t> index;
    index.reserve(listed.size());
    for (const QString& file : listed) {
        const auto previous = entryIndex.constFind(file);
        const bool isNew = previous == entryIndex.constEnd();
        Entry entry;
        if (isNew)
            entry.state.file = file;
        else
            entry = entries[*previous];
        PluginState& state = entry.state;
        const auto bytes = readPluginFile(file);
        state.refusal.reset();
        // A file that merely cannot be read gets no refusal. It has no digest either, so it counts
        // as not allowed below.
        if (!bytes && bytes.error() != PluginFileProblem::unreadable)
            state.refusal = bytes.error();
        if (bytes) {
            const QString digest = sha256Text(*bytes);
            // New content makes the old result meaningless. Clearing finishedAt also makes the
            // plugin due at once, if it is trusted. A file that was unreadable at the last refresh
            // has no digest to compare, so it starts afresh here as well.
            if (state.hash != digest) {
                state.output.reset();
                state.lastRun.reset();
                entry.finishedAt.reset();
                state.timedOut = false;
                state.exitStatus = 0;
            }
            state.hash = digest;
        } else {
            // The last output stays for now, but without a digest the file cannot be trusted; the
            // next successful read clears that output.
            state.hash.reset();
        }
        state.interval = PluginInterval::fromFileName(fileNameOf(file));
        if (state.hash) {
            // Once per refresh: nothing can change the preferences before it ends, and building
            // the sets for every file was most of a large row's refresh.
            if (!allowlist)
                allowlist = trust.pluginAllowlistProvider ? trust.pluginAllowlistProvider() : PluginAllowlist();
            // Trust is asked for the path together with the digest of these very bytes, so an
            // edited file is judged again.
            state.isAllowed = isPluginTrusted(*allowlist, file, *state.hash);
        } else {
            state.isAllowed = false;
        }
        // The cache is consulted only when a file first enters the table. A known file whose
        // content changed has just lost its output, and must not get the old one back from disk.
        if (isNew && !state.output) {
            if (const auto cached = readWhole(cacheFileURL(file))) {
                const QString text = QString::fromUtf8(*cached);
                // Text that is not UTF-8 shows nothing rather than replacement characters.
                if (!text.isEmpty() && text.toUtf8() == *cached)
                    state.output = parsedOutput(file, text, localization);
            }
        }
        // The size before the push is the position the entry is about to take: the first file gets
        // 0.
        index.insert(file, table.size());
        table.push_back(std::move(entry));
    }
    // Table and index are replaced together, as the index holds positions in exactly this table.
    entries = std::move(table);
    entryIndex = std::move(index);

    // The records were fetched in the loop only if some file could be read. They are fetched here
    // otherwise, so marks are also pruned when the folder has become empty.
    pruneUserCreatedMarks(allowlist ? *allowlist : (trust.pluginAllowlistProvider ? trust.pluginAllowlistProvider() : PluginAllowlist()));

    std::vector<RowItem> tiles;
    tiles.reserve(entries.size());
    for (const Entry& entry : entries)
        tiles.push_back(PluginTiles::tileItem(entry.state.file, entry.state, localization));
    setItems(std::move(tiles));
}

// Drops the user-created marks of files that have vanished from the row's folder; marks that
// belong to other folders stay.
void PluginsProvider::pruneUserCreatedMarks(const PluginAllowlist& allowlist)
{
    if (allowlist.userCreatedPaths.empty())
        return;
    const auto folderPath = folder();
    if (!folderPath)
        return;
    const QFileInfo info(*folderPath);
    const QString resolved = info.canonicalFilePath();
    // A file that seems absent proves nothing while the folder itself is missing or unreadable, so
    // no mark is removed then.
    if (resolved.isEmpty() || !info.isDir() || !info.isReadable())
        return;
    // The closing slash keeps neighbours apart: with "/a/plugins/" a mark for
    // "/a/plugins-old/x.sh" does not match.
    const QString prefix = resolved + u'/';
    for (const QString& path : allowlist.userCreatedPaths) {
        // exists() follows links and is false for a link whose target is gone, hence the separate
        // link test: the mark stays as long as the link is there.
        if (path.startsWith(prefix) && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink() && trust.unmarkPluginUserCreated)
            trust.unmarkPluginUserCreated(QUrl::fromLocalFile(path));
    }
}

std::vector<RowMenuAction> PluginsProvider::rowMenuActions() const
{
    using Kind = RowMenuAction::Kind;
    return {Kind::newPlugin, Kind::addPlugin, Kind::chooseFolder, Kind::openPluginsFolder, Kind::getMorePlugins, Kind::howPluginsWork};
}

// The tile's userData holds the plugin's path; an item without it is ignored.
void PluginsProvider::perform(RowAction action, const RowItem& item)
{
    if (action == RowAction::openInFinder && item.userData)
        fileActions.revealInFinder(QUrl::fromLocalFile(*item.userData));
}

void PluginsProvider::handleRowMenuAction(const RowMenuAction& action)
{
    using Kind = RowMenuAction::Kind;
    // The path as the row stores it, with its tilde not yet expanded.
    const auto& folderPath = tabRow->folderPath.get();
    switch (action.kind()) {
    case Kind::chooseFolder:
        chooseFolder();
        return;
    case Kind::openPluginsFolder:
        PluginRowMenu::openPluginsFolder(folderPath, workspace);
        return;
    case Kind::getMorePlugins:
        workspace.open(PluginRowMenu::pluginCatalogueURL());
        return;
    case Kind::writingPlugins:
        workspace.open(PluginRowMenu::pluginFormatGuideURL());
        return;
    case Kind::howPluginsWork:
        workspace.open(PluginRowMenu::pluginsGuideURL());
        return;
    case Kind::newPlugin:
        // The callbacks hold a bare pointer to this provider, so the check of whether it still
        // stands is handed over with them. The token ends the dialog when the panel hides.
        PluginRowMenu::createPlugin(folderPath, alerts, fileActions, dialogs.token(),
            {
                isAliveCheck(),
                [this](const QUrl& file) { trust.markPluginUserCreated(file); },
                [this] { refresh(); },
                [this] { return overlayVisible; },
                [this](const QUrl& file) { runPlugin(file.toLocalFile()); },
            });
        return;
    case Kind::addPlugin:
        PluginRowMenu::addPlugin(folderPath, fileActions, dialogs.token(), isAliveCheck(), [this] { refresh(); });
        return;
    default:
        return;
    }
}

// Holds only a weak pointer, so a waiting dialog does not keep the flag alive. It answers false
// both during destruction, when the flag is cleared, and later, when the flag itself is gone.
std::function<bool()> PluginsProvider::isAliveCheck() const
{
    return [alive = std::weak_ptr(isAlive)] {
        const auto held = alive.lock();
        return held && *held;
    };
}

void PluginsProvider::chooseFolder()
{
    fileActions.chooseFolder(dialogs.token(), [this, stands = isAliveCheck()](const std::optional<QUrl>& chosen) {
        // stands() comes before folderChosen(), because the answer may arrive when `this` no
        // longer points to a provider.
        if (chosen && stands())
            folderChosen(chosen->toLocalFile());
    });
}

// The row must name the new folder first, since the watcher and the refresh read the path from it.
// Forgetting before the refresh also keeps results of runs from the old folder out of the new
// table.
void PluginsProvider::folderChosen(const QString& path)
{
    adoptChosenFolder(*tabRow, path);
    if (onChange)
        onChange();
    forgetAllPlugins();
    if (overlayVisible)
        startFolderWatcher();
    refresh();
}

void PluginsProvider::activate(const RowItem& item)
{
    // A true answer also proves that userData is set, so it can be dereferenced below.
    if (activationAsks(item))
        requestApproval(*item.userData);
}

// Only a listed file that is neither trusted nor refused leads to a question; activating a trusted
// plugin's tile does nothing.
bool PluginsProvider::activationAsks(const RowItem& item) const
{
    if (!item.userData)
        return false;
    const auto found = entryIndex.constFind(*item.userData);
    // Approving a file that others can change would not let it run: its tile says why.
    return found != entryIndex.constEnd() && !entries[*found].state.isAllowed && !entries[*found].state.refusal;
}

void PluginsProvider::requestApproval(const QString& pluginFile)
{
    if (pendingApprovals.contains(pluginFile))
        return;
    // Marked before the task starts, so a second click cannot open a second question for the same
    // file.
    pendingApprovals.insert(pluginFile);
    // What the trust records reach may be gone with this provider, at quitting.
    auto record = [record = trust.onPluginApproved, stands = isAliveCheck()](const QString& digest) {
        if (record && stands())
            record(digest);
    };
    tasks.start([this, file = pluginFile, record = std::move(record)](CancellationToken providerGone) -> QCoro::Task<> {
        auto asking = approvePlugin(alerts, executor, file, record, dialogs.token());
        const bool approved = co_await std::move(asking);
        // The provider may have gone while the user was deciding, so this is checked before a
        // member is touched.
        if (providerGone.isCancelled())
            co_return;
        // Removed for a yes and a no alike; otherwise a declined file could not be asked about
        // again.
        pendingApprovals.remove(file);
        if (!approved)
            co_return;
        // Reads the trust records again, so the tile shows the approval before the first run. That
        // run does not wait for the interval, but is skipped if the panel has been hidden
        // meanwhile.
        refresh();
        if (overlayVisible)
            runPlugin(file);
    });
}

// The flag is set first, as refresh() starts the watcher only while shown, and the refresh
// precedes the due runs, which read its table.
void PluginsProvider::overlayDidShow()
{
    overlayVisible = true;
    refresh();
    runDuePlugins();
    startTicking();
    startFolderWatcher();
}

void PluginsProvider::overlayDidHide()
{
    overlayVisible = false;
    dialogs.cancel();
    // A cancelled source stays cancelled, so dialogs opened at the next showing need a new one.
    // Runs already started are not tied to it: they finish while hidden and their results are
    // kept.
    dialogs = CancellationSource();
    stopTicking();
    stopFolderWatcher();
}

void PluginsProvider::startTicking()
{
    // Ends an earlier loop, so two never tick side by side. Each loop holds its own source and
    // sees its own cancellation even after tickSource points to the next one.
    stopTicking();
    auto source = std::make_shared<CancellationSource>();
    tickSource = source;
    tasks.start([this, source](CancellationToken providerGone) -> QCoro::Task<> {
        while (true) {
            // The pause comes first because overlayDidShow() has just done the first pass itself.
            auto pause = sleepFor(executor, tickInterval, source->token());
            co_await pause;
            if (providerGone.isCancelled() || source->isCancelled())
                co_return;
            if (overlayVisible) {
                refresh();
                runDuePlugins();
            }
        }
    });
}

void PluginsProvider::stopTicking()
{
    if (tickSource)
        tickSource->cancel();
    tickSource.reset();
}

void PluginsProvider::startFolderWatcher()
{
    stopFolderWatcher();
    const auto folderPath = folder();
    // Without a folder the watcher stays null, which makes refresh() try again while the panel is
    // shown.
    if (!folderPath || !QFileInfo(*folderPath).isDir())
        return;
    // An event already on its way to the main queue may arrive after this provider is gone.
    auto made = std::make_unique<FolderWatcher>(files, QUrl::fromLocalFile(*folderPath), [this, alive = std::weak_ptr(isAlive)] {
        const auto held = alive.lock();
        if (held && *held)
            scheduleFolderRefresh();
    });
    // A watcher that got no event source is thrown away, so it does not pass for a working one.
    if (made->source)
        watcher = std::move(made);
}

void PluginsProvider::stopFolderWatcher()
{
    // A refresh still waiting for its delay came from the old watcher and is dropped with it.
    if (folderRefreshSource)
        folderRefreshSource->cancel();
    folderRefreshSource.reset();
    if (watcher)
        watcher->source.reset();
    watcher.reset();
}

void PluginsProvider::scheduleFolderRefresh()
{
    if (folderRefreshSource)
        folderRefreshSource->cancel();
    auto source = std::make_shared<CancellationSource>();
    folderRefreshSource = source;
    tasks.start([this, source](CancellationToken providerGone) -> QCoro::Task<> {
        auto pause = sleepFor(executor, folderRefreshDelay, source->token());
        co_await pause;
        if (providerGone.isCancelled() || source->isCancelled())
            co_return;
        // Reaching this point uncancelled means no newer event has replaced the source, so the one
        // cleared here is this task's own.
        folderRefreshSource.reset();
        if (overlayVisible) {
            refresh();
            runDuePlugins();
        }
    });
}

void PluginsProvider::runDuePlugins()
{
    const Seconds now = executor.clock().uptime();
    QStringList due;
    for (const Entry& entry : entries) {
        const PluginState& state = entry.state;
        if (!state.isAllowed || running.contains(state.file))
            continue;
        // A plugin without a finish time is due at once, also when its tile already shows cached
        // output. With an interval of 60 seconds and a result at uptime 100 it is due from 160 on,
        // and starts at the first check after that.
        if (!entry.finishedAt || now - *entry.finishedAt >= Seconds(state.interval.seconds))
            due.append(state.file);
    }
    // Collected first: a run may end at once and refresh the table.
    for (const QString& file : due)
        runPlugin(file);
}

// Does not look at the interval, so approval and reruns can start a plugin early. A file that
// already runs, cannot be read or is not trusted is passed over silently.
void PluginsProvider::runPlugin(const QString& file)
{
    if (running.contains(file))
        return;
    const auto bytes = readPluginFile(file);
    if (!bytes)
        return;
    // Judged as the file is now, not as at the last refresh; only the user may change it from here on.
    const PluginAllowlist allowlist = trust.pluginAllowlistProvider ? trust.pluginAllowlistProvider() : PluginAllowlist();
    if (!isPluginTrusted(allowlist, file, sha256Text(*bytes)))
        return;
    const std::uint64_t token = ++nextRunToken;
    // Remembered so that finishRun() can tell whether plugins were forgotten while this run was
    // under way.
    const std::uint64_t startGeneration = generation;
    running.insert(file, token);
    QMap<QString, QString> environment;
    environment.insert(QStringLiteral("LUMENFLY_ROW_ID"), tabRow->id.toString(QUuid::WithoutBraces).toUpper());
    // Everything is captured by value, since the task outlives this call and the caller's `file`
    // reference may not.
    tasks.start([this, file, token, startGeneration, environment](CancellationToken providerGone) -> QCoro::Task<> {
        // A provider that is discarded ends its runs: nothing is left running for a dead row.
        auto pending = runner.run(file, options.timeout, environment, providerGone);
        const PluginRunResult result = co_await std::move(pending);
        if (providerGone.isCancelled())
            co_return;
        finishRun(file, token, startGeneration, result);
    });
}

void PluginsProvider::finishRun(const QString& file, std::uint64_t token, std::uint64_t startGeneration, const PluginRunResult& result)
{
    // Every run clears its own mark, kept or not, so no plugin is left marked as running for
    // good; a newer run of the same file keeps its own.
    const auto mark = running.constFind(file);
    // Example: run 7 is forgotten and run 8 of the same file starts. When 7 ends it finds 8 here
    // and leaves the mark alone.
    if (mark != running.constEnd() && *mark == token)
        running.erase(mark);
    // Forgetting even one plugin raises the generation, so results of other plugins' runs then
    // under way are dropped too; those plugins run again once due.
    if (startGeneration != generation)
        return;
    applyRunResult(file, result);
}

void PluginsProvider::applyRunResult(const QString& file, const PluginRunResult& result)
{
    // Line breaks plus one, so an empty output is logged as one line.
    AppLog::providers().info("plugin %{public}s: exit %d, timedOut %{bool}d, %ld lines",
        {fileNameOf(file), result.exitStatus, result.timedOut, result.stdout.count(u'\n') + 1});
    // The file may have left the folder, and so the table, while it ran.
    const auto found = entryIndex.constFind(file);
    if (found == entryIndex.constEnd())
        return;
    Entry& entry = entries[*found];
    entry.state.lastRun = executor.clock().now();
    // Set after a timeout as well, so a plugin that hangs waits its full interval before the next
    // try.
    entry.finishedAt = executor.clock().uptime();
    entry.state.timedOut = result.timedOut;
    entry.state.exitStatus = result.exitStatus;
    // A run that timed out leaves the last complete output in place, in the table and in the
    // cache.
    if (!result.timedOut) {
        // An empty output is stored as a result without lines, which differs from having no result
        // yet.
        entry.state.output = result.stdout.isEmpty() ? PluginOutput() : parsedOutput(file, result.stdout, localization);
        writeOutputCache(file, result.stdout);
    }
    // Must stay last: the refresh replaces the table, and `entry` would then refer to freed
    // memory.
    refresh();
}

// A failed write is only logged; the output stays in the table and is missing just for a later
// provider.
void PluginsProvider::writeOutputCache(const QString& file, const QString& text) const
{
    QString failure;
    if (const auto made = PrivateFiles::makeFolder(options.cacheDirectory); !made) {
        failure = made.error();
    } else {
        const auto written = AtomicFileWriter().write(cacheFileURL(file), text.toUtf8());
        if (!written)
            failure = written.error();
    }
    if (!failure.isEmpty())
        AppLog::providers().error("не записать кэш плагина %{public}s: %{public}s", {fileNameOf(file), failure});
}

void PluginsProvider::forgetPlugin(const QString& file)
{
    if (const auto found = entryIndex.constFind(file); found != entryIndex.constEnd()) {
        // Erasing moves the later entries down, so their old positions are wrong: with three
        // entries, removing position 1 turns 2 into 1. The index is therefore rebuilt in full.
        entries.erase(entries.begin() + std::ptrdiff_t(*found));
        entryIndex.clear();
        for (std::size_t position = 0; position < entries.size(); ++position)
            entryIndex.insert(entries[position].state.file, position);
    }
    // Lets a file at the same path start again even if the old run has not ended; the old result
    // is rejected by its generation.
    running.remove(file);
    // The file is usually gone by now, so its path is resolved through its folder to match the
    // recorded mark.
    if (trust.unmarkPluginUserCreated)
        trust.unmarkPluginUserCreated(QUrl::fromLocalFile(resolvedPath(file)));
    ++generation;
    refresh();
}

// Leaves the tiles as they are until the caller refreshes. Runs in progress are not stopped, but
// the new generation keeps their results out; cache files stay on disk.
void PluginsProvider::forgetAllPlugins()
{
    // The next refresh while shown watches whatever folder the row names now.
    stopFolderWatcher();
    entries.clear();
    entryIndex.clear();
    running.clear();
    ++generation;
}

} // namespace lumenfly
