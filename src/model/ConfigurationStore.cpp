/*
 * Holds the tabs and preferences in memory, applies edits to them and passes the whole
 * configuration to the storage backend. The constructor turns the load result into a usable state
 * with at least one tab and a valid active tab, and decides there whether writing is blocked.
 * Edits follow one path: look up the target, change it in memory, then call save(). A refused or
 * failed write does not undo the edit, so memory can be ahead of the disk. The active tab's id is
 * kept both in an observable and in the preferences, and makeActive() updates the two together.
 */
#include "model/ConfigurationStore.h"

#include "model/ConfigurationDocument.h"
#include "platform/Bookmark.h"
#include "runtime/AppLog.h"
#include "runtime/Observation.h"

#include <algorithm>

namespace lumenfly {
namespace {

// The largest number of tabs an import adds to.
constexpr std::size_t importTabLimit = ConfigurationDocument::maximumTabs - 1;

// Used only when no configuration exists yet; a document that loads with no tabs gets a plain
// PanelTab instead. The order of the list is the order of the rows in the tab.
std::vector<std::shared_ptr<TabRow>> makeDefaultRows()
{
    std::vector<std::shared_ptr<TabRow>> rows;
    for (const TabRowType type : {TabRowType::applications, TabRowType::windows, TabRowType::clipboard, TabRowType::dockItems})
        rows.push_back(std::make_shared<TabRow>(type));
    return rows;
}

// Linear search that returns the first match, or null when no element has the id. Elements must
// not be null, since each one is dereferenced.
template <typename Item>
std::shared_ptr<Item> findByID(const std::vector<std::shared_ptr<Item>>& list, const QUuid& id)
{
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& item) { return item->id == id; });
    return found == list.end() ? nullptr : *found;
}

// Decides whether changeRowType() clears the row's name; one such type on either side of the
// change is enough.
bool isFolderLike(TabRowType type)
{
    return type == TabRowType::folder || type == TabRowType::plugins || type == TabRowType::widgets;
}

// Narrower than isFolderLike(): a plain folder row is left out, so changing it to, say,
// applications keeps its folderPath.
bool hasOwnFolder(TabRowType type)
{
    return type == TabRowType::plugins || type == TabRowType::widgets;
}

} // namespace

ConfigurationStore::ConfigurationStore(std::unique_ptr<ConfigurationStorage> storage, std::shared_ptr<const Clock> clock)
    : storageBackend(std::move(storage))
    , clock(std::move(clock))
    , tabList({}, neverEqual)
{
    Q_ASSERT(storageBackend && this->clock);
    assertOnMainThread();
    const auto& log = AppLog::persistence();
    std::vector<std::shared_ptr<PanelTab>> startTabs;

    // Each outcome leaves different state: Loaded fills tabs and preferences, FutureSchema and
    // Unreadable set blockedReason, and Missing is handled below, once default preferences exist
    // to be saved with the first tab.
    auto loaded = storageBackend->load();
    if (auto* document = std::get_if<ConfigurationLoadResult::Loaded>(&loaded.value)) {
        startTabs = std::move(document->tabs);
        preferenceObject = std::move(document->preferences);
        // Rows left out may own folders on disk: until a save, the tabs are not all there is.
        isLoadedConfiguration = !document->hasDroppedTabsOrRows;
    } else if (const auto* future = std::get_if<ConfigurationLoadResult::FutureSchema>(&loaded.value)) {
        blockedReason = WriteBlockedReason::futureSchema;
        log.error("Файл конфигурации схемы %ld новее поддерживаемой %ld — запись отключена",
            {future->version, ConfigurationDocument::currentSchemaVersion});
    } else if (std::holds_alternative<ConfigurationLoadResult::Unreadable>(loaded.value)) {
        blockedReason = WriteBlockedReason::corrupt;
        log.error("Файл конфигурации есть, но не читается — запись отключена до перезапуска");
    }
    if (!preferenceObject)
        preferenceObject = std::make_unique<Preferences>();

    if (std::holds_alternative<ConfigurationLoadResult::Missing>(loaded.value)) {
        startTabs.push_back(std::make_shared<PanelTab>(QUuid::createUuid(), QString(), std::nullopt, makeDefaultRows()));
        // A failure here does not set blockedReason, so the next edit tries to write again. Until
        // one succeeds, isLoadedConfiguration stays false.
        if (auto saved = storageBackend->save(startTabs, *preferenceObject))
            isLoadedConfiguration = true;
        else
            log.error("Не удалось создать файл конфигурации: %{public}s", {saved.error()});
    }
    // Reached with no tabs after a blocked load or a document without any. activeTab() and the
    // lines below call front(), which needs at least one tab.
    if (startTabs.empty())
        startTabs.push_back(std::make_shared<PanelTab>());
    tabList = std::move(startTabs);

    const auto& remembered = preferenceObject->activeTabID.get();
    // The remembered id may name a tab that is no longer in the list, in which case the first tab
    // is taken. That fallback is not copied into the preferences here.
    activeTabIdentifier = remembered && findByID(tabs(), *remembered) ? *remembered : tabs().front()->id;
}

Subscription ConfigurationStore::observeTabs(std::function<void(const std::vector<std::shared_ptr<PanelTab>>&)> onChange)
{
    return tabList.observe(std::move(onChange));
}

Subscription ConfigurationStore::observeActiveTabID(std::function<void(const QUuid&)> onChange)
{
    return activeTabIdentifier.observe(std::move(onChange));
}

std::shared_ptr<PanelTab> ConfigurationStore::activeTab() const
{
    if (auto tab = findByID(tabs(), activeTabID()))
        return tab;
    return tabs().front();
}

// The mutators below ignore the answer, except importTab(), which reports it to its caller.
bool ConfigurationStore::save()
{
    assertOnMainThread();
    if (blockedReason) {
        AppLog::persistence().error("Запись конфигурации отклонена: файл на диске нельзя перезаписывать");
        return false;
    }
    if (auto saved = storageBackend->save(tabs(), *preferenceObject); !saved) {
        AppLog::persistence().error("Не удалось записать конфигурацию: %{public}s", {saved.error()});
        return false;
    }
    // What was just written is exactly what is in memory, so the tabs now count as the whole
    // configuration even if loading had dropped some.
    isLoadedConfiguration = true;
    return true;
}

std::vector<std::shared_ptr<TabRow>> ConfigurationStore::allRows() const
{
    std::vector<std::shared_ptr<TabRow>> rows;
    for (const auto& tab : tabs())
        std::ranges::copy(tab->rows.get(), std::back_inserter(rows));
    return rows;
}

std::vector<QString> ConfigurationStore::occupiedFolderPaths(TabRowType type, const QUuid& excludingRowID) const
{
    std::vector<QString> paths;
    for (const auto& row : allRows()) {
        // Rows with no folder path set are passed over, so the result can be shorter than the
        // number of matching rows.
        if (row->type.get() == type && row->id != excludingRowID && row->folderPath.get())
            paths.push_back(*row->folderPath.get());
    }
    return paths;
}

void ConfigurationStore::addRow(TabRowType type)
{
    assertOnMainThread();
    const auto tab = activeTab();
    // A copy is edited and assigned back as a whole, so the field is set once, with the finished
    // list.
    auto rows = tab->rows.get();
    rows.push_back(std::make_shared<TabRow>(type));
    tab->rows = std::move(rows);
    save();
}

void ConfigurationStore::removeRow(const QUuid& rowID)
{
    assertOnMainThread();
    const auto tab = activeTab();
    auto rows = tab->rows.get();
    // An id that matches no row of the active tab leaves the list as it was, but it is still
    // saved.
    std::erase_if(rows, [&](const auto& row) { return row->id == rowID; });
    tab->rows = std::move(rows);
    save();
}

void ConfigurationStore::moveRows(const std::set<int>& sources, int destination)
{
    assertOnMainThread();
    const auto tab = activeTab();
    const auto& rows = tab->rows.get();
    const int count = static_cast<int>(rows.size());
    destination = std::clamp(destination, 0, count);
    std::vector<std::shared_ptr<TabRow>> moved;
    for (const int source : sources) {
        if (source >= 0 && source < count)
            moved.push_back(rows[static_cast<std::size_t>(source)]);
    }
    std::vector<std::shared_ptr<TabRow>> reordered;
    // Runs one step past the last row so that a destination equal to the count still gets the
    // moved rows. With rows A B C D, sources {0, 2} and destination 3, B is kept, A and C go in
    // before D, and the result is B A C D.
    for (int index = 0; index <= count; ++index) {
        if (index == destination)
            std::ranges::copy(moved, std::back_inserter(reordered));
        if (index < count && !sources.contains(index))
            reordered.push_back(rows[static_cast<std::size_t>(index)]);
    }
    tab->rows = std::move(reordered);
    save();
}

void ConfigurationStore::moveRow(int source, int destination)
{
    assertOnMainThread();
    const auto tab = activeTab();
    auto rows = tab->rows.get();
    const int count = static_cast<int>(rows.size());
    if (source < 0 || source >= count || destination < 0 || destination >= count || source == destination)
        return;
    auto row = rows[static_cast<std::size_t>(source)];
    rows.erase(rows.begin() + source);
    // The destination is the index after removal, so it needs no adjustment: moving 0 to 2 in A B
    // C D first leaves B C D, then gives B C A D.
    rows.insert(rows.begin() + destination, std::move(row));
    tab->rows = std::move(rows);
    save();
}

void ConfigurationStore::changeRowType(const QUuid& rowID, TabRowType type)
{
    assertOnMainThread();
    // Only the active tab is searched; a row on another tab is left alone.
    const auto row = findByID(activeTab()->rows.get(), rowID);
    if (!row || row->type.get() == type)
        return;
    const TabRowType oldType = row->type.get();
    if (isFolderLike(oldType) || isFolderLike(type))
        row->name = QString();
    if (hasOwnFolder(oldType) || hasOwnFolder(type))
        row->folderPath = std::nullopt;
    row->type = type;
    save();
}

// Neither checks the id nor saves. Callers put the tab in the list first, so that whoever reacts
// to the new id can find it, and save afterwards so the preference reaches the disk.
void ConfigurationStore::makeActive(const QUuid& tabID)
{
    activeTabIdentifier = tabID;
    preferenceObject->activeTabID = tabID;
}

void ConfigurationStore::selectTab(const QUuid& tabID)
{
    assertOnMainThread();
    if (!findByID(tabs(), tabID))
        return;
    makeActive(tabID);
    save();
}

std::shared_ptr<PanelTab> ConfigurationStore::addTab(const QString& name)
{
    assertOnMainThread();
    auto tab = std::make_shared<PanelTab>(QUuid::createUuid(), name);
    auto list = tabs();
    list.push_back(tab);
    tabList = std::move(list);
    makeActive(tab->id);
    save();
    return tab;
}

void ConfigurationStore::renameTab(const QUuid& tabID, const QString& name)
{
    assertOnMainThread();
    if (const auto tab = findByID(tabs(), tabID)) {
        tab->name = name;
        save();
    }
}

void ConfigurationStore::setTabSymbol(const QUuid& tabID, const std::optional<QString>& symbol)
{
    assertOnMainThread();
    if (const auto tab = findByID(tabs(), tabID)) {
        tab->symbol = symbol;
        save();
    }
}

void ConfigurationStore::removeTab(const QUuid& tabID)
{
    assertOnMainThread();
    auto list = tabs();
    if (list.size() < 2)
        return;
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& tab) { return tab->id == tabID; });
    if (found == list.end())
        return;
    // Taken before the erase, which invalidates the iterator.
    const auto index = static_cast<std::size_t>(found - list.begin());
    list.erase(found);
    tabList = std::move(list);
    // The left neighbour takes over, or the new first tab when the first was removed: from A B C,
    // removing active B selects A, and removing active A selects B.
    if (activeTabID() == tabID)
        makeActive(tabs()[index == 0 ? 0 : index - 1]->id);
    save();
}

ImportOutcome ConfigurationStore::importTab(const ImportSource& source)
{
    assertOnMainThread();
    // The limit is one below maximumTabs: with 8 tabs the import goes ahead and makes 9, with 9 it
    // is refused before the source is read.
    if (tabs().size() > importTabLimit)
        return std::unexpected(ImportError {ImportError::Kind::tabLimitReached, {}});
    auto loaded = source.loadRows();
    if (!loaded)
        return std::unexpected(loaded.error());

    ImportResult result;
    result.itemsSkipped = loaded->skipped;
    std::vector<std::shared_ptr<TabRow>> rows;
    for (const ImportedRow& imported : loaded->rows) {
        std::vector<CustomItemData> items;
        // Items of other row types are ignored and not counted as skipped.
        if (imported.type == TabRowType::customItems) {
            for (const ImportedItem& item : imported.items) {
                const auto bookmark = makeBookmark(item.path);
                if (!bookmark) {
                    // Adds to the source's own skipped count. The row is still added, even if none
                    // of its items could be bookmarked.
                    ++result.itemsSkipped;
                    continue;
                }
                items.push_back(CustomItemData {QUuid::createUuid(), *bookmark, item.displayName, item.kind, Date::fromWallTime(clock->now())});
                ++result.itemsImported;
            }
        }
        auto row = std::make_shared<TabRow>(imported.type);
        row->name = imported.name;
        row->items = std::move(items);
        rows.push_back(std::move(row));
    }
    result.rowsAdded = static_cast<int>(rows.size());

    // The tab list changes only from here on, so a source that fails to load leaves the store
    // untouched.
    auto tab = std::make_shared<PanelTab>(QUuid::createUuid(), source.displayName(), std::nullopt, std::move(rows));
    auto list = tabs();
    list.push_back(tab);
    tabList = std::move(list);
    makeActive(tab->id);
    result.saved = save();
    return result;
}

} // namespace lumenfly
