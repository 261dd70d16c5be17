/*
 * Sends notifications over D-Bus and routes the service's answers and signals back to the
 * callbacks given with each post. The first posts wait in a queue until the service has told its
 * capabilities, since these decide whether the body is escaped; later ones go straight out. A
 * successful answer brings the id under which the action is kept until the closing signal removes
 * it. Failures on the way meet in one place, which calls back through the event loop.
 */
#include "platform/linux/DBusNotifications.h"

#include "runtime/AppLog.h"
#include "runtime/BuildSettings.h"
#include "runtime/Observation.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace lumenfly {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// The service's own key for a click on the notification; the button gets a key of ours.
const QString defaultAction = QStringLiteral("default");
const QString buttonAction = QStringLiteral("lumenfly-action");
// Only against a service that hangs: it answers at once when it is there at all.
constexpr int answerMilliseconds = 10'000;

} // namespace

DBusNotifications::DBusNotifications(const QDBusConnection& bus) : bus(bus)
{
    assertOnMainThread();
    // Without a bus there is nothing to subscribe to; post checks the same condition and reports
    // the notification as undelivered.
    if (!this->bus.isConnected())
        return;
    // Slots are matched by their text at run time: a renamed slot or changed parameter type still
    // compiles here but no longer receives the signal.
    this->bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    this->bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
}

// The bus outlives this object: its signals must not reach the slots afterwards. The answers
// still awaited go with their watchers, children of this object.
DBusNotifications::~DBusNotifications()
{
    if (!bus.isConnected())
        return;
    bus.disconnect(service, path, interface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus.disconnect(service, path, interface, QStringLiteral("NotificationClosed"), this, SLOT(notificationClosed(uint, uint)));
}

void DBusNotifications::post(const DesktopNotification& notification, std::function<void()> onAction, std::function<void()> onUndelivered)
{
    Post post {notification, std::move(onAction), std::move(onUndelivered)};
    if (!bus.isConnected()) {
        undelivered(std::move(post), QStringLiteral("there is no D-Bus session bus"));
        return;
    }
    // Tests whether the answer is known, not whether it is yes: a known "no markup" also sends at
    // once.
    if (readsMarkup) {
        notify(std::move(post));
        return;
    }
    // Queued before asking, because the answer handles whatever is in the queue when it arrives.
    waitingForCapabilities.push_back(std::move(post));
    askCapabilities();
}

void DBusNotifications::askCapabilities()
{
    // One question serves all posts that arrive while it is open; a second post just joins the
    // queue.
    if (std::exchange(isAskingCapabilities, true))
        return;
    const QDBusMessage ask = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(ask, answerMilliseconds), this);
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // Reset before the error check, so that after a failed question the next post asks again.
        isAskingCapabilities = false;
        const QDBusPendingReply<QStringList> capabilities = *finished;
        // The queue is emptied before its posts are handled, so none of them is handled twice.
        auto waiting = std::exchange(waitingForCapabilities, {});
        if (capabilities.isError()) {
            for (Post& post : waiting)
                undelivered(std::move(post), capabilities.error().message());
            return;
        }
        // Must be set before the loop, as notify reads it to decide on escaping.
        readsMarkup = capabilities.value().contains(QStringLiteral("body-markup"));
        for (Post& post : waiting)
            notify(std::move(post));
    });
}

void DBusNotifications::notify(Post post)
{
    const DesktopNotification& notification = post.notification;
    QStringList actionList;
    // The list alternates key and label: "Open" becomes default, Open, lumenfly-action, Open.
    // Without a label it stays empty and no action is offered.
    if (!notification.actionLabel.isEmpty())
        actionList << defaultAction << notification.actionLabel << buttonAction << notification.actionLabel;
    const QVariantMap hints {{QStringLiteral("desktop-entry"), QStringLiteral(LUMENFLY_BUNDLE_ID)}};
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Argument order and C++ types form the D-Bus signature, hence the explicit uint and int. The
    // 0 replaces no earlier notification, and -1 leaves the display time to the service. Where
    // markup is read, escaping makes a "<" in the body show as itself.
    call << QStringLiteral("Lumenfly") << uint(0) << QStringLiteral(LUMENFLY_BUNDLE_ID) << notification.title
         << (readsMarkup.value_or(false) ? notification.body.toHtmlEscaped() : notification.body) << actionList << hints << int(-1);
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(call, answerMilliseconds), this);
    // Moving the post ends the use of `notification`, which refers into it, so the message has to
    // be complete by now. The lambda is mutable so that it can move the post on.
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, this, [this, post = std::move(post)](QDBusPendingCallWatcher* finished) mutable {
        finished->deleteLater();
        const QDBusPendingReply<uint> id = *finished;
        if (id.isError()) {
            undelivered(std::move(post), id.error().message());
            return;
        }
        // The id is first known here, so the action cannot be stored any earlier.
        if (!post.notification.actionLabel.isEmpty())
            actions[id.value()] = std::move(post.onAction);
    });
}

void DBusNotifications::undelivered(Post post, const QString& why)
{
    AppLog::coordinator().debug("No desktop notification service showed \"%{public}@\": %{public}@", {post.notification.title, why});
    // Queued so that the callback does not run inside post, and tied to this object so that it is
    // dropped if the object is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [onUndelivered = std::move(post.onUndelivered)] {
            if (onUndelivered)
                onUndelivered();
        },
        Qt::QueuedConnection);
}

void DBusNotifications::actionInvoked(uint id, const QString& actionKey)
{
    const auto found = actions.find(id);
    // Ids not in the map, such as those of other programs' notifications, and unknown keys are
    // ignored.
    if (found == actions.end() || (actionKey != defaultAction && actionKey != buttonAction))
        return;
    // A copy: the action may post again, or the service may close the notification meanwhile.
    const auto action = found->second;
    if (action)
        action();
}

void DBusNotifications::notificationClosed(uint id, uint)
{
    // Erasing an id that has no action does nothing, so the closing of any notification can be
    // passed in.
    actions.erase(id);
}

} // namespace lumenfly
