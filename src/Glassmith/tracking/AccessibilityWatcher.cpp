/*
 * Turns raw accessibility callbacks for one process into coalesced events. A callback goes through
 * enqueueNotification() to the observer queue, where coalesce() starts or restarts a timer per
 * key, and the timer publishes the event. The timers sit in a table in the context, shared between
 * watchers, so keys begin with the pid and stop() clears only its own. observerLock guards just
 * the observer's id; the table is left to the observer queue.
 */
#include "Glassmith/tracking/AccessibilityWatcher.h"

#include <utility>

namespace glassmith {
namespace {

using Kind = AccessibilityEvent::Kind;

// Registration order, which is also the order a name is looked up in.
const std::vector<std::pair<QString, Kind>>& notificationEvents()
{
    // Both the names to register and the lookup in eventKind() come from this table, so a new
    // notification needs only one new row here.
    static const std::vector<std::pair<QString, Kind>> table {
        {QStringLiteral("AXWindowCreated"), Kind::windowCreated},
        {QStringLiteral("AXUIElementDestroyed"), Kind::windowDestroyed},
        {QStringLiteral("AXWindowMiniaturized"), Kind::windowMinimized},
        {QStringLiteral("AXWindowDeminiaturized"), Kind::windowRestored},
        {QStringLiteral("AXApplicationHidden"), Kind::applicationHidden},
        {QStringLiteral("AXApplicationShown"), Kind::applicationRevealed},
        {QStringLiteral("AXFocusedWindowChanged"), Kind::windowFocused},
        {QStringLiteral("AXWindowResized"), Kind::windowResized},
        {QStringLiteral("AXWindowMoved"), Kind::windowMoved},
        {QStringLiteral("AXTitleChanged"), Kind::titleChanged},
        {QStringLiteral("AXMainWindowChanged"), Kind::mainWindowChanged},
    };
    return table;
}

} // namespace

const std::vector<QString>& AccessibilityWatcher::observedNotifications()
{
    static const std::vector<QString> names = [] {
        std::vector<QString> names;
        for (const auto& [name, kind] : notificationEvents())
            names.push_back(name);
        return names;
    }();
    return names;
}

std::optional<AccessibilityEvent::Kind> AccessibilityWatcher::eventKind(const QString& notification)
{
    for (const auto& [name, kind] : notificationEvents()) {
        if (name == notification)
            return kind;
    }
    return std::nullopt;
}

std::shared_ptr<AccessibilityWatcher> AccessibilityWatcher::create(ModuleContext& context, std::int32_t pid)
{
    // start() hands the observer a weak reference, so the watcher must be owned before it starts.
    std::shared_ptr<AccessibilityWatcher> watcher(new AccessibilityWatcher(context, pid));
    // The failed watcher is destroyed on return; its destructor's stop() finds no observer and
    // does nothing.
    if (!watcher->start())
        return nullptr;
    return watcher;
}

AccessibilityWatcher::AccessibilityWatcher(ModuleContext& context, std::int32_t pid)
    : context(context)
    , observerQueue(context.executor.serialQueue(observerQueueLabel))
    , pid(pid)
    , appElement(AXUIElement::application(context.platform.accessibility, pid))
{
}

AccessibilityWatcher::~AccessibilityWatcher()
{
    stop();
}

bool AccessibilityWatcher::start()
{
    // Held until the notifications are registered, so a stop() on another thread cannot destroy
    // the observer halfway through.
    std::lock_guard guard(observerLock);
    // Already started: a second observer would deliver each notification twice and leave the first
    // without an owner.
    if (observer)
        return true;
    auto& accessibility = context.platform.accessibility;
    // A callback may already be queued on main when the watcher goes, so it never holds the watcher.
    const auto [error, created] = accessibility.createObserver(pid,
        [weak = weak_from_this()](const lumenfly::AXElement& element, const QString& notification) {
            if (const auto watcher = weak.lock())
                watcher->enqueueNotification(element, notification);
        });
    if (error != lumenfly::AXErrorCode::success)
        return false;
    observer = created;
    // An application that lacks a notification, or answers with an error, is still watched for the rest.
    for (const auto& name : observedNotifications())
        accessibility.addNotification(created, appElement.handle(), name);
    return true;
}

void AccessibilityWatcher::stop()
{
    std::lock_guard guard(observerLock);
    if (!observer)
        return;
    auto& accessibility = context.platform.accessibility;
    for (const auto& name : observedNotifications())
        accessibility.removeNotification(*observer, appElement.handle(), name);
    accessibility.destroyObserver(*observer);
    // An empty observer marks the watcher as stopped, which makes a second stop() harmless and
    // lets start() make a new one.
    observer.reset();
    // The watcher may be gone by the time this runs; the table outlives it.
    observerQueue.post([context = &context, pid = pid] { cancelPending(*context, pid); });
}

bool AccessibilityWatcher::restart()
{
    // The lock is released between the two calls. If another thread starts the watcher in that
    // gap, start() finds the observer and returns true.
    stop();
    return start();
}

bool AccessibilityWatcher::isStarted() const
{
    std::lock_guard guard(observerLock);
    return observer.has_value();
}

void AccessibilityWatcher::enqueueNotification(const lumenfly::AXElement& element, const QString& notification)
{
    // Per window too: "minimise all" or two quick moves must leave no window with a stale state.
    QString key = QString::number(pid) + QLatin1Char('-') + notification + QLatin1Char('-') + QString::number(element.id);
    // The element and name are copied into the task, as the callback's references need not outlast
    // the callback.
    observerQueue.post([weak = weak_from_this(), key = std::move(key), notification, element] {
        if (const auto watcher = weak.lock())
            watcher->coalesce(key, notification, element);
    });
}

void AccessibilityWatcher::coalesce(const QString& key, const QString& notification, const lumenfly::AXElement& element)
{
    auto& pending = context.pendingDeliveries;
    // A repeat within the interval replaces the waiting delivery and starts the wait afresh. Moves
    // of one window at 0, 0.05 and 0.08 s give a single event at about 0.18 s, while another
    // window's move has its own key and timer.
    if (const auto found = pending.find(key); found != pending.end())
        found->second.cancel();
    const auto kind = eventKind(notification);
    if (!kind)
        return;

    AccessibilityEvent event {*kind, std::nullopt};
    // The two application cases concern the whole process, so the element is left out.
    if (*kind != Kind::applicationHidden && *kind != Kind::applicationRevealed)
        event.element = AXUIElement(&context.platform.accessibility, element);
    pending[key] = observerQueue.after(lumenfly::Seconds(coalescingInterval),
        [weak = weak_from_this(), context = &context, key, event = std::move(event)] {
            // Goes through the context, not the watcher, so the entry is removed even when the
            // watcher has gone and nothing is sent.
            context->pendingDeliveries.erase(key);
            if (const auto watcher = weak.lock())
                watcher->eventSubject.send(event);
        });
}

void AccessibilityWatcher::cancelPending(ModuleContext& context, std::int32_t pid)
{
    // The dash keeps one pid from matching another that starts with the same digits: "100-" does
    // not match "1001-AXWindowMoved-3".
    const QString prefix = QString::number(pid) + QLatin1Char('-');
    std::erase_if(context.pendingDeliveries, [&prefix](const auto& entry) {
        if (!entry.first.startsWith(prefix))
            return false;
        // Cancelled before the entry is erased, so that the timer cannot publish an event from
        // before the stop.
        entry.second.cancel();
        return true;
    });
}

} // namespace glassmith
