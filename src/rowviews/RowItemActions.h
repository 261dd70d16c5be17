#pragma once

#include "model/Menu.h"
#include "model/RowAction.h"
#include "model/RowItem.h"
#include "model/RowMenuAction.h"
#include "model/RowProvider.h"
#include "runtime/Localization.h"

#include <QString>

#include <memory>

// How a row offers its provider's commands, and the calls it makes into the provider for them.
namespace lumenfly::RowItemActions {

struct Presentation {
    const char* titleKey;
    const char* symbol;
    bool isDestructive;
};

// Title key, symbol and destructive role of a command, as every menu shows it.
Presentation presentation(RowAction action);

// Carries out a command chosen for the item, then refreshes the row.
void perform(RowProvider& provider, RowAction action, const RowItem& item);

// Carries out a row command chosen in the row menu, then refreshes the row.
void handleRowMenuAction(RowProvider& provider, const RowMenuAction& action);

// The tile's item menu: one entry per command the provider offers for the item, in its order.
// Entries hold the provider weakly: chosen after the rows were rebuilt, they do nothing.
Menu itemMenu(const std::shared_ptr<RowProvider>& provider, const RowItem& item, const Localization& localization);

} // namespace lumenfly::RowItemActions
