#pragma once

#include <QString>

#include <functional>

namespace lumenfly {

// A message the desktop shows outside the application's windows, with at most one thing to do.
struct DesktopNotification {
    QString title;
    // Plain text.
    QString body;
    // What choosing the notification's action is called; empty, it has none.
    QString actionLabel;

    bool operator==(const DesktopNotification&) const = default;
};

// The desktop's notifications. Main thread only.
class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;

    // Hands the notification to the desktop without waiting for it. Afterwards, on the main
    // thread: `onAction` each time the user chooses its action, or, when nothing on the desktop
    // showed it, `onUndelivered` once instead (possibly before post returns).
    virtual void post(const DesktopNotification& notification, std::function<void()> onAction, std::function<void()> onUndelivered) = 0;
};

} // namespace lumenfly
