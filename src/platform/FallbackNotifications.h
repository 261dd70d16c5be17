#pragma once

#include "platform/DesktopNotifications.h"

namespace lumenfly {

// Notifications through a first way, and through a second where the first shows nothing (no
// notification service answers: the tray's own balloon). Both outlive this object and the
// answers of what it posted.
class FallbackNotifications final : public DesktopNotifications {
public:
    FallbackNotifications(DesktopNotifications& first, DesktopNotifications& second) : first(first), second(second) {}

    void post(const DesktopNotification& notification, std::function<void()> onAction, std::function<void()> onUndelivered) override;

private:
    DesktopNotifications& first;
    DesktopNotifications& second;
};

} // namespace lumenfly
