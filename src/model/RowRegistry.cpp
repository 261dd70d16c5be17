/*
 * Builds a fresh provider for each row of the active tab on reload and passes the panel's
 * visibility on to them. The stored visibility flag decides whether a reload also shows the new
 * providers at once.
 */
#include "model/RowRegistry.h"

#include "runtime/Observation.h"

namespace lumenfly {

// With neverEqual, replacing one empty list by another still notifies.
RowRegistry::RowRegistry(ConfigurationStore& store, std::shared_ptr<ModelContext> context, std::shared_ptr<RowProviderFactory> factory)
    : providerList({}, neverEqual), configurationStore(store), modelContext(std::move(context)), providerFactory(std::move(factory))
{
    assertOnMainThread();
}

Subscription RowRegistry::observeProviders(std::function<void(const std::vector<std::shared_ptr<RowProvider>>&)> onChange)
{
    return providerList.observe(std::move(onChange));
}

Subscription RowRegistry::observeIsOverlayVisible(std::function<void(const bool&)> onChange)
{
    return overlayVisible.observe(std::move(onChange));
}

std::vector<std::shared_ptr<RowProvider>> RowRegistry::makeProviders(std::vector<QUuid>& rowIDs) const
{
    std::vector<std::shared_ptr<RowProvider>> made;
    for (const auto& row : configurationStore.activeTab()->rows.get()) {
        made.push_back(providerFactory->makeProvider(row, modelContext));
        rowIDs.push_back(row->id);
    }
    return made;
}

void RowRegistry::reload()
{
    assertOnMainThread();
    std::vector<QUuid> rowIDs;
    auto made = makeProviders(rowIDs);
    for (const auto& provider : made)
        provider->refresh();
    // Ids are stored before the list, so observers of the list read matching rowIDs().
    providerRowIDs = std::move(rowIDs);
    providerList = made;
    if (isOverlayVisible()) {
        // A provider may reload the registry from its call; the list made here stays whole.
        for (const auto& provider : made)
            provider->overlayDidShow();
    }
}

void RowRegistry::setOverlayVisible(bool visible)
{
    assertOnMainThread();
    // Setting the current value again ends here, so overlayDidShow() is not repeated.
    if (!overlayVisible.set(visible))
        return;
    // A copy, because a provider may reload from its call and replace the list being walked.
    const auto current = providers();
    for (const auto& provider : current) {
        if (visible)
            provider->overlayDidShow();
        else
            provider->overlayDidHide();
    }
}

} // namespace lumenfly
