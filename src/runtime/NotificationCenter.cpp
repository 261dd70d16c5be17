/*
 * Keeps one shared observer list per name and holds the mutex only to find or create it. Adding
 * and notifying happen after the unlock, so an observer can post or add observers without
 * deadlocking on this mutex.
 */
#include "runtime/NotificationCenter.h"

namespace lumenfly {

Subscription NotificationCenter::addObserver(const QString& name, Observer observer)
{
    std::shared_ptr<Observers> observers;
    {
        std::lock_guard lock(mutex);
        auto& slot = observersByName[name];
        if (!slot)
            slot = std::make_shared<Observers>();
        observers = slot;
    }
    return observers->add(std::move(observer));
}

void NotificationCenter::post(const QString& name, const PValue& userInfo) const
{
    std::shared_ptr<Observers> observers;
    {
        std::lock_guard lock(mutex);
        const auto found = observersByName.find(name);
        if (found == observersByName.end())
            return;
        observers = found->second;
    }
    observers->notify(userInfo);
}

} // namespace lumenfly
