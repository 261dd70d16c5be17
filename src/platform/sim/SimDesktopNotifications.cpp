/*
 * Keeps what is posted, with its action, so that a test can read it and choose the action later by
 * index.
 */
#include "platform/sim/SimDesktopNotifications.h"

namespace lumenfly {

void SimDesktopNotifications::post(const DesktopNotification& notification, std::function<void()> onAction, std::function<void()> onUndelivered)
{
    // Answered within the call and not stored, so an index counts shown notifications only.
    if (!running) {
        if (onUndelivered)
            onUndelivered();
        return;
    }
    notifications.push_back({notification, std::move(onAction)});
}

std::vector<DesktopNotification> SimDesktopNotifications::shown() const
{
    std::vector<DesktopNotification> result;
    for (const Shown& entry : notifications)
        result.push_back(entry.notification);
    return result;
}

bool SimDesktopNotifications::chooseAction(std::size_t index)
{
    // Without a label there is nothing to choose, even if a callback came with the post.
    if (index >= notifications.size() || notifications[index].notification.actionLabel.isEmpty())
        return false;
    // A copy: the action may post again.
    const auto action = notifications[index].onAction;
    if (action)
        action();
    // True without a callback too; the entry stays and can be chosen again.
    return true;
}

} // namespace lumenfly
