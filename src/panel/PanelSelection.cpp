/*
 * Holds the selection as two plain indices, row and item, and looks them up afresh in
 * registry.providers() when they are used. The lists can shrink underneath them, so readers check
 * the range and clamp() pulls the indices back after a change. set() stores indices silently,
 * while selectItem(), clamp() and the moves that go through report by way of changed.
 */
#include "panel/PanelSelection.h"

#include "model/RowProvider.h"
#include "model/RowRegistry.h"

#include <algorithm>

namespace lumenfly {

namespace {

int clamped(int value, int count)
{
    return count > 0 ? std::clamp(value, 0, count - 1) : 0;
}

} // namespace

PanelSelection::PanelSelection(const RowRegistry& registry, std::function<QPointF()> mouseLocation, PanelChanged changed)
    : registry(registry), mouseLocation(std::move(mouseLocation)), changed(std::move(changed))
{
}

// Tolerates stale indices: a bad row gives an empty result, a bad item or an empty row gives the
// provider with a null item. The item pointer is borrowed from the provider's list and must not be
// kept across a change to it.
PanelSelection::Selected PanelSelection::selected() const
{
    const auto& list = registry.providers();
    if (row < 0 || row >= static_cast<int>(list.size()))
        return {};
    const auto& items = list[row]->items();
    if (item < 0 || item >= static_cast<int>(items.size()))
        return {list[row], nullptr};
    return {list[row], &items[item]};
}

std::optional<QString> PanelSelection::selectedItem(int index) const
{
    const auto& list = registry.providers();
    if (index != row || index < 0 || index >= static_cast<int>(list.size()))
        return std::nullopt;
    const auto& items = list[index]->items();
    if (items.empty())
        return std::nullopt;
    // Clamped where selected() would give null: a stored item 7 in a row of 5 yields the id at
    // index 4.
    return items[clamped(item, static_cast<int>(items.size()))].id;
}

void PanelSelection::selectItem(const std::optional<QString>& itemID, int index)
{
    const auto& list = registry.providers();
    if (!itemID || index < 0 || index >= static_cast<int>(list.size()))
        return;
    const auto& items = list[index]->items();
    const auto found = std::ranges::find_if(items, [&](const RowItem& each) { return each.id == *itemID; });
    if (found == items.end())
        return;
    row = index;
    item = static_cast<int>(found - items.begin());
    changed(bits(PanelChange::selection));
}

void PanelSelection::set(int rowIndex, int itemIndex)
{
    row = rowIndex;
    item = itemIndex;
}

void PanelSelection::storeMouseAnchor()
{
    if (mouseLocation)
        anchor = mouseLocation();
}

void PanelSelection::stepWithinRow(int delta)
{
    storeMouseAnchor();
    const auto& list = registry.providers();
    if (row < 0 || row >= static_cast<int>(list.size()))
        return;
    // After the row's last item comes its first.
    const int count = static_cast<int>(list[row]->items().size());
    if (count > 0) {
        item = ((item + delta) % count + count) % count;
        changed(PanelChange::selection | PanelChange::revealSelection);
    }
}

void PanelSelection::moveItemSelection(int delta)
{
    storeMouseAnchor();
    const auto& list = registry.providers();
    const int rows = static_cast<int>(list.size());
    if (row < 0 || row >= rows || list[row]->items().empty())
        return;
    const int count = static_cast<int>(list[row]->items().size());
    const int target = item + delta;
    if (target < 0) {
        // Crossing a row edge lands on the neighbour's nearest item, whatever is left of delta:
        // from item 1 by -3 it is the last item of the row above. An empty neighbour isn't
        // skipped; the selection stops at this row's end.
        if (row - 1 >= 0 && !list[row - 1]->items().empty()) {
            --row;
            item = static_cast<int>(list[row]->items().size()) - 1;
        } else {
            item = 0;
        }
    } else if (target < count) {
        item = target;
    } else if (row + 1 < rows && !list[row + 1]->items().empty()) {
        ++row;
        item = 0;
    } else {
        item = count - 1;
    }
    changed(PanelChange::selection | PanelChange::revealSelection);
}

void PanelSelection::moveRowSelection(int delta)
{
    storeMouseAnchor();
    const auto& list = registry.providers();
    const int target = row + delta;
    if (target < 0 || target >= static_cast<int>(list.size()))
        return;
    row = target;
    const int count = static_cast<int>(list[row]->items().size());
    // The column is kept as far as the row allows: item 6 moving to a row of 4 becomes 3, and
    // moving back starts from 3. An empty row can be selected, with item 0.
    item = count > 0 ? std::min(item, count - 1) : 0;
    changed(PanelChange::selection | PanelChange::revealSelection);
}

void PanelSelection::clamp()
{
    const auto& list = registry.providers();
    // With no rows there is no list[row] to measure, so both indices fall back to 0.
    if (list.empty()) {
        row = 0;
        item = 0;
    } else {
        row = clamped(row, static_cast<int>(list.size()));
        item = clamped(item, static_cast<int>(list[row]->items().size()));
    }
    changed(bits(PanelChange::selection));
}

} // namespace lumenfly
