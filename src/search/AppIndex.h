#pragma once

#include "runtime/CancellationToken.h"
#include "runtime/Localization.h"
#include "runtime/Paths.h"
#include "search/AppRootsWatcher.h"
#include "search/IndexedApp.h"
#include "services/RunningAppsClient.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumenfly {

class Executor;
class FileWatcher;
class NotificationCenter;

// Posted, with no user info, after the index's list of applications changed.
QString searchIndexChanged();

// The installed applications that type-to-search looks through. It rescans its folders when they
// change, follows launches and terminations, and calls onChange whenever its list really changes.
// Main thread only; made through create() and held in a shared_ptr, which its tasks hold weakly.
class AppIndex {
public:
    // One application found by a scan.
    struct InstalledApp {
        QUrl url;
        std::optional<QString> bundleID;
        QString name;
        // Position of its search root, from 0.
        int rootIndex = 0;
        // 1 directly in the root, 2 in a folder of the root.
        int depth = 1;
        QString pathKey;
        // The Icon its entry names.
        QString iconName {};

        bool operator==(const InstalledApp&) const = default;
    };
    // Runs away from the main thread; touches nothing but its argument.
    using Scan = std::function<std::vector<InstalledApp>(const std::vector<QUrl>& roots)>;

    static constexpr Seconds watcherLatency {0.2};
    static constexpr Seconds rescanDelay {0.5};

    // Starts no scan; the first comes with reload().
    static std::shared_ptr<AppIndex> create(Executor& executor, FileWatcher& files, std::vector<QUrl> searchRoots,
        std::shared_ptr<RunningAppsClient> workspace, Scan scan);
    ~AppIndex();
    AppIndex(const AppIndex&) = delete;
    AppIndex& operator=(const AppIndex&) = delete;

    // Sorted by name; empty until the first scan has been applied.
    const std::vector<IndexedApp>& apps() const { return current; }
    std::function<void()> onChange;
    // An onChange that posts searchIndexChanged() on the center.
    static std::function<void()> postingSearchIndexChanged(NotificationCenter& center);

    const QStringList& rootPaths() const { return canonicalRoots; }
    int startedScans() const { return scansStarted; }
    int appliedScan() const { return newestApplied; }
    // Merges of a scan with the running applications so far.
    int merges() const { return mergesMade; }

    // Scans again off the main thread; a result older than one already applied is dropped.
    void reload();
    // Merges the last scan with the applications running now.
    void apply();
    // A batch of folder changes; relevant ones rescan once the folders have been quiet a while.
    void handle(const std::vector<AppRootsWatcher::Event>& events);

    // The XDG application folders: the user's data folder first, then each of $XDG_DATA_DIRS.
    static std::vector<QUrl> defaultSearchRoots(const Paths::Environment& environment);
    // Application bundles (".app" folders, identifier from their Info.plist).
    static std::vector<InstalledApp> scanInstalledApps(const std::vector<QUrl>& roots);
    // Desktop entries shown in menus, named in the language, by desktop-file id.
    static std::vector<InstalledApp> scanDesktopEntries(const std::vector<QUrl>& roots, const QString& languageCode);
    // scanDesktopEntries in the interface language of the moment each scan starts.
    static Scan desktopEntryScan(Localization localization);
    // The bundles of one root and their depth, in listing order.
    static std::vector<std::pair<QUrl, int>> appBundles(const QUrl& root);
    // Symbolic links, "." and ".." resolved; a missing path is resolved through its parents.
    static QString canonicalPath(const QUrl& url);
    // One entry per application, preferring the copy in the first root, then a running one.
    static std::vector<IndexedApp> mergeCandidates(const std::vector<InstalledApp>& installed, const std::vector<RunningAppInfo>& running);
    // Whether a change reported for this folder can add, remove or replace an application.
    static bool isRelevantChange(QString path, const QStringList& rootPaths);

private:
    AppIndex(Executor& executor, std::vector<QUrl> searchRoots, std::shared_ptr<RunningAppsClient> workspace, Scan scan);

    Executor& executor;
    std::vector<IndexedApp> current;
    std::vector<QUrl> searchRoots;
    QStringList canonicalRoots;
    std::shared_ptr<RunningAppsClient> workspace;
    Scan scan;
    std::optional<std::vector<InstalledApp>> installed;
    int scansStarted = 0;
    int newestApplied = 0;
    int mergesMade = 0;
    // What the last merge read of the running applications, in one order: a process that changes
    // none of it, such as one with no application entry, changes no application, and a merge of
    // thousands of them is far from free on the main thread.
    std::optional<std::vector<RunningAppInfo>> mergedRunning;
    std::unique_ptr<AppRootsWatcher> watcher;
    std::optional<CancellationSource> debounceTask;
    std::weak_ptr<AppIndex> self;
};

} // namespace lumenfly
