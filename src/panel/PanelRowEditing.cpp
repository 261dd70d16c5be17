/*
 * Changes the active tab's rows in the configuration store and brings the rest of the panel into
 * line. Adding, removing, retyping or moving a row goes through the store, then reloads the
 * registry, then corrects the selection, in that order. Tile size and tint are edited in place on
 * the row, saved and reported as a change. A drag gathers its state over repeated updates from the
 * reported row frames, and the store is touched when moveRow makes the drop.
 */
#include "panel/PanelRowEditing.h"

#include "model/ConfigurationStore.h"
#include "model/PanelTab.h"
#include "model/RowRegistry.h"
#include "model/TabRow.h"
#include "panel/PanelLifetime.h"
#include "panel/PanelSelection.h"
#include "runtime/Executor.h"

#include <algorithm>
#include <set>

namespace lumenfly {

namespace {

// Kinds a tab may hold more than once. A kind not listed here is disabled in the add-row menu as
// soon as the active tab has one.
bool isRepeatable(TabRowType type)
{
    switch (type) {
    case TabRowType::customItems:
    case TabRowType::folder:
    case TabRowType::shelf:
    case TabRowType::plugins:
    case TabRowType::widgets:
    case TabRowType::launcher:
        return true;
    default:
        return false;
    }
}

} // namespace

PanelRowEditing::PanelRowEditing(Services services, PanelSelection& selection, const PanelLifetime& lifetime, PanelChanged changed)
    : services(services), selection(selection), lifetime(lifetime), changed(std::move(changed))
{
}

// The shared pointer keeps the row alive for the caller even if the store drops it meanwhile.
std::shared_ptr<TabRow> PanelRowEditing::row(int index) const
{
    const auto tab = services.store.activeTab();
    if (!tab || index < 0 || index >= static_cast<int>(tab->rows.get().size()))
        return nullptr;
    return tab->rows.get()[index];
}

Menu PanelRowEditing::addRowMenu()
{
    std::set<TabRowType> existing;
    if (const auto tab = services.store.activeTab())
        for (const auto& model : tab->rows.get())
            existing.insert(model->type.get());
    const auto& text = services.localization;
    Menu menu;
    for (const TabRowType type : allCases<TabRowType>()) {
        MenuItem entry;
        const QString key = localizationKey(type);
        entry.title = text.localizedString(key);
        entry.subtitle = text.localizedString(key + QStringLiteral(".subtitle"));
        entry.identifier = QStringLiteral("row.add.") + rawValue(type);
        entry.isEnabled = isRepeatable(type) || !existing.contains(type);
        // The handler captures this, and the menu may be used after the panel has closed, so it
        // has to go through the lifetime check.
        entry.handler = lifetime.whileAlive([this, type] { addRow(type); });
        menu.items.push_back(std::move(entry));
    }
    return menu;
}

void PanelRowEditing::addRow(TabRowType type)
{
    services.store.addRow(type);
    services.registry.reload();
    // Counted after the reload, since the selection works on the registry's rows: with four
    // providers the new row is index 3.
    const int count = static_cast<int>(services.registry.providers().size());
    selection.set(count > 0 ? count - 1 : 0, 0);
    selection.clamp();
    // The new row is the last: below the others, perhaps below the visible part.
    changed(bits(PanelChange::revealSelection));
    const auto tab = services.store.activeTab();
    if (!tab || tab->rows.get().empty())
        return;
    // The id is kept rather than the index, because rows can be moved or removed before the timer
    // fires.
    const QUuid id = tab->rows.get().back()->id;
    setHighlight(id, Seconds(0.15));
    services.executor.main().after(highlightDuration, lifetime.whileAlive([this, id] {
        // If another row was added within the 1.2 seconds, the highlight is now that row's, and
        // its own timer will end it.
        if (rowHighlight.rowID == id)
            setHighlight(std::nullopt, Seconds(0.6));
    }));
}

void PanelRowEditing::setHighlight(std::optional<QUuid> rowID, Seconds fade)
{
    rowHighlight = Highlight {rowID, fade};
    changed(bits(PanelChange::highlight));
}

void PanelRowEditing::changeRowType(int index, TabRowType type)
{
    const auto model = row(index);
    if (!model)
        return;
    // The store is addressed by id, so the index is resolved to a row first. The clamp afterwards
    // is needed because the new kind may have fewer items than the selected position.
    services.store.changeRowType(model->id, type);
    services.registry.reload();
    selection.clamp();
}

void PanelRowEditing::editRow(int index, const std::function<void(TabRow&)>& edit)
{
    const auto model = row(index);
    if (!model)
        return;
    edit(*model);
    // Saved even when unchanged: the menu's choice is always written.
    services.store.save();
    changed(bits(PanelChange::structure));
}

void PanelRowEditing::setRowTileSize(int index, TileSize size)
{
    editRow(index, [size](TabRow& model) { model.tileSize.set(size); });
}

void PanelRowEditing::setRowTint(int index, RowTint tint)
{
    editRow(index, [tint](TabRow& model) { model.tint.set(tint); });
}

void PanelRowEditing::applyTintToAllRows(int index)
{
    // Reaches the rows of every tab, not just the active one, with the row at the index as the
    // source. The whole sweep runs inside one edit, so editRow saves once at the end.
    editRow(index, [this](TabRow& model) {
        for (const auto& tab : services.store.tabs())
            for (const auto& each : tab->rows.get())
                each->tint.set(model.tint.get());
    });
}

void PanelRowEditing::removeRow(int index)
{
    const auto model = row(index);
    if (!model)
        return;
    services.store.removeRow(model->id);
    services.registry.reload();
    selection.clamp();
}

void PanelRowEditing::setRowFrames(std::map<int, QRectF> newFrames)
{
    frames = std::move(newFrames);
}

void PanelRowEditing::updateRowDrag(int index, QPointF location, qreal translationY)
{
    dragged = index;
    translation = translationY;
    // Worked out anew on each move. With row 0 at 0 to 50, row 1 at 60 to 110 and row 2 at 120 to
    // 170, dragging row 0 to y 130 or y 200 gives 2, the second through the edge rule.
    auto target = dropTargetInFrames(index, location.y());
    if (!target)
        target = dropTargetBeyondEdges(index, location.y());
    dropTarget = target;
    changed(bits(PanelChange::drag));
}

void PanelRowEditing::moveRow()
{
    if (dragged && dropTarget && *dragged != *dropTarget) {
        const int from = *dragged;
        const int to = *dropTarget;
        const auto tab = services.store.activeTab();
        const int count = tab ? static_cast<int>(tab->rows.get().size()) : 0;
        // Both indices come from earlier frame reports, so they are checked against the rows the
        // tab has now.
        if (from >= 0 && from < count && to >= 0 && to < count) {
            services.store.moveRow(from, to);
            services.registry.reload();
            // The selection follows the row to its new place, at its first item.
            selection.set(to, 0);
        }
    }
    // Cleared before the report, so listeners find no drag in progress. This also runs when
    // nothing was moved.
    abandonDrag();
    changed(PanelChange::drag | PanelChange::selection);
}

void PanelRowEditing::abandonDrag()
{
    dragged.reset();
    dropTarget.reset();
    translation = 0;
}

std::optional<int> PanelRowEditing::dropTargetInFrames(int draggedIndex, qreal y) const
{
    // The map is ordered by index, so a y on the line between two rows picks the upper one.
    for (const auto& [index, frame] : frames)
        if (index != draggedIndex && frame.top() <= y && y <= frame.bottom())
            return index;
    return std::nullopt;
}

std::optional<int> PanelRowEditing::dropTargetBeyondEdges(int draggedIndex, qreal y) const
{
    std::optional<qreal> top;
    std::optional<qreal> bottom;
    for (const auto& [index, frame] : frames) {
        // The dragged row doesn't count towards the edges, but its index can still be the answer:
        // dragging row 0 with row 1 starting at 60, a y of 55 gives 0, which moveRow treats as no
        // move.
        if (index == draggedIndex)
            continue;
        top = top ? std::min(*top, frame.top()) : frame.top();
        bottom = bottom ? std::max(*bottom, frame.bottom()) : frame.bottom();
    }
    // Top and bottom are set together, so this one check covers both. It is empty when no other
    // row has a frame.
    if (!top)
        return std::nullopt;
    if (y < *top)
        return frames.begin()->first;
    if (y > *bottom)
        return frames.rbegin()->first;
    // Between the edges but on no row, as in a gap, there is no target and a drop there moves
    // nothing.
    return std::nullopt;
}

bool PanelRowEditing::showsDropOutline(int index) const
{
    return dragged && dropTarget && *dropTarget == index && *dragged != index;
}

} // namespace lumenfly
