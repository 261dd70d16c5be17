#pragma once

#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QObject>

#include <map>
#include <optional>
#include <vector>

namespace lumenfly {

// Notifications through the desktop's notification service (org.freedesktop.Notifications) on
// the given bus, which may be disconnected. Nothing waits for the service: its answers come back
// through the event loop, a missing bus, a missing service or an error answer as undelivered. The
// action comes back as the service's ActionInvoked signal with the notification's id; choosing
// the notification itself counts as choosing its action. Main thread only.
class DBusNotifications final : public QObject, public DesktopNotifications {
    Q_OBJECT

public:
    explicit DBusNotifications(const QDBusConnection& bus);
    ~DBusNotifications() override;

    void post(const DesktopNotification& notification, std::function<void()> onAction, std::function<void()> onUndelivered) override;

    // QtDBus delivers signals only to slots.
private Q_SLOTS:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    struct Post {
        DesktopNotification notification;
        std::function<void()> onAction;
        std::function<void()> onUndelivered;
    };

    void askCapabilities();
    void notify(Post post);
    // On a later turn of the event loop, as an answer from the service would come.
    void undelivered(Post post, const QString& why);

    QDBusConnection bus;
    // Whether the service reads markup in a body, which then needs escaping; asked once, before
    // the first notification.
    std::optional<bool> readsMarkup;
    bool isAskingCapabilities = false;
    std::vector<Post> waitingForCapabilities;
    // The actions of the notifications on screen, by the service's id.
    std::map<uint, std::function<void()>> actions;
};

} // namespace lumenfly
