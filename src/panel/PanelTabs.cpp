/*
 * Runs the open panel's tabs: builds their menu, switches between them, and adds, renames and
 * deletes them. A switch files the selection under the outgoing tab, changes the store, reloads
 * the registry, restores the incoming tab's selection and slides the rows in, in that order,
 * because each step reads what the one before left. State for the view sits in the rows'
 * appearance and the picker's tab ID, and `changed` tells which part to read again. Callbacks that
 * run later go through `lifetime.whileAlive`.
 */
#include "panel/PanelTabs.h"

#include "model/ConfigurationStore.h"
#include "model/PanelTab.h"
#include "model/RowProvider.h"
#include "model/RowRegistry.h"
#include "model/TabRow.h"
#include "panel/PanelAlert.h"
#include "panel/PanelLifetime.h"
#include "panel/PanelRowEditing.h"
#include "panel/PanelSearch.h"
#include "panel/PanelSelection.h"
#include "panel/TabBarModel.h"
#include "rowviews/TabSymbolPicker.h"
#include "runtime/Executor.h"

#include <algorithm>

namespace lumenfly {

namespace {

// A question about a tab: titled by `key`, answered by `confirmKey` or Cancel.
PanelAlert tabAlert(const Localization& text, const QString& key, const QString& confirmKey)
{
    PanelAlert alert;
    // The confirming button comes first, so callers act on answer 0 and treat any other answer as
    // a refusal.
    alert.identifier = key;
    alert.title = text.localizedString(key);
    alert.buttons = {text.localizedString(confirmKey), text.localizedString(QStringLiteral("common.cancel"))};
    alert.cancelButton = 1;
    return alert;
}

} // namespace

// Services and parts hold references, and the lifetime is kept as one too, so all of them must
// outlive this object.
PanelTabs::PanelTabs(Services services, Parts parts, const PanelLifetime& lifetime, PanelChanged changed)
    : services(services), parts(parts), lifetime(lifetime), changed(std::move(changed))
{
}

int PanelTabs::positionOf(const QUuid& tabID) const
{
    const auto& list = services.store.tabs();
    const auto found = std::ranges::find_if(list, [&](const auto& tab) { return tab->id == tabID; });
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

int PanelTabs::activeTabPosition() const
{
    // An active ID that is not in the list counts as position 0, which gives the slide an index to
    // compare. Code that must notice the missing tab calls positionOf and tests for -1.
    return std::max(positionOf(services.store.activeTabID()), 0);
}

Menu PanelTabs::tabMenu()
{
    Menu menu;
    const auto& list = services.store.tabs();
    const QUuid active = services.store.activeTabID();
    for (int position = 0; position < static_cast<int>(list.size()); ++position) {
        const auto& tab = list[position];
        MenuItem entry;
        entry.title = tabTitle(*tab, position, services.localization);
        entry.identifier = QStringLiteral("panelTab.select.%1").arg(position);
        entry.iconName = displaySymbol(*tab);
        entry.isTemplateImage = true;
        entry.isChecked = tab->id == active;
        // Positions 0 to 8 get Ctrl+1 to Ctrl+9; a tenth tab would have no digit left.
        if (position < 9)
            entry.shortcut = QStringLiteral("Ctrl+%1").arg(position + 1);
        // Holds the tab's ID rather than its position, so the entry still means the same tab if
        // the order changes while the menu is open.
        entry.handler = lifetime.whileAlive([this, id = tab->id] { selectTab(id); });
        menu.items.push_back(std::move(entry));
    }
    menu.items.push_back(MenuItem::separator());
    const auto& text = services.localization;
    // Same limit as in addTab: with eight tabs the entry is there and leads to a ninth, with nine
    // it is left out.
    if (list.size() <= 8) {
        MenuItem entry;
        entry.title = text.localizedString(QStringLiteral("panelTab.new"));
        entry.identifier = QStringLiteral("panelTab.new");
        entry.handler = lifetime.whileAlive([this] { addTab(); });
        menu.items.push_back(std::move(entry));
    }
    MenuItem rename;
    rename.title = text.localizedString(QStringLiteral("panelTab.rename")) + QStringLiteral("…");
    rename.identifier = QStringLiteral("panelTab.rename");
    // The active tab is looked up when the entry is chosen, not when the menu is built.
    rename.handler = lifetime.whileAlive([this] { promptRenameTab(services.store.activeTabID()); });
    menu.items.push_back(std::move(rename));
    MenuItem icon;
    icon.title = text.localizedString(QStringLiteral("panelTab.icon"));
    icon.identifier = QStringLiteral("panelTab.icon");
    icon.handler = lifetime.whileAlive([this] { openSymbolPickerForActiveTab(); });
    menu.items.push_back(std::move(icon));
    if (list.size() > 1) {
        MenuItem remove;
        remove.title = text.localizedString(QStringLiteral("panelTab.delete"));
        remove.identifier = QStringLiteral("panelTab.delete");
        remove.isDestructive = true;
        remove.handler = lifetime.whileAlive([this] { confirmDeleteTab(services.store.activeTabID()); });
        menu.items.push_back(std::move(remove));
    }
    return menu;
}

void PanelTabs::selectTab(const QUuid& tabID)
{
    // Choosing the active tab again leaves its search, picker and selection alone and starts no
    // slide.
    if (tabID == services.store.activeTabID())
        return;
    pickerTabID.reset();
    // The search ends before the selection is stored, so storeSelection reads the selection as the
    // cleared search leaves it.
    if (parts.search.isSearching())
        parts.search.clear();
    // Both this and the old index depend on the store's active tab, so they must come before the
    // store switches.
    storeSelection();
    const int oldIndex = activeTabPosition();
    services.store.selectTab(tabID);
    // restoreSelection looks for the item in the registry's providers, which have to be those of
    // the new tab by then.
    services.registry.reload();
    restoreSelection();
    slideRowsIn(oldIndex);
    changed(PanelChange::selection | PanelChange::symbolPicker | PanelChange::revealSelection);
}

void PanelTabs::addTab()
{
    if (services.store.tabs().size() > 8)
        return;
    pickerTabID.reset();
    storeSelection();
    const int oldIndex = activeTabPosition();
    services.store.addTab(QString());
    services.registry.reload();
    slideRowsIn(oldIndex);
    // Nothing is remembered for a tab just made, so the selection goes straight to the first
    // position.
    parts.selection.set(0, 0);
    changed(PanelChange::selection | PanelChange::symbolPicker | PanelChange::revealSelection);
}

void PanelTabs::deleteTab(const QUuid& tabID)
{
    pickerTabID.reset();
    rememberedSelections.erase(tabID);
    const int oldIndex = activeTabPosition();
    // Read before the removal, after which the store's active tab may be another one.
    const bool wasActive = tabID == services.store.activeTabID();
    services.store.removeTab(tabID);
    services.registry.reload();
    restoreSelection();
    // Deleting a tab in the background leaves the visible rows where they are.
    if (wasActive)
        slideRowsIn(oldIndex);
    changed(PanelChange::selection | PanelChange::symbolPicker | PanelChange::revealSelection);
}

void PanelTabs::storeSelection()
{
    // Remembers IDs, not indices, so the memory survives rows or items changing places. Without a
    // tab or a valid row it returns early, and an older memory of that tab stays. A selected row
    // without an item is stored with an empty itemID.
    const auto tab = services.store.activeTab();
    const int rowIndex = parts.selection.rowIndex();
    if (!tab || rowIndex < 0 || rowIndex >= static_cast<int>(tab->rows.get().size()))
        return;
    std::optional<QString> itemID;
    if (const auto current = parts.selection.selected(); current.item)
        itemID = current.item->id;
    rememberedSelections[services.store.activeTabID()] = SelectionMemory {tab->rows.get()[rowIndex]->id, itemID};
}

void PanelTabs::restoreSelection()
{
    // Narrows down in steps: first position, then the remembered row, then the item in it. Each
    // early return keeps the last step that worked, so a row that is gone falls back to 0, 0 and
    // an item that is gone to the start of its row.
    parts.selection.set(0, 0);
    const auto memory = rememberedSelections.find(services.store.activeTabID());
    const auto tab = services.store.activeTab();
    if (memory == rememberedSelections.end() || !tab)
        return;
    const auto& rows = tab->rows.get();
    const auto found = std::ranges::find_if(rows, [&](const auto& row) { return row->id == memory->second.rowID; });
    if (found == rows.end())
        return;
    const int rowIndex = static_cast<int>(found - rows.begin());
    parts.selection.set(rowIndex, 0);
    // The row was found in the tab, but its items come from the provider at the same index, hence
    // the separate bounds check on this list.
    const auto& list = services.registry.providers();
    if (!memory->second.itemID || rowIndex >= static_cast<int>(list.size()))
        return;
    const auto& items = list[rowIndex]->items();
    const auto item = std::ranges::find_if(items, [&](const RowItem& candidate) { return candidate.id == *memory->second.itemID; });
    if (item != items.end())
        parts.selection.set(rowIndex, static_cast<int>(item - items.begin()));
}

void PanelTabs::slideRowsIn(int oldIndex)
{
    parts.rows.abandonDrag();
    const int newIndex = activeTabPosition();
    // First step: invisible and shifted, with no animation, so the view jumps there. Going from
    // position 2 to 1 starts the rows at -24, from 1 to 2 at +24; equal positions, possible after
    // a deletion, also give +24.
    appearance = RowsAppearance {0, newIndex < oldIndex ? -slideDistance : slideDistance, std::nullopt};
    changed(PanelChange::rowsAppearance | PanelChange::drag);
    // Second step, in a later turn of the main queue, so the start state is announced before this
    // one replaces it. RowsList then eases from the shifted state to full opacity at offset 0.
    services.executor.main().post(lifetime.whileAlive([this] {
        appearance = RowsAppearance {1, 0, slideDuration};
        changed(bits(PanelChange::rowsAppearance));
    }));
}

void PanelTabs::selectTabNumber(int number)
{
    // `number` counts from 1, as the menu's shortcuts do; numbers outside the list are ignored.
    const auto& list = services.store.tabs();
    if (number >= 1 && number <= static_cast<int>(list.size()))
        selectTab(list[number - 1]->id);
}

void PanelTabs::selectAdjacentTab(int delta)
{
    const auto& list = services.store.tabs();
    const int count = static_cast<int>(list.size());
    const int position = positionOf(services.store.activeTabID());
    if (count < 2 || position < 0)
        return;
    // Wraps at both ends. With three tabs, position 0 and delta -1 give (0 - 1 + 3) % 3 = 2, and
    // position 2 and delta 1 give 0. Adding count keeps the sum from going negative, as C++'s %
    // would keep the sign; this holds for deltas down to -count.
    selectTab(list[(position + delta + count) % count]->id);
}

void PanelTabs::promptRenameTab(const QUuid& tabID)
{
    const int position = positionOf(tabID);
    if (position < 0)
        return;
    PanelAlert alert = tabAlert(services.localization, QStringLiteral("panelTab.rename"), QStringLiteral("panelTab.rename.ok"));
    alert.field = PanelAlert::Field {services.store.tabs()[position]->name.get(), services.localization.localizedString(QStringLiteral("panelTab.name"))};
    // The answer arrives later, so the ID is captured by value; the parameter is only a reference.
    // A field of nothing but blanks is trimmed and passed on as an empty name.
    services.alerts.present(alert, lifetime.whileAlive([this, tabID](const PanelAlertAnswer& answer) {
        if (answer.button == 0)
            renameTab(tabID, answer.fieldText.trimmed());
    }));
}

void PanelTabs::confirmDeleteTab(const QUuid& tabID)
{
    const int position = positionOf(tabID);
    if (position < 0)
        return;
    PanelAlert alert = tabAlert(services.localization, QStringLiteral("panelTab.delete"), QStringLiteral("panelTab.delete"));
    alert.informativeText = services.store.tabs()[position]->name.get();
    alert.style = PanelAlert::Style::warning;
    services.alerts.present(alert, lifetime.whileAlive([this, tabID](const PanelAlertAnswer& answer) {
        if (answer.button == 0)
            deleteTab(tabID);
    }));
}

void PanelTabs::renameTab(const QUuid& tabID, const QString& name)
{
    services.store.renameTab(tabID, name);
    changed(bits(PanelChange::structure));
}

void PanelTabs::setTabSymbol(const QUuid& tabID, const std::optional<QString>& symbol)
{
    services.store.setTabSymbol(tabID, symbol);
    changed(bits(PanelChange::structure));
}

void PanelTabs::openSymbolPickerForActiveTab()
{
    // The ID is taken now, so after the delay the picker opens for the tab that was active at the
    // request, whichever is active by then.
    services.executor.main().after(symbolPickerDelay, lifetime.whileAlive([this, id = services.store.activeTabID()] {
        pickerTabID = id;
        changed(bits(PanelChange::symbolPicker));
    }));
}

void PanelTabs::dismissSymbolPicker()
{
    // After applyPickedSymbol has cleared the ID, a dismissal that follows from the picker closing
    // announces nothing.
    if (!pickerTabID)
        return;
    pickerTabID.reset();
    changed(bits(PanelChange::symbolPicker));
}

void PanelTabs::applyPickedSymbol(const std::optional<QString>& symbol)
{
    if (!pickerTabID)
        return;
    // Copied before the reset, which would destroy the value. The picker's state is cleared before
    // `changed` runs, so the view finds it closed and the symbol set in one update.
    const QUuid tabID = *pickerTabID;
    pickerTabID.reset();
    services.store.setTabSymbol(tabID, symbol);
    changed(PanelChange::symbolPicker | PanelChange::structure);
}

} // namespace lumenfly
