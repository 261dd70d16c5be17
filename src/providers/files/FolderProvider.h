#pragma once

#include "model/RowProvider.h"
#include "model/TabRow.h"
#include "platform/FileWatcher.h"
#include "providers/files/FolderEntry.h"
#include "providers/files/FolderWatcher.h"
#include "runtime/CancellationToken.h"
#include "runtime/Executor.h"
#include "runtime/Localization.h"
#include "runtime/Observable.h"
#include "services/WorkspaceClient.h"

#include <QHash>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lumenfly {

// The folder row: one tile per entry of the row's folder, sorted by the row's sort, at most 50.
// While the panel is shown it watches the folder and lists it again shortly after a change; a
// folder that cannot be watched is listed again every few seconds until it can. Nothing is
// logged: a failure shows as an empty row, or as accessDenied. Main thread only.
class FolderProvider final : public RowProvider {
public:
    using Lookup = QHash<QString, QUrl>;
    // Asks the user for a folder ("folder.choose.prompt" on its default button, links resolved)
    // and answers later, once: the chosen folder's path, or nothing when cancelled. `ending` ends
    // the chooser while it is open.
    using ChooseFolder = std::function<void(CancellationToken ending, std::function<void(std::optional<QString>)> completion)>;

    static constexpr std::size_t maximumItems = 50;
    static constexpr Seconds refreshDelay {0.3};
    static constexpr Seconds retryDelay {3.0};

    // Gives a row without a folder the Downloads folder, and a row without a name its folder's
    // name, and then runs onChange; lists nothing yet.
    FolderProvider(std::shared_ptr<TabRow> row, WorkspaceClient& workspace, std::function<void()> onChange, FileWatcher& files,
        Executor& executor, ChooseFolder chooseFolder);
    ~FolderProvider() override;
    FolderProvider(const FolderProvider&) = delete;
    FolderProvider& operator=(const FolderProvider&) = delete;

    // The user's download folder, else the home folder.
    static QString defaultFolderURL();
    // The chooser the application shows: Qt's folder dialog, above the panel, answered on the
    // main queue.
    static void presentFolderChooser(const Localization& localization, Queue& mainQueue, CancellationToken ending,
        std::function<void(std::optional<QString>)> completion);
    static const QString folderChooserKind;

    TabRowType id() const override { return TabRowType::folder; }
    void refresh() override;
    void activate(const RowItem& item) override;
    std::vector<RowAction> itemActions(const RowItem&) const override { return {RowAction::openInFinder}; }
    void perform(RowAction action, const RowItem& item) override;
    std::vector<RowMenuAction> rowMenuActions() const override;
    void handleRowMenuAction(const RowMenuAction& action) override;
    void overlayDidShow() override;
    void overlayDidHide() override;

    // Whether the last listing was refused for lack of permission.
    bool accessDenied() const { return isAccessDenied.get(); }
    [[nodiscard]] Subscription observeAccessDenied(std::function<void(const bool&)> onChange)
    {
        return isAccessDenied.observe(std::move(onChange));
    }
    // Tile id to the entry's URL, refilled by every listing.
    const Lookup& lookup() const { return entryURLs; }

    const TabRow& row() const { return *tabRow; }
    bool isOverlayVisible() const { return overlayVisible; }
    bool isWatching() const { return watcher != nullptr; }
    const std::optional<QUrl>& watchedURL() const { return watchedFolder; }
    std::uint64_t watchedInode() const { return watchedFolderInode; }
    bool isRefreshPending() const { return refreshTask.isPending(); }
    bool isRetryPending() const { return retryTask.isPending(); }

    // A stable sort (entries that compare equal keep their listing order) keeping the first
    // `keep` entries: newest first for the dates, names and kinds in the standard order.
    static std::vector<FolderEntry> sorted(std::vector<FolderEntry> entries, FolderSort sort, std::size_t keep = SIZE_MAX);
    static WallTime addedDate(const FolderEntry& entry);
    static WallTime modifiedDate(const FolderEntry& entry);
    static QString typeDescription(const FolderEntry& entry);
    static RowItem makeItem(const FolderEntry& entry);

private:
    // Work waiting on the main queue; a run or cancelled one stays until it is replaced.
    struct DelayedTask {
        WorkItem work;
        std::shared_ptr<bool> hasRun;

        bool isPending() const { return hasRun && !*hasRun && !work.isCancelled(); }
        void cancel();
    };

    void listContents(const QUrl& folderURL);
    void updateWatching(const QUrl& folderURL);
    void scheduleRefresh();
    void scheduleRetry();
    DelayedTask refreshLater(Seconds delay);
    void stopWatching();
    void chooseFolder();
    void folderChosen(const QString& path);

    std::shared_ptr<TabRow> tabRow;
    WorkspaceClient& workspace;
    std::function<void()> onChange;
    FileWatcher& files;
    Executor& executor;
    ChooseFolder chooseFolderPanel;

    Observable<bool> isAccessDenied {false};
    Lookup entryURLs;
    std::unique_ptr<FolderWatcher> watcher;
    std::optional<QUrl> watchedFolder;
    std::uint64_t watchedFolderInode = 0;
    DelayedTask refreshTask;
    DelayedTask retryTask;
    bool overlayVisible = false;
    // Ends the chooser when the panel hides or the provider goes.
    CancellationSource dialogs;
    // Held weakly by the watcher's handler and the delayed work, which do nothing once it is gone.
    std::shared_ptr<FolderProvider*> self;
};

} // namespace lumenfly
