#pragma once

#include "platform/DesktopNotifications.h"

namespace lumenfly {

class TrayIcon;

// Notifications as messages beside the tray icon, for a desktop without a notification service.
// Without a tray to show them they are undelivered. Main thread only.
class TrayNotifications final : public DesktopNotifications {
public:
    // The tray, once there is one; it outlives the messages shown through it, or is set back to
    // nothing before it goes.
    void setTray(TrayIcon* icon) { tray = icon; }

    void post(const DesktopNotification& notification, std::function<void()> onAction, std::function<void()> onUndelivered) override;

private:
    TrayIcon* tray = nullptr;
};

} // namespace lumenfly
