#pragma once

#include "model/ConfigurationStorage.h"
#include "model/ImportOutcome.h"
#include "model/ImportSource.h"
#include "model/PanelTab.h"
#include "model/Preferences.h"
#include "runtime/Clock.h"
#include "runtime/Observable.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace lumenfly {

// The one owner of the user's configuration while the application runs. It loads once, here,
// and writes the whole configuration back after every change. When the file on disk could not
// be read, or was written by a newer schema, it works on defaults in memory and refuses every
// write until restart, so that file is never overwritten. Main thread only.
class ConfigurationStore {
public:
    enum class WriteBlockedReason {
        // A configuration file exists, but neither it nor its backup could be read and decoded.
        corrupt,
        // The document's schema is newer than ours.
        futureSchema,
    };
    using ImportError = lumenfly::ImportError;

    // Both are required; the application's wiring passes the real file and the system clock.
    ConfigurationStore(std::unique_ptr<ConfigurationStorage> storage, std::shared_ptr<const Clock> clock);
    ConfigurationStore(const ConfigurationStore&) = delete;
    ConfigurationStore& operator=(const ConfigurationStore&) = delete;

    // Never empty.
    const std::vector<std::shared_ptr<PanelTab>>& tabs() const { return tabList.get(); }
    [[nodiscard]] Subscription observeTabs(std::function<void(const std::vector<std::shared_ptr<PanelTab>>&)> onChange);
    QUuid activeTabID() const { return activeTabIdentifier.get(); }
    [[nodiscard]] Subscription observeActiveTabID(std::function<void(const QUuid&)> onChange);
    // The first tab whose id is activeTabID(), else the first tab.
    std::shared_ptr<PanelTab> activeTab() const;
    // The one preferences object, for the life of the store; edited in place by its users.
    Preferences& preferences() const { return *preferenceObject; }
    ConfigurationStorage& storage() const { return *storageBackend; }
    // Absent while saving is allowed; decided once, at start.
    std::optional<WriteBlockedReason> writeBlockedReason() const { return blockedReason; }
    // Whether the tabs are the whole configuration: loaded without a tab or row left out, or
    // created or saved since. Only then may anything on disk be removed for not being in them
    // (orphaned shelf folders).
    bool holdsLoadedConfiguration() const { return isLoadedConfiguration; }

    // Writes unless blocked; a refusal or a failure is logged. Answers whether it wrote.
    bool save();

    // The rows of every tab, tab by tab.
    std::vector<std::shared_ptr<TabRow>> allRows() const;
    // Folder paths of the rows of `type` other than `excludingRowID`, repeats kept.
    std::vector<QString> occupiedFolderPaths(TabRowType type, const QUuid& excludingRowID) const;

    // Row edits, on the active tab.
    void addRow(TabRowType type);
    void removeRow(const QUuid& rowID);
    // As a list reports a drag: the rows at `sources` go, in their order, before the row that
    // stood at `destination` (at the end when it is the row count).
    void moveRows(const std::set<int>& sources, int destination);
    // The row at `source` ends up at `destination`; any pair outside the rows, or equal, does nothing.
    void moveRow(int source, int destination);
    void changeRowType(const QUuid& rowID, TabRowType type);

    void selectTab(const QUuid& tabID);
    std::shared_ptr<PanelTab> addTab(const QString& name);
    void renameTab(const QUuid& tabID, const QString& name);
    void setTabSymbol(const QUuid& tabID, const std::optional<QString>& symbol);
    // The last tab is never removed.
    void removeTab(const QUuid& tabID);

    // Adds the source's rows as one new, active tab, with fresh bookmarks for its items.
    ImportOutcome importTab(const ImportSource& source);

private:
    void makeActive(const QUuid& tabID);

    std::unique_ptr<ConfigurationStorage> storageBackend;
    std::shared_ptr<const Clock> clock;
    std::unique_ptr<Preferences> preferenceObject;
    Observable<std::vector<std::shared_ptr<PanelTab>>> tabList;
    Observable<QUuid> activeTabIdentifier;
    std::optional<WriteBlockedReason> blockedReason;
    bool isLoadedConfiguration = false;
};

} // namespace lumenfly
