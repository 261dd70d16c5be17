#pragma once

#include "model/ConfigurationStorage.h"
#include "model/PanelTab.h"
#include "runtime/ManualExecutor.h"
#include "runtime/Observable.h"
#include "support/FixtureFiles.h"
#include "support/TemporaryHome.h"

#include <functional>
#include <memory>
#include <vector>

namespace lumenfly::test {

// Counts the notifications of one observable for as long as it lives.
class NotificationCounter {
public:
    template <typename T>
    explicit NotificationCounter(Observable<T>& observable)
        : subscription(observable.observe([this](const T&) { ++notifications; }))
    {
    }
    int count() const { return notifications; }

private:
    int notifications = 0;
    Subscription subscription;
};

// Virtual time standing still, for a store that dates what it imports.
inline std::shared_ptr<const Clock> virtualClock()
{
    return std::make_shared<ManualClock>();
}

// A storage in memory that answers a prepared load and records every save.
class FakeStorage final : public ConfigurationStorage {
public:
    std::function<ConfigurationLoadResult()> onLoad = [] { return ConfigurationLoadResult {ConfigurationLoadResult::Missing {}}; };
    bool failsToSave = false;
    int saves = 0;
    std::vector<QUuid> lastSavedTabIDs;

    ConfigurationLoadResult load() override { return onLoad(); }
    std::expected<void, QString> save(const std::vector<std::shared_ptr<PanelTab>>& tabs, const Preferences&) override
    {
        if (failsToSave)
            return std::unexpected(QStringLiteral("disk full"));
        ++saves;
        lastSavedTabIDs.clear();
        for (const auto& tab : tabs)
            lastSavedTabIDs.push_back(tab->id);
        return {};
    }
};

} // namespace lumenfly::test
