#pragma once

#include "model/Menu.h"
#include "model/RowMenuAction.h"
#include "model/RowTint.h"
#include "model/TabRowType.h"
#include "model/TileSize.h"
#include "runtime/Localization.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The row header's menu and its delete question, as data: the kind, size and tint each a submenu,
// the provider's commands between them, and delete. Every entry only reports the choice; the row and the panel carry it out.
namespace lumenfly::RowMenu {

struct Choices {
    std::optional<TabRowType> currentType;
    TileSize tileSize = TileSize::medium;
    RowTint tint = RowTint::none;
    // The provider's commands, in its order.
    std::vector<RowMenuAction> rowMenuActions;
    std::function<void(TabRowType)> onChangeType;
    std::function<void(TileSize)> onChangeTileSize;
    std::function<void(RowTint)> onChangeTint;
    // Absent: the entry is not offered.
    std::function<void()> onApplyTintToAll;
    std::function<void(const RowMenuAction&)> onRowMenuAction;
    // Asks before deleting; the menu never deletes by itself.
    std::function<void()> onDeleteRequested;
};

struct CommandPresentation {
    const char* titleKey;
    // Empty for the sort entries, which show a check mark instead.
    const char* symbol;
};

CommandPresentation presentation(const RowMenuAction& action);

// The kinds in the order the menu lists them: as declared, the folder row last.
std::vector<TabRowType> kindsInMenuOrder();

Menu make(const Choices& choices, const Localization& localization);

// The name the header shows: the user's, verbatim, else the kind's.
QString rowName(const std::optional<QString>& nameOverride, const QString& displayNameKey, const Localization& localization);

} // namespace lumenfly::RowMenu
