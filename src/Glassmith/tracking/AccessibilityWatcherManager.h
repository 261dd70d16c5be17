#pragma once

#include "Glassmith/tracking/AccessibilityWatcher.h"
#include "runtime/Subscription.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace glassmith {

// One watcher per process, their events merged into one stream of (pid, event) pairs, published
// on the observer queue. Every operation may be called from any thread.
class AccessibilityWatcherManager {
public:
    using ProcessEvent = std::pair<std::int32_t, AccessibilityEvent>;

    explicit AccessibilityWatcherManager(ModuleContext& context);
    // Removes every watcher.
    ~AccessibilityWatcherManager();
    AccessibilityWatcherManager(const AccessibilityWatcherManager&) = delete;
    AccessibilityWatcherManager& operator=(const AccessibilityWatcherManager&) = delete;

    lumenfly::Subject<ProcessEvent>& events() { return *eventSubject; }

    // True when a watcher for the process exists afterwards.
    bool addWatcher(std::int32_t pid);
    void removeWatcher(std::int32_t pid);
    void removeAllWatchers();
    // After a wake: every watcher's observer is made anew; a process that refuses loses its watcher.
    void resetWatchers();
    bool isWatching(std::int32_t pid) const;

private:
    ModuleContext& context;
    // Shared with the forwarding callbacks, which may outlive a call into this manager.
    std::shared_ptr<lumenfly::Subject<ProcessEvent>> eventSubject;
    mutable std::mutex lock;
    std::map<std::int32_t, std::shared_ptr<AccessibilityWatcher>> watchers;
    std::map<std::int32_t, lumenfly::Subscription> subscriptions;
};

} // namespace glassmith
