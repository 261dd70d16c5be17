#pragma once

#include "platform/DesktopNotifications.h"

#include <cstddef>
#include <vector>

namespace lumenfly {

// A desktop's notifications that a test reads and clicks. Without a service (setServiceRunning),
// nothing is shown and every post is answered as undelivered at once.
class SimDesktopNotifications final : public DesktopNotifications {
public:
    void post(const DesktopNotification& notification, std::function<void()> onAction, std::function<void()> onUndelivered) override;

    void setServiceRunning(bool isRunning) { running = isRunning; }
    // What was shown, oldest first.
    std::vector<DesktopNotification> shown() const;
    // The user chooses the action of the notification shown at `index`; false when there is none.
    bool chooseAction(std::size_t index);

private:
    struct Shown {
        DesktopNotification notification;
        std::function<void()> onAction;
    };

    bool running = true;
    std::vector<Shown> notifications;
};

} // namespace lumenfly
