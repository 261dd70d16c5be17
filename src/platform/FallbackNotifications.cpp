#include "platform/FallbackNotifications.h"

namespace lumenfly {

void FallbackNotifications::post(const DesktopNotification& notification, std::function<void()> onAction, std::function<void()> onUndelivered)
{
    first.post(notification, onAction, [&second = second, notification, onAction, onUndelivered = std::move(onUndelivered)] {
        second.post(notification, onAction, onUndelivered);
    });
}

} // namespace lumenfly
