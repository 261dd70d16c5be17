#pragma once

#include "model/Menu.h"
#include "model/RowTint.h"
#include "model/TabRowType.h"
#include "model/TileSize.h"
#include "panel/PanelChange.h"
#include "runtime/Clock.h"
#include "runtime/Localization.h"

#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace lumenfly {

class ConfigurationStore;
class Executor;
class PanelLifetime;
class PanelSelection;
class RowRegistry;
class TabRow;

// The active tab's rows changed from the panel: the add-row menu, with the new row outlined for a
// moment; a row's kind, tile size and tint; removing a row; and dragging one to another place.
class PanelRowEditing {
public:
    struct Services {
        ConfigurationStore& store;
        RowRegistry& registry;
        Executor& executor;
        const Localization& localization;
    };

    struct Highlight {
        std::optional<QUuid> rowID;
        // How long the outline takes to appear or fade.
        Seconds fade {0};
    };

    static constexpr Seconds highlightDuration {1.2};

    PanelRowEditing(Services services, PanelSelection& selection, const PanelLifetime& lifetime, PanelChanged changed);

    // The active tab's row by its index; null when it has none there.
    std::shared_ptr<TabRow> row(int index) const;

    Menu addRowMenu();
    void addRow(TabRowType type);
    void changeRowType(int index, TabRowType type);
    void setRowTileSize(int index, TileSize size);
    void setRowTint(int index, RowTint tint);
    void applyTintToAllRows(int index);
    void removeRow(int index);
    const Highlight& highlight() const { return rowHighlight; }

    // The rows report where they are, in the panel's coordinates, by index.
    void setRowFrames(std::map<int, QRectF> frames);
    const std::map<int, QRectF>& rowFrames() const { return frames; }
    void updateRowDrag(int index, QPointF location, qreal translationY);
    // The drop: the dragged row moves to the target, if there is one.
    void moveRow();
    void abandonDrag();
    std::optional<int> dropTargetInFrames(int draggedIndex, qreal y) const;
    std::optional<int> dropTargetBeyondEdges(int draggedIndex, qreal y) const;
    std::optional<int> draggedRow() const { return dragged; }
    std::optional<int> dropTargetRow() const { return dropTarget; }
    qreal dragTranslation() const { return translation; }
    // Whether the row shows the outline of the place a dragged row would move to.
    bool showsDropOutline(int index) const;

private:
    void setHighlight(std::optional<QUuid> rowID, Seconds fade);
    // Changes the row at `index` in place and saves; nothing without such a row.
    void editRow(int index, const std::function<void(TabRow&)>& edit);

    Services services;
    PanelSelection& selection;
    const PanelLifetime& lifetime;
    PanelChanged changed;
    Highlight rowHighlight;
    std::map<int, QRectF> frames;
    std::optional<int> dragged;
    std::optional<int> dropTarget;
    qreal translation = 0;
};

} // namespace lumenfly
