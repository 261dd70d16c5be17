#include "panel/PanelActivation.h"

#include "model/RowProvider.h"
#include "panel/PanelSelection.h"
#include "runtime/Executor.h"
#include "search/SearchSession.h"

#include <algorithm>

namespace lumenfly {

PanelActivation::PanelActivation(PanelSelection& selection, Executor& executor, Callbacks callbacks, PanelChanged changed)
    : selection(selection), executor(executor), callbacks(std::move(callbacks)), changed(std::move(changed))
{
}

void PanelActivation::activate(const RowItem& item, const std::shared_ptr<RowProvider>& provider)
{
    if (provider->activationAsks(item)) {
        // On the next turn too: the click or key that asked finishes before the question shows.
        executor.main().post([item, provider] { provider->activate(item); });
        return;
    }
    // Copied before the panel hides: hiding may release the panel and change the row's items.
    executor.main().post([item, provider] { provider->activate(item); });
    // The panel hides first, so what the item brings forward does not land behind it: the block
    // above runs on the next turn.
    close();
}

void PanelActivation::activateSelected()
{
    if (const auto current = selection.selected(); current.item)
        activate(*current.item, current.provider);
}

void PanelActivation::launch(const SearchResult& result)
{
    executor.main().post([onLaunch = callbacks.onLaunchApp, url = result.app.url] {
        if (onLaunch)
            onLaunch(url);
    });
    close();
}

void PanelActivation::perform(RowAction action)
{
    const auto current = selection.selected();
    if (!current.item)
        return;
    const auto offered = current.provider->itemActions(*current.item);
    if (std::ranges::find(offered, action) == offered.end())
        return;
    const RowItem item = *current.item;
    const auto provider = current.provider;
    provider->perform(action, item);
    provider->refresh();
    const int count = static_cast<int>(provider->items().size());
    if (selection.itemIndex() >= count)
        selection.set(selection.rowIndex(), count > 0 ? count - 1 : 0);
    changed(bits(PanelChange::selection));
}

void PanelActivation::openSettingsWindow()
{
    if (callbacks.openSettings)
        callbacks.openSettings();
    executor.main().post([onClose = callbacks.onClose] {
        if (onClose)
            onClose();
    });
}

void PanelActivation::close()
{
    // Last, and on a copy: closing may release the panel.
    if (const auto onClose = callbacks.onClose)
        onClose();
}

} // namespace lumenfly
