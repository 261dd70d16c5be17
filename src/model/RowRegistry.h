#pragma once

#include "model/ConfigurationStore.h"
#include "model/RowProvider.h"
#include "model/RowProviderFactory.h"
#include "runtime/Observable.h"

#include <memory>
#include <vector>

namespace lumenfly {

// Turns the active tab's rows into live providers and tells them when the panel shows and
// hides. Main thread only.
class RowRegistry {
public:
    RowRegistry(ConfigurationStore& store, std::shared_ptr<ModelContext> context, std::shared_ptr<RowProviderFactory> factory);
    RowRegistry(const RowRegistry&) = delete;
    RowRegistry& operator=(const RowRegistry&) = delete;

    // One per row of the active tab, in row order; every reload notifies.
    const std::vector<std::shared_ptr<RowProvider>>& providers() const { return providerList.get(); }
    // The id of the row each provider serves, in the same order.
    const std::vector<QUuid>& rowIDs() const { return providerRowIDs; }
    [[nodiscard]] Subscription observeProviders(std::function<void(const std::vector<std::shared_ptr<RowProvider>>&)> onChange);
    ConfigurationStore& store() const { return configurationStore; }
    const std::shared_ptr<ModelContext>& context() const { return modelContext; }
    RowProviderFactory& factory() const { return *providerFactory; }
    bool isOverlayVisible() const { return overlayVisible.get(); }
    [[nodiscard]] Subscription observeIsOverlayVisible(std::function<void(const bool&)> onChange);

    // Fresh providers for the active tab, every one refreshed before any is published.
    void reload();
    void setOverlayVisible(bool visible);

private:
    std::vector<std::shared_ptr<RowProvider>> makeProviders(std::vector<QUuid>& rowIDs) const;

    Observable<std::vector<std::shared_ptr<RowProvider>>> providerList;
    std::vector<QUuid> providerRowIDs;
    ConfigurationStore& configurationStore;
    std::shared_ptr<ModelContext> modelContext;
    std::shared_ptr<RowProviderFactory> providerFactory;
    Observable<bool> overlayVisible {false};
};

} // namespace lumenfly
