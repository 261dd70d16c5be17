#pragma once

#include "panel/PanelChange.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumenfly {

class RowProvider;
class RowRegistry;
struct RowItem;

// The selected tile: a row by its index among the providers and an item by its index in that row.
// A keyboard move records where the pointer was: a pointer resting there leaves the keyboard's
// choice alone.
class PanelSelection {
public:
    struct Selected {
        std::shared_ptr<RowProvider> provider;
        const RowItem* item = nullptr;
    };

    PanelSelection(const RowRegistry& registry, std::function<QPointF()> mouseLocation, PanelChanged changed);

    int rowIndex() const { return row; }
    int itemIndex() const { return item; }
    Selected selected() const;
    // The item selected in that row; absent in every other row.
    std::optional<QString> selectedItem(int rowIndex) const;
    void selectItem(const std::optional<QString>& itemID, int rowIndex);
    // Puts the selection there unchecked and untold: the caller reports it with its own change.
    void set(int rowIndex, int itemIndex);

    std::optional<QPointF> mouseAnchor() const { return anchor; }
    void clearMouseAnchor() { anchor.reset(); }
    void storeMouseAnchor();

    // Tab and Shift-Tab over the rows: the selection never leaves the row.
    void stepWithinRow(int delta);
    void moveItemSelection(int delta);
    void moveRowSelection(int delta);
    // Back within the rows and items there are, after they changed.
    void clamp();

private:
    const RowRegistry& registry;
    std::function<QPointF()> mouseLocation;
    PanelChanged changed;
    int row = 0;
    int item = 0;
    std::optional<QPointF> anchor;
};

} // namespace lumenfly
