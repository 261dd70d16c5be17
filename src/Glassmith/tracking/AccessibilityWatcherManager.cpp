/*
 * Keeps a map of watchers by pid and forwards their events, tagged with the pid, into one shared
 * subject. Each watcher has a matching subscription, and the two are added and removed together
 * under the lock. resetWatchers() is the exception in its locking: it takes the lock in short
 * stretches and must check the map again after each gap.
 */
#include "Glassmith/tracking/AccessibilityWatcherManager.h"

#include <vector>

namespace glassmith {

AccessibilityWatcherManager::AccessibilityWatcherManager(ModuleContext& context)
    : context(context), eventSubject(std::make_shared<lumenfly::Subject<ProcessEvent>>())
{
}

AccessibilityWatcherManager::~AccessibilityWatcherManager()
{
    removeAllWatchers();
}

bool AccessibilityWatcherManager::addWatcher(std::int32_t pid)
{
    std::lock_guard guard(lock);
    // Adding a pid twice is a success and keeps the existing watcher and its subscription.
    if (watchers.contains(pid))
        return true;
    auto watcher = AccessibilityWatcher::create(context, pid);
    if (!watcher)
        return false;
    // A forward already running on the observer queue when the manager goes still finishes its send.
    subscriptions[pid] = watcher->events().subscribe(
        [subject = std::weak_ptr(eventSubject), pid](const AccessibilityEvent& event) {
            // What is locked here is the shared subject, not the manager itself; once it has gone,
            // the event is dropped.
            if (const auto manager = subject.lock())
                manager->send({pid, event});
        });
    watchers.emplace(pid, std::move(watcher));
    return true;
}

void AccessibilityWatcherManager::removeWatcher(std::int32_t pid)
{
    std::lock_guard guard(lock);
    // Forwarding ends before the watcher stops.
    subscriptions.erase(pid);
    if (const auto watcher = watchers.find(pid); watcher != watchers.end()) {
        watcher->second->stop();
        watchers.erase(watcher);
    }
}

void AccessibilityWatcherManager::removeAllWatchers()
{
    std::lock_guard guard(lock);
    subscriptions.clear();
    for (const auto& [pid, watcher] : watchers)
        watcher->stop();
    watchers.clear();
}

void AccessibilityWatcherManager::resetWatchers()
{
    // The pids are copied because the map may change while the lock is free during a restart.
    std::vector<std::int32_t> pids;
    {
        std::lock_guard guard(lock);
        for (const auto& [pid, watcher] : watchers)
            pids.push_back(pid);
    }
    for (const auto pid : pids) {
        // This second owner keeps the watcher alive through restart(), even if removeWatcher()
        // erases it from the map meanwhile.
        std::shared_ptr<AccessibilityWatcher> watcher;
        {
            std::lock_guard guard(lock);
            if (const auto found = watchers.find(pid); found != watchers.end())
                watcher = found->second;
        }
        if (!watcher)
            continue;
        // Making an observer talks to the process, so it runs without the lock.
        if (watcher->restart())
            continue;
        // The process has gone or refuses accessibility. A watcher added for the pid meanwhile stays.
        std::lock_guard guard(lock);
        const auto found = watchers.find(pid);
        // Comparing the pointers tells the watcher that failed from a newer one under the same
        // pid, which must keep its subscription.
        if (found == watchers.end() || found->second != watcher)
            continue;
        subscriptions.erase(pid);
        watcher->stop();
        watchers.erase(found);
    }
}

bool AccessibilityWatcherManager::isWatching(std::int32_t pid) const
{
    std::lock_guard guard(lock);
    return watchers.contains(pid);
}

} // namespace glassmith
