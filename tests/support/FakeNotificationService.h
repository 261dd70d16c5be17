#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

#include <mutex>
#include <vector>

namespace lumenfly::test {

// org.freedesktop.Notifications as far as a client asks it: it answers GetCapabilities and
// Notify, numbering the notifications from 1, and keeps each Notify for the test to read. Its
// signals are the test's to send. QtDBus may call it on its own thread. Whoever includes this
// links Qt6::DBus.
class FakeNotificationService final : public QDBusVirtualObject {
public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");

    struct Notify {
        QString applicationName;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint id = 0;
    };

    explicit FakeNotificationService(QStringList capabilities = {QStringLiteral("body"), QStringLiteral("actions")})
        : capabilities(std::move(capabilities))
    {
    }

    // Takes the service's name on `connection`, a connection of the test's own.
    bool registerOn(QDBusConnection& connection)
    {
        return connection.registerService(service) && connection.registerVirtualObject(path, this);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != service)
            return false;
        if (message.member() == u"GetCapabilities")
            return connection.send(message.createReply(QVariant(capabilities)));
        if (message.member() != u"Notify" || message.arguments().size() != 8)
            return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QString()));
        const QVariantList arguments = message.arguments();
        Notify notify {arguments[0].toString(), arguments[2].toString(), arguments[3].toString(), arguments[4].toString(),
            arguments[5].toStringList(), qdbus_cast<QVariantMap>(arguments[6]), 0};
        {
            const std::lock_guard lock(mutex);
            notify.id = uint(received.size() + 1);
            received.push_back(notify);
        }
        return connection.send(message.createReply(QVariant::fromValue(notify.id)));
    }

    QString introspect(const QString&) const override { return {}; }

    std::vector<Notify> notifications() const
    {
        const std::lock_guard lock(mutex);
        return received;
    }

private:
    const QStringList capabilities;
    mutable std::mutex mutex;
    std::vector<Notify> received;
};

} // namespace lumenfly::test
