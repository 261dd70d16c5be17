#include "app/TrayNotifications.h"

#include "app/TrayIcon.h"

namespace lumenfly {

void TrayNotifications::post(const DesktopNotification& notification, std::function<void()> onAction, std::function<void()> onUndelivered)
{
    if (!tray || !tray->canShowMessages()) {
        if (onUndelivered)
            onUndelivered();
        return;
    }
    // A balloon has no buttons: a click on it is the action.
    tray->showMessage(notification.title, notification.body, std::move(onAction));
}

} // namespace lumenfly
