/*
 * Turns the commands a provider offers into menu entries and brings the chosen command back to
 * that provider. itemMenu dresses each offered action through presentation and gives it a handler
 * that ends in perform. Both perform and handleRowMenuAction call the provider first and refresh
 * it afterwards, so the refresh sees the result of the call.
 */
#include "rowviews/RowItemActions.h"

namespace lumenfly::RowItemActions {

Presentation presentation(RowAction action)
{
    switch (action) {
    case RowAction::quitApp:
        return {"rowAction.quitApp", "xmark.circle", true};
    case RowAction::closeWindow:
        return {"rowAction.closeWindow", "rectangle.badge.xmark", true};
    case RowAction::removeFromList:
        return {"rowAction.removeFromList", "trash", true};
    case RowAction::openInFinder:
        return {"rowAction.openInFinder", "folder", false};
    case RowAction::togglePin:
        return {"rowAction.togglePin", "pin", false};
    case RowAction::reloadWidget:
        return {"widgets.reload", "arrow.clockwise", false};
    case RowAction::editWidget:
        return {"widgets.edit", "square.and.pencil", false};
    case RowAction::removeWidget:
        return {"widgets.remove", "trash", true};
    case RowAction::rename:
        return {"rowAction.rename", "pencil", false};
    }
    // The switch has no default, so a compiler can warn when a new action lacks its case. A value
    // outside the cases gets empty strings rather than null pointers.
    return {"", "", false};
}

void perform(RowProvider& provider, RowAction action, const RowItem& item)
{
    provider.perform(action, item);
    provider.refresh();
}

void handleRowMenuAction(RowProvider& provider, const RowMenuAction& action)
{
    provider.handleRowMenuAction(action);
    provider.refresh();
}

Menu itemMenu(const std::shared_ptr<RowProvider>& provider, const RowItem& item, const Localization& localization)
{
    Menu menu;
    for (const RowAction action : provider->itemActions(item)) {
        const Presentation shown = presentation(action);
        MenuItem entry;
        entry.title = localization.localizedString(QString::fromLatin1(shown.titleKey));
        entry.iconName = QString::fromLatin1(shown.symbol);
        entry.isDestructive = shown.isDestructive;
        // The handler runs after this loop has ended, so it holds its own copies of the action and
        // the item. The locked pointer keeps the provider alive until perform returns, even if the
        // command makes its other owners let go.
        entry.handler = [weakProvider = std::weak_ptr(provider), action, item] {
            if (const auto held = weakProvider.lock())
                perform(*held, action, item);
        };
        menu.items.push_back(std::move(entry));
    }
    return menu;
}

} // namespace lumenfly::RowItemActions
