/*
 * Keeps a sorted list of applications, merged from a scan of the search roots and the applications
 * running now. reload() scans on the pool and returns to the main thread, where the result is
 * stored and apply() merges it, calling onChange only when the list differs. Folder events go
 * through handle(), which waits for a quiet period before reload(); a change of the running
 * applications goes straight to apply() once a scan has been applied. Tasks and callbacks hold the
 * index weakly, so those that outlive it do nothing.
 */
#include "search/AppIndex.h"

#include "platform/DesktopEntry.h"
#include "platform/FileWatcher.h"
#include "runtime/AppLog.h"
#include "runtime/Awaitables.h"
#include "runtime/Localization.h"
#include "runtime/NotificationCenter.h"
#include "runtime/Observation.h"
#include "search/SearchText.h"
#include "services/BundleIdentifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <tuple>
#include <utility>

#include <sys/stat.h>

namespace lumenfly {

namespace {

using InstalledApp = AppIndex::InstalledApp;

// Plain ascending order of these fields; the first candidate in it is the better copy.
struct Rank {
    bool inFirstRoot = false;
    bool isRunningCopy = false;
    int rootIndex = 0;
    int depth = 0;
    QString pathKey;

    bool operator<(const Rank& other) const
    {
        // The flags are negated because false sorts before true, so a copy in the first root comes
        // first, then a running one. The path comes last and settles ties, which keeps the choice
        // independent of listing order.
        return std::tuple(!inFirstRoot, !isRunningCopy, rootIndex, depth, pathKey)
            < std::tuple(!other.inFirstRoot, !other.isRunningCopy, other.rootIndex, other.depth, other.pathKey);
    }
};

// An installed or running application competing for one key in mergeCandidates(); one that runs
// from outside the roots has no icon name.
struct Candidate {
    std::optional<QString> bundleID;
    QString name;
    QUrl url;
    Rank rank;
    QString iconName {};
};

QString lastComponentWithoutExtension(const QUrl& url)
{
    // cleanPath() drops a trailing slash, which would leave the file name empty: "/x/Foo.app/"
    // gives "Foo".
    return QFileInfo(QDir::cleanPath(url.toLocalFile())).completeBaseName();
}

QString resolvedPath(const QString& path)
{
    // With a null buffer realpath() allocates the result with malloc, so it has to be released
    // with free().
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(QFile::encodeName(path).constData(), nullptr), &std::free);
    if (resolved)
        return QFile::decodeName(resolved.get());
    // realpath() fails for a missing path, so the parent is resolved and the last name put back:
    // with "/link" pointing to "/data", a missing "/link/gone" becomes "/data/gone". The recursion
    // ends where a path is its own parent, as "/" is.
    const QFileInfo info(path);
    const QString parent = info.path();
    if (parent != path && !parent.isEmpty())
        return QDir(resolvedPath(parent)).filePath(info.fileName());
    return path;
}

struct WalkedItem {
    QFileInfo item;
    int depth;
    QString pathKey;
};

// Device and inode: the same for every name of a folder.
using FolderIdentity = std::pair<dev_t, ino_t>;

std::optional<FolderIdentity> folderIdentity(const QString& path)
{
    // stat() follows links, so a link to a folder has the identity of its target; a missing path
    // or a plain file has none.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return FolderIdentity {status.st_dev, status.st_ino};
}

// The wanted items of a root and of each folder directly in it, with their depth and canonical
// path; hidden items are skipped and nothing deeper is looked at. A folder is entered once
// under its first name: a link back to the root, or a second link to a folder, would list
// every item in it again.
std::vector<WalkedItem> walkTwoLevels(const QString& root, const std::function<bool(const QFileInfo&)>& isWanted)
{
    const auto list = [](const QString& folder) {
        // Hidden items stay out because QDir::Hidden is not asked for. Sorting by name makes it
        // repeatable which of several links to one folder is entered.
        return QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    };
    // Only a link needs resolving: below a canonical folder, any other name is canonical too.
    const auto canonicalIn = [](const QString& canonicalFolder, const QFileInfo& item) {
        return item.isSymLink() ? resolvedPath(item.filePath()) : QDir(canonicalFolder).filePath(item.fileName());
    };
    const QString canonicalRoot = resolvedPath(root);
    std::set<FolderIdentity> visited;
    if (const auto identity = folderIdentity(root))
        visited.insert(*identity);
    std::vector<WalkedItem> found;
    for (const auto& item : list(root)) {
        // A wanted item is not entered itself, so a bundle inside another bundle is never listed.
        if (isWanted(item)) {
            found.push_back({item, 1, canonicalIn(canonicalRoot, item)});
        } else if (item.isDir()) {
            const auto identity = folderIdentity(item.filePath());
            // A folder without an identity, such as one removed since the listing, is skipped like
            // one already visited.
            if (!identity || !visited.insert(*identity).second)
                continue;
            const QString canonicalFolder = canonicalIn(canonicalRoot, item);
            for (const auto& inner : list(item.filePath()))
                if (isWanted(inner))
                    found.push_back({inner, 2, canonicalIn(canonicalFolder, inner)});
        }
    }
    return found;
}

bool isBundle(const QFileInfo& item)
{
    // isDir() follows links, so a link to a bundle counts, while a plain file named "Foo.app" does
    // not.
    return item.suffix().compare(QStringLiteral("app"), Qt::CaseInsensitive) == 0 && item.isDir();
}

QString bundleName(const QFileInfo& bundle)
{
    QString name = bundle.fileName();
    if (name.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive))
        name.chop(4);
    return name.isEmpty() ? bundle.completeBaseName() : name;
}

// "kde4/org.kde.foo.desktop" below a root is the desktop-file id "kde4-org.kde.foo".
QString desktopFileID(const QString& root, const QFileInfo& entry)
{
    QString relative = QDir(root).relativeFilePath(entry.filePath());
    // Relies on the caller having kept only names that end in ".desktop"; the ending is cut off
    // without a check.
    relative.chop(static_cast<qsizetype>(std::char_traits<char>::length(".desktop")));
    return relative.replace(u'/', u'-');
}

// All but the executor is taken by value: reload() drops the returned task, so the coroutine's
// frame is what keeps the roots, the scan and the callback alive. The executor must outlive the
// task.
QCoro::Task<> runScan(Executor& executor, std::vector<QUrl> roots, AppIndex::Scan scan, std::function<void(std::vector<InstalledApp>)> finish)
{
    co_await onQueue(executor, executor.pool());
    auto result = scan(roots);
    // The callback changes the index, which belongs to the main thread, so the result is carried
    // back there first.
    co_await resumeOnMain(executor);
    finish(std::move(result));
}

QCoro::Task<> rescanAfterQuiet(Executor& executor, CancellationToken cancellation, std::function<void()> rescan)
{
    // Each new batch of events cancels the task of the one before, so in a burst just the last
    // task gets past this wait.
    const bool slept = co_await sleepFor(executor, AppIndex::rescanDelay, cancellation);
    if (slept && !cancellation.isCancelled())
        rescan();
}

} // namespace

QString searchIndexChanged()
{
    return QStringLiteral("lumenFly.searchIndexChanged");
}

AppIndex::AppIndex(Executor& executor, std::vector<QUrl> searchRoots, std::shared_ptr<RunningAppsClient> workspace, Scan scan)
    : executor(executor), searchRoots(std::move(searchRoots)), workspace(std::move(workspace)), scan(std::move(scan))
{
    assertOnMainThread();
    // The parameter of the same name has been moved from, so the member must be named explicitly.
    for (const auto& root : this->searchRoots)
        canonicalRoots << canonicalPath(root);
}

std::shared_ptr<AppIndex> AppIndex::create(Executor& executor, FileWatcher& files, std::vector<QUrl> searchRoots,
    std::shared_ptr<RunningAppsClient> workspace, Scan scan)
{
    // The constructor is private, which std::make_shared could not call.
    std::shared_ptr<AppIndex> index(new AppIndex(executor, std::move(searchRoots), std::move(workspace), std::move(scan)));
    const std::weak_ptr<AppIndex> weak = index;
    index->self = weak;
    // The client is shared and may outlive the index, hence the weak pointer. Until a scan has
    // been applied a change is ignored, as a merge then would list the running applications alone.
    index->workspace->onRunningAppsChange = [weak] {
        if (const auto alive = weak.lock(); alive && alive->installed)
            alive->apply();
    };
    index->watcher = AppRootsWatcher::create(files, index->canonicalRoots, watcherLatency, [weak](const std::vector<AppRootsWatcher::Event>& events) {
        if (const auto alive = weak.lock())
            alive->handle(events);
    });
    // The index is still returned: reload() works without a watcher, only folder changes go
    // unnoticed.
    if (!index->watcher)
        AppLog::search().error("FSEvents stream did not start, app roots are not watched");
    return index;
}

AppIndex::~AppIndex()
{
    // Ends a pending quiet period early. A scan already under way is not cancelled; its result is
    // dropped because the weak pointer has expired.
    if (debounceTask)
        debounceTask->cancel();
}

std::function<void()> AppIndex::postingSearchIndexChanged(NotificationCenter& center)
{
    // The center is captured by reference and must outlive the returned function.
    return [&center] { center.post(searchIndexChanged()); };
}

void AppIndex::reload()
{
    assertOnMainThread();
    // Numbers start at 1, above the initial newestApplied of 0. If scan 2 finishes before scan 1,
    // newestApplied is 2 and the result of scan 1 is dropped, since 2 >= 1.
    const int generation = ++scansStarted;
    runScan(executor, searchRoots, scan, [weak = self, generation](std::vector<InstalledApp> result) {
        const auto index = weak.lock();
        // A slower, older scan must not undo a newer one.
        if (!index || index->newestApplied >= generation)
            return;
        index->newestApplied = generation;
        index->installed = std::move(result);
        // Without this reset apply() would return early when the running applications are
        // unchanged, and the new scan would never reach the list.
        index->mergedRunning.reset();
        index->apply();
    });
}

void AppIndex::apply()
{
    assertOnMainThread();
    std::vector<RunningAppInfo> running = workspace->runningApps();
    // Only applications with an entry take part, by their entry, identifier and name.
    std::erase_if(running, [](const RunningAppInfo& app) { return !app.bundleURL; });
    std::vector<RunningAppInfo> read;
    read.reserve(running.size());
    // The first and last fields get fixed values, so a difference in them alone does not cause a
    // merge.
    for (const auto& app : running)
        read.push_back({0, app.bundleID, app.localizedName, app.bundleURL, false});
    // Sorted so that the same applications reported in another order compare equal. Reading
    // bundleURL is valid here because those without one were erased above.
    std::ranges::sort(read, [](const RunningAppInfo& left, const RunningAppInfo& right) {
        return std::tuple(left.bundleURL->toString(), left.bundleID.value_or(QString()), left.localizedName)
            < std::tuple(right.bundleURL->toString(), right.bundleID.value_or(QString()), right.localizedName);
    });
    if (mergedRunning == read)
        return;
    mergedRunning = std::move(read);
    ++mergesMade;
    auto merged = mergeCandidates(installed.value_or(std::vector<InstalledApp> {}), running);
    // An equal list is thrown away: the current one keeps its prepared keys and onChange is not
    // called.
    if (merged == current)
        return;
    // Prepared once here rather than on every keystroke of a search.
    prepareSearchKeys(merged);
    current = std::move(merged);
    // The callback may drop this index.
    if (const auto callback = onChange)
        callback();
}

void AppIndex::handle(const std::vector<AppRootsWatcher::Event>& events)
{
    assertOnMainThread();
    // An event that demands a rescan counts whatever its path; the others are judged by their path
    // against the canonical roots.
    const bool callsForRescan = std::ranges::any_of(events, [this](const AppRootsWatcher::Event& event) {
        return event.mustRescan || isRelevantChange(event.path, canonicalRoots);
    });
    if (!callsForRescan)
        return;
    if (debounceTask)
        debounceTask->cancel();
    // Every relevant batch restarts the wait with a source of its own: with a delay of 0.5 s,
    // batches at 0 s and 0.3 s lead to one rescan at about 0.8 s.
    debounceTask.emplace();
    rescanAfterQuiet(executor, debounceTask->token(), [weak = self] {
        if (const auto index = weak.lock())
            index->reload();
    });
}

std::vector<QUrl> AppIndex::defaultSearchRoots(const Paths::Environment& environment)
{
    const Paths paths(environment);
    const auto dataDirs = environment("XDG_DATA_DIRS");
    // An empty variable counts as unset.
    const QString folders = dataDirs && !dataDirs->isEmpty() ? *dataDirs : QStringLiteral("/usr/local/share/:/usr/share/");

    const auto applicationsIn = [](const QString& folder) { return QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("applications"))); };
    // The user's folder must stay first: Rank prefers root 0, and scanDesktopEntries() lets the
    // first entry of an id decide.
    std::vector<QUrl> roots {applicationsIn(paths.dataFolder())};
    // Empty and relative parts are left out: "/opt/share/::share" adds just
    // "/opt/share/applications".
    for (const auto& folder : folders.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder))
            roots.push_back(applicationsIn(QDir::cleanPath(folder)));
    return roots;
}

std::vector<std::pair<QUrl, int>> AppIndex::appBundles(const QUrl& root)
{
    std::vector<std::pair<QUrl, int>> bundles;
    for (const auto& walked : walkTwoLevels(QDir::cleanPath(root.toLocalFile()), isBundle))
        bundles.emplace_back(QUrl::fromLocalFile(walked.item.filePath()), walked.depth);
    return bundles;
}

std::vector<InstalledApp> AppIndex::scanInstalledApps(const std::vector<QUrl>& roots)
{
    std::vector<InstalledApp> found;
    QSet<QString> seenPaths;
    for (int rootIndex = 0; rootIndex < static_cast<int>(roots.size()); ++rootIndex) {
        for (auto& [bundle, depth, pathKey] : walkTwoLevels(QDir::cleanPath(roots[rootIndex].toLocalFile()), isBundle)) {
            // The set spans all roots, so a bundle reachable from two of them is kept under the
            // earlier one.
            if (seenPaths.contains(pathKey))
                continue;
            seenPaths.insert(pathKey);
            found.push_back({QUrl::fromLocalFile(bundle.filePath()), bundleIdentifier(bundle.filePath()), bundleName(bundle), rootIndex, depth, std::move(pathKey)});
        }
    }
    return found;
}

AppIndex::Scan AppIndex::desktopEntryScan(Localization localization)
{
    // The scan runs on the pool, so it owns its Localization instead of referring to the caller's.
    return [localization = std::move(localization)](const std::vector<QUrl>& roots) {
        return scanDesktopEntries(roots, localization.languageCode());
    };
}

std::vector<InstalledApp> AppIndex::scanDesktopEntries(const std::vector<QUrl>& roots, const QString& languageCode)
{
    const auto isEntry = [](const QFileInfo& item) { return item.fileName().endsWith(QStringLiteral(".desktop")) && item.isFile(); };
    std::vector<InstalledApp> found;
    QSet<QString> seenPaths;
    // The first entry of an id decides for every later one: a user's hidden copy hides the system's.
    QSet<QString> seenIDs;
    for (int rootIndex = 0; rootIndex < static_cast<int>(roots.size()); ++rootIndex) {
        const QString root = QDir::cleanPath(roots[rootIndex].toLocalFile());
        for (auto& [item, depth, pathKey] : walkTwoLevels(root, isEntry)) {
            const auto url = QUrl::fromLocalFile(item.filePath());
            QString id = desktopFileID(root, item);
            // An entry skipped for its path does not claim its id, so a later file with that id
            // can still be listed.
            if (seenPaths.contains(pathKey) || seenIDs.contains(id))
                continue;
            // Both are recorded before the entry is read, so one that is unreadable or not shown
            // still blocks later entries of its id.
            seenPaths.insert(pathKey);
            seenIDs.insert(id);
            const auto entry = DesktopEntry::read(item.filePath(), languageCode);
            if (!entry || !entry->isShownApplication())
                continue;
            const QString name = entry->name.isEmpty() ? item.completeBaseName() : entry->name;
            found.push_back({url, std::move(id), name, rootIndex, depth, std::move(pathKey), entry->icon});
        }
    }
    return found;
}

QString AppIndex::canonicalPath(const QUrl& url)
{
    // walkTwoLevels() resolves its path keys through the same function, so the path of a running
    // application can be compared with them directly.
    return resolvedPath(QDir::cleanPath(url.toLocalFile()));
}

std::vector<IndexedApp> AppIndex::mergeCandidates(const std::vector<InstalledApp>& installed, const std::vector<RunningAppInfo>& running)
{
    QSet<QString> runningPaths;
    QSet<QString> runningIDs;
    std::vector<std::pair<const RunningAppInfo*, QString>> runningWithPath;
    for (const auto& application : running) {
        if (!application.bundleURL)
            continue;
        const QString path = canonicalPath(*application.bundleURL);
        runningPaths.insert(path);
        // Identifiers are compared in lower case throughout the merge; paths keep their case.
        if (application.bundleID)
            runningIDs.insert(application.bundleID->toLower());
        // The pointer refers into the caller's vector, which stays unchanged for the whole merge.
        runningWithPath.emplace_back(&application, path);
    }
    QSet<QString> installedPaths;
    for (const auto& app : installed)
        installedPaths.insert(app.pathKey);

    std::vector<Candidate> candidates;
    for (const auto& app : installed)
        candidates.push_back(
            {app.bundleID, app.name, app.url, {app.rootIndex == 0, runningPaths.contains(app.pathKey), app.rootIndex, app.depth, app.pathKey}, app.iconName});
    // Applications running from outside the roots, such as a mounted disk image, are listed too.
    for (const auto& [application, path] : runningWithPath) {
        if (installedPaths.contains(path))
            continue;
        const QString name = application->localizedName.isEmpty() ? lastComponentWithoutExtension(*application->bundleURL) : application->localizedName;
        // Not in the first root but running, this copy beats an idle one in a later root and loses
        // to any copy in the first. Against another running copy, INT_MAX puts it behind the
        // installed one.
        candidates.push_back({application->bundleID, name, *application->bundleURL, {false, true, INT_MAX, INT_MAX, path}});
    }

    QHash<QString, Candidate> kept;
    std::vector<QString> keyOrder;
    for (auto& candidate : candidates) {
        // The prefixes keep an identifier from ever matching a path. Without an identifier,
        // applications merge only when their path is the same.
        const QString key = candidate.bundleID ? QStringLiteral("id:") + candidate.bundleID->toLower() : QStringLiteral("path:") + candidate.rank.pathKey;
        // The better rank stays; at equal rank, as with two processes of one outside application,
        // the later candidate replaces the earlier.
        const auto existing = kept.find(key);
        if (existing == kept.end()) {
            // QHash has no defined order, so the keys are remembered in the order they first
            // appeared.
            keyOrder.push_back(key);
            kept.insert(key, std::move(candidate));
        } else if (!(existing->rank < candidate.rank)) {
            *existing = std::move(candidate);
        }
    }

    std::vector<IndexedApp> apps;
    apps.reserve(keyOrder.size());
    for (const auto& key : keyOrder) {
        const auto& candidate = *kept.constFind(key);
        // A match by identifier is enough: the kept copy counts as running even when the process
        // was started from another copy.
        const bool isRunning = (candidate.bundleID && runningIDs.contains(candidate.bundleID->toLower())) || runningPaths.contains(candidate.rank.pathKey);
        apps.push_back({candidate.bundleID, candidate.name, candidate.url, isRunning, {}, candidate.iconName});
    }
    const SearchText::LocalizedStandardOrder order;
    std::sort(apps.begin(), apps.end(), [&order](const IndexedApp& left, const IndexedApp& right) {
        if (const int byName = order.compare(left.name, right.name); byName != 0)
            return byName < 0;
        // std::sort does not keep the order of equal elements, so applications of the same name
        // are ordered by path.
        return left.url.path() < right.url.path();
    });
    return apps;
}

bool AppIndex::isRelevantChange(QString path, const QStringList& rootPaths)
{
    // Stops at one character, so that "/" itself stays whole.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (rootPaths.isEmpty())
        return true;
    const auto isBundle = [](const QString& component) { return component.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive); };
    bool isUnderARoot = false;
    for (const auto& root : rootPaths) {
        // The added slash keeps "/apps2" from passing as a path below "/apps".
        const QString prefix = root.endsWith(u'/') ? root : root + u'/';
        if (path != root && !path.startsWith(prefix))
            continue;
        isUnderARoot = true;
        const auto components = path.mid(root.size()).split(u'/', Qt::SkipEmptyParts);
        const auto count = components.size();
        // The root itself (count 0) and a folder directly in it (count 1) are the two levels a
        // scan lists, so a change in either can add or remove an application.
        if (count < 2)
            return true;
        // A bundle's own "Contents" changes when it is replaced, never deeper.
        if (components.last() == u"Contents" && isBundle(components[count - 2])) {
            // With root "/apps", "Foo.app/Contents" and "Tools/Foo.app/Contents" count, but
            // "A.app/B.app/Contents" does not, because a scan never enters a bundle.
            if (count == 2 || (count == 3 && !isBundle(components[0])))
                return true;
        }
    }
    // A path below a root that met none of the tests is irrelevant; one outside every root cannot
    // be judged by them and calls for a rescan.
    return !isUnderARoot;
}

} // namespace lumenfly
