/*
 * Passes row edits to the store and tells its observers when something in the active tab changes.
 * Subscriptions are kept on three levels: the store's tab list and active id, the followed tab's
 * name and rows, and the kind of each row. A change on one level renews the subscriptions below it
 * where needed, then ends in changed(). Observers receive no details and read the getters again,
 * which ask the store afresh.
 */
#include "settings/TabRowsEditor.h"

#include "model/ConfigurationStore.h"
#include "runtime/Localization.h"
#include "settings/SettingsContext.h"

#include <algorithm>

namespace lumenfly {

TabRowsEditor::TabRowsEditor(const SettingsContext& context, const SettingsCallbacks& callbacks)
    : store(context.store)
    , localization(context.localization)
    , onConfigsChanged(callbacks.onConfigsChanged)
{
    followActiveTab();
    // Either event can put another tab in front, so the followed tab is brought up to date before
    // observers are told.
    tabsChanged = store.observeTabs([this](const auto&) {
        followActiveTab();
        changed();
    });
    activeTabChanged = store.observeActiveTabID([this](const QUuid&) {
        followActiveTab();
        changed();
    });
}

std::shared_ptr<PanelTab> TabRowsEditor::activeTab() const
{
    return store.activeTab();
}

QString TabRowsEditor::tabTitle() const
{
    const auto tab = activeTab();
    if (!tab->name.get().isEmpty())
        return tab->name.get();
    const auto& tabs = store.tabs();
    const auto found = std::ranges::find_if(tabs, [&](const auto& each) { return each->id == tab->id; });
    // Positions count from 0 and titles from 1: an unnamed third tab has position 2 and is
    // numbered 3. A tab not found in the list is numbered 1.
    const auto position = found == tabs.end() ? 0 : found - tabs.begin();
    return localization.localizedString(QStringLiteral("panelTab.untitled %lld"), static_cast<long long>(position + 1));
}

QString TabRowsEditor::activeTabText() const
{
    return localization.localizedString(QStringLiteral("settings.tabRows.activeTab %@"), tabTitle());
}

std::vector<std::shared_ptr<TabRow>> TabRowsEditor::rows() const
{
    return activeTab()->rows.get();
}

void TabRowsEditor::addRow()
{
    store.addRow(TabRowType::customItems);
    if (onConfigsChanged)
        onConfigsChanged();
}

void TabRowsEditor::removeRow(const QUuid& rowID)
{
    store.removeRow(rowID);
    if (onConfigsChanged)
        onConfigsChanged();
}

void TabRowsEditor::changeRowType(const QUuid& rowID, TabRowType type)
{
    const auto current = rows();
    const auto row = std::ranges::find_if(current, [&](const auto& each) { return each->id == rowID; });
    // A picker reports only a new choice.
    if (row == current.end() || (*row)->type.get() == type)
        return;
    store.changeRowType(rowID, type);
    if (onConfigsChanged)
        onConfigsChanged();
}

void TabRowsEditor::moveRows(const std::set<int>& sources, int destination)
{
    store.moveRows(sources, destination);
    if (onConfigsChanged)
        onConfigsChanged();
}

Subscription TabRowsEditor::observe(std::function<void()> onChange)
{
    return observers.add(std::move(onChange));
}

void TabRowsEditor::followActiveTab()
{
    auto tab = activeTab();
    // Compares the tab objects, not their ids: while the same object stays active, its
    // subscriptions are kept.
    if (tab == followedTab)
        return;
    followedTab = std::move(tab);
    tabSubscriptions.clear();
    tabSubscriptions.push_back(followedTab->name.observe([this](const QString&) { changed(); }));
    // A new row list brings rows not yet observed. followRows replaces only the row subscriptions,
    // so this observer stays in place while it runs.
    tabSubscriptions.push_back(followedTab->rows.observe([this](const auto&) {
        followRows();
        changed();
    }));
    followRows();
}

void TabRowsEditor::followRows()
{
    // Starts over instead of comparing lists: after one of three rows is removed, two
    // subscriptions remain and none belongs to the removed row.
    rowSubscriptions.clear();
    for (const auto& row : followedTab->rows.get())
        rowSubscriptions.push_back(row->type.observe([this](TabRowType) { changed(); }));
}

void TabRowsEditor::changed()
{
    observers.notify();
}

} // namespace lumenfly
