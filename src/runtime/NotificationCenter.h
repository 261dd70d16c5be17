#pragma once

#include "runtime/PValue.h"
#include "runtime/Subscription.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>

namespace lumenfly {

// The application's named notifications ("lumenFly.advanceSelection", ...). Observers are called
// synchronously on the posting thread, in the order they were added.
class NotificationCenter {
public:
    using Observer = std::function<void(const PValue& userInfo)>;

    [[nodiscard]] Subscription addObserver(const QString& name, Observer observer);
    void post(const QString& name, const PValue& userInfo = {}) const;

private:
    using Observers = SubscriberList<PValue>;
    mutable std::mutex mutex;
    std::map<QString, std::shared_ptr<Observers>> observersByName;
};

} // namespace lumenfly
