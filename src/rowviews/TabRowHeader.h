#pragma once

#include "model/RowMenuAction.h"
#include "model/RowTint.h"
#include "model/TabRowType.h"
#include "model/TileSize.h"
#include "runtime/Localization.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QMenu;
class QMessageBox;
class QToolButton;

namespace lumenfly {

// The line above a row's tiles: the name chip with the row menu, the add button of hand-picked
// rows, the reorder handle and the delete button. It decides nothing about the row; every choice
// goes out through a callback, and the row view and the panel carry it out. The row view may
// rebuild its rows from inside any of these callbacks, so none of them is called while the header
// still needs itself afterwards, and the delete question never runs a nested event loop.
class TabRowHeader : public QWidget {
    Q_OBJECT

public:
    struct Fields {
        // "tabRow." followed by the kind.
        QString displayNameKey;
        int rowIndex = 0;
        // The chrome scale s.
        qreal chrome = 1.0;
        std::optional<TabRowType> currentType;
        // The user's name for the row; shown verbatim when not empty.
        std::optional<QString> nameOverride;
        TileSize tileSize = TileSize::medium;
        std::function<void(TabRowType)> onChangeType;
        std::function<void(TileSize)> onChangeTileSize;
        RowTint tint = RowTint::none;
        std::function<void(RowTint)> onChangeTint;
        // Absent: the menu does not offer it.
        std::function<void()> onApplyTintToAll;
        // The provider's commands, in its order.
        std::vector<RowMenuAction> rowMenuActions;
        std::function<void(const RowMenuAction&)> onRowMenuAction;
        // Only after the user confirmed.
        std::function<void()> onDelete;
        // The pointer in the reference's coordinates and the vertical distance since the press.
        std::function<void(QPointF location, qreal translationY)> onReorderChanged;
        std::function<void()> onReorderEnded;
        // Absent: no add button.
        std::function<void()> onAdd;
    };

    // Moved this far from the press, a drag on the handle starts reporting.
    static constexpr qreal reorderMinimumDistance = 3;

    TabRowHeader(Fields fields, Localization localization, QWidget* parent = nullptr);
    ~TabRowHeader() override;

    const Fields& fields() const { return current; }
    // Takes new fields in place, so a row keeps its header (and an open question) across changes.
    void setFields(Fields fields);

    // The widget whose coordinates the reorder locations are given in; null means the window.
    void setCoordinateReference(QWidget* reference);
    QWidget* coordinateReference() const;

    // Builds the row menu from the current fields and opens it under the name chip; null when the
    // chip is not on screen.
    QMenu* showRowMenu();

    // Asks whether to delete the row; only the destructive answer calls onDelete.
    void confirmDelete();
    bool isConfirmingDelete() const { return isConfirming; }

protected:
    void changeEvent(QEvent* event) override;

private:
    class TitleChip;
    class DragHandle;

    void apply();
    void reorderChanged(QPointF globalLocation, qreal translationY);
    void reorderEnded();

    Fields current;
    Localization localization;
    QPointer<QWidget> reference;
    bool isConfirming = false;
    QPointer<QMessageBox> confirmation;
    QHBoxLayout* layout = nullptr;
    TitleChip* titleChip = nullptr;
    QToolButton* addButton = nullptr;
    DragHandle* dragHandle = nullptr;
    QToolButton* deleteButton = nullptr;
};

} // namespace lumenfly
