#pragma once

#include "model/Menu.h"
#include "model/RowProvider.h"
#include "model/TabRow.h"
#include "plugins/PluginApproval.h"
#include "plugins/PluginFileActions.h"
#include "plugins/PluginOutput.h"
#include "plugins/PluginRunner.h"
#include "plugins/PluginState.h"
#include "providers/files/FolderWatcher.h"
#include "runtime/CancellationToken.h"
#include "runtime/Executor.h"
#include "runtime/Localization.h"
#include "runtime/TaskGroup.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

class CommandLauncher;
class FileWatcher;
class WorkspaceClient;

// The plugins row: one tile per executable file of the row's folder. While the panel is shown it
// runs the trusted files whose interval has passed, re-scans the folder every few seconds and
// shortly after a change, and keeps each run's output in a cache file that outlives the provider.
// Main thread only.
class PluginsProvider final : public RowProvider {
public:
    static constexpr Seconds tickInterval {5.0};
    static constexpr Seconds folderRefreshDelay {0.3};

    struct Options {
        Seconds timeout {30.0};
        // The folder a row without one gets; a row without either stays without plugins.
        std::optional<QString> defaultFolderPath;
        // Where the outputs of runs are kept, one file per plugin path.
        QString cacheDirectory;
        bool installExamples = true;
        // Runs the commands of output menu entries.
        QString shellPath = QStringLiteral("/bin/zsh");
    };

    // What an output menu entry keeps from the output it was built from.
    struct ItemAction {
        QString file {};
        std::optional<QString> href {};
        std::optional<QString> bash {};
        QStringList bashParams {};
        bool terminal = false;
        bool refresh = false;
    };

    // Gives the row a folder and a name when it lacks them, puts the examples into a new empty
    // folder (or brings an existing one up to date) and saves through onChange when the row
    // changed. Lists and runs nothing yet. `runner`, `alerts`, `fileActions`, `commands`, `files` and
    // `executor` outlive it.
    PluginsProvider(std::shared_ptr<TabRow> row, WorkspaceClient& workspace, PluginTrustRecords trust, const PluginRunner& runner,
        PluginAlertPresenter& alerts, PluginFileActions& fileActions, CommandLauncher& commands, FileWatcher& files, Executor& executor,
        Localization localization, Options options, std::function<void()> onChange);
    ~PluginsProvider() override;
    PluginsProvider(const PluginsProvider&) = delete;
    PluginsProvider& operator=(const PluginsProvider&) = delete;

    TabRowType id() const override { return TabRowType::plugins; }
    void refresh() override;
    void activate(const RowItem& item) override;
    bool activationAsks(const RowItem& item) const override;
    std::vector<RowAction> itemActions(const RowItem&) const override { return {RowAction::openInFinder}; }
    // Reveals the tile's file.
    void perform(RowAction action, const RowItem& item) override;
    std::vector<RowMenuAction> rowMenuActions() const override;
    void handleRowMenuAction(const RowMenuAction& action) override;
    // The output's menu and the commands on the file, for a trusted plugin only. The entries act
    // on this provider while it lives and do nothing afterwards.
    std::optional<Menu> contextMenu(const RowItem& item) const override;
    // Asks for another folder for the row: its name follows, the plugins of the old one are
    // forgotten.
    void chooseFolder();
    void overlayDidShow() override;
    void overlayDidHide() override;

    // The executable regular files directly in the row's folder, links resolved, in tile order.
    QStringList pluginFiles() const;
    // The management plugin first, then by name, upper case before lower case.
    static QStringList sortedPluginFiles(QStringList paths);
    QString cacheFileURL(const QString& file) const;

    // Starts the file unless it runs already or may not run now; the tile and its menu rerun it.
    void runPlugin(const QString& file);
    // Asks the user to trust the file, once at a time per file; the answer comes later.
    void requestApproval(const QString& file);
    // Due plugins by the monotonic clock: exactly the interval after the last result is due.
    void runDuePlugins();

    // For the folder and file actions: a plugin that left through the panel (refreshed at once),
    // and a new folder (the caller refreshes once the row names it). Runs already started do
    // not land in the new state.
    void forgetPlugin(const QString& file);
    void forgetAllPlugins();

    Menu makeTileMenu(const QString& file, const PluginState& state) const;
    // Appends the entry, and its children as a submenu, to `menu`.
    void buildOutputMenu(const PluginItem& item, Menu& menu, const QString& file) const;
    // In order: opens the link, starts the command, reruns the plugin.
    void performItemAction(const ItemAction& action);
    void runBashAction(const QString& bash, const QStringList& bashParams, bool terminal, const QString& file);
    // `command` is the program and its arguments, run by the login shell in a terminal window
    // that stays open afterwards.
    void runInTerminal(const QStringList& command, const QString& folder);
    // Trashes the file and, once it is in the Trash, forgets it.
    void removePlugin(const QString& file);

    const TabRow& row() const { return *tabRow; }
    std::optional<PluginState> state(const QString& file) const;
    bool isRunning(const QString& file) const { return running.contains(file); }
    std::uint64_t stateGeneration() const { return generation; }
    bool isOverlayVisible() const { return overlayVisible; }
    bool isWatching() const { return watcher != nullptr; }
    bool isTicking() const { return tickSource != nullptr; }
    bool isFolderRefreshPending() const { return folderRefreshSource != nullptr; }

private:
    struct Entry {
        PluginState state;
        // When the last result arrived, on the monotonic clock: due runs ignore wall-clock jumps.
        std::optional<Seconds> finishedAt;
    };

    void startTicking();
    void stopTicking();
    void startFolderWatcher();
    void stopFolderWatcher();
    void scheduleFolderRefresh();
    void finishRun(const QString& file, std::uint64_t token, std::uint64_t startGeneration, const PluginRunResult& result);
    void applyRunResult(const QString& file, const PluginRunResult& result);
    void writeOutputCache(const QString& file, const QString& text) const;
    void pruneUserCreatedMarks(const PluginAllowlist& allowlist);
    std::optional<QString> folder() const;
    // A handler that runs `step` on this provider, and does nothing once the provider is gone.
    std::function<void()> handlerWhileAlive(std::function<void(PluginsProvider&)> step) const;
    // Whether this provider still stands, for what answers after it may be gone.
    std::function<bool()> isAliveCheck() const;
    void folderChosen(const QString& path);

    std::shared_ptr<TabRow> tabRow;
    WorkspaceClient& workspace;
    PluginTrustRecords trust;
    const PluginRunner& runner;
    PluginAlertPresenter& alerts;
    PluginFileActions& fileActions;
    CommandLauncher& commands;
    FileWatcher& files;
    Executor& executor;
    Localization localization;
    Options options;
    std::function<void()> onChange;

    // In tile order.
    std::vector<Entry> entries;
    QHash<QString, std::size_t> entryIndex;
    // Each run's own token, so only its own result clears the mark.
    QHash<QString, std::uint64_t> running;
    std::uint64_t nextRunToken = 0;
    std::uint64_t generation = 0;
    QSet<QString> pendingApprovals;
    bool overlayVisible = false;
    std::unique_ptr<FolderWatcher> watcher;
    std::shared_ptr<CancellationSource> tickSource;
    std::shared_ptr<CancellationSource> folderRefreshSource;
    // Cleared at destruction: a dialog's answer may arrive after the provider is gone.
    std::shared_ptr<bool> isAlive = std::make_shared<bool>(true);
    // Ends the open dialogs when the panel hides or the provider goes.
    CancellationSource dialogs;
    // Last: ends first, so no task outlives what it touches.
    TaskGroup tasks;
};

} // namespace lumenfly
