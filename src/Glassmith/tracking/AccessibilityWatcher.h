#pragma once

#include "Glassmith/ModuleContext.h"
#include "Glassmith/tracking/AccessibilityEvent.h"
#include "runtime/Subject.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace glassmith {

// Observes one process's accessibility notifications and publishes them as events, each burst of
// one notification on one element coalesced to its last one after 0.1 s of quiet. Events are
// published on the observer queue. Safe to start, stop and destroy from any thread: the observer's callback reaches
// its watcher only through a weak reference.
class AccessibilityWatcher : public std::enable_shared_from_this<AccessibilityWatcher> {
public:
    static inline const QString observerQueueLabel = QStringLiteral("com.glassmith.axObserverWork");
    static constexpr double coalescingInterval = 0.1;

    // The eleven notifications, in registration order.
    static const std::vector<QString>& observedNotifications();
    static std::optional<AccessibilityEvent::Kind> eventKind(const QString& notification);

    // A started watcher, or nothing when no observer could be made for the process.
    static std::shared_ptr<AccessibilityWatcher> create(ModuleContext& context, std::int32_t pid);
    ~AccessibilityWatcher();
    AccessibilityWatcher(const AccessibilityWatcher&) = delete;
    AccessibilityWatcher& operator=(const AccessibilityWatcher&) = delete;

    std::int32_t targetPID() const { return pid; }
    lumenfly::Subject<AccessibilityEvent>& events() { return eventSubject; }

    // Only on a stopped watcher; false when no observer could be made.
    bool start();
    // Nothing on a stopped watcher.
    void stop();
    bool restart();
    bool isStarted() const;

private:
    AccessibilityWatcher(ModuleContext& context, std::int32_t pid);

    // On the main queue, from the observer's callback.
    void enqueueNotification(const lumenfly::AXElement& element, const QString& notification);
    // On the observer queue.
    void coalesce(const QString& key, const QString& notification, const lumenfly::AXElement& element);
    static void cancelPending(ModuleContext& context, std::int32_t pid);

    ModuleContext& context;
    lumenfly::Queue& observerQueue;
    const std::int32_t pid;
    const AXUIElement appElement;
    lumenfly::Subject<AccessibilityEvent> eventSubject;
    mutable std::mutex observerLock;
    std::optional<lumenfly::AXObserverID> observer;
};

} // namespace glassmith
