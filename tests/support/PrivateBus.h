#pragma once

#include "support/EventLoop.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <chrono>

namespace lumenfly::test {

// A dbus-daemon of the test's own, stopped when dropped. Whoever includes this links Qt6::DBus.
class PrivateBus {
public:
    static bool isInstalled() { return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty(); }

    PrivateBus()
    {
        using namespace std::chrono_literals;
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // Only against a hang: the daemon prints its address at once.
        if (daemon.waitForStarted() && spinUntil([&] { return daemon.canReadLine(); }, 10s))
            busAddress = QString::fromUtf8(daemon.readLine()).trimmed();
    }

    ~PrivateBus()
    {
        using namespace std::chrono_literals;
        daemon.terminate();
        if (!daemon.waitForFinished(5000))
            daemon.kill();
        daemon.waitForFinished();
        // Each connection hears the bus go before it is dropped: Qt's D-Bus thread, which lives on
        // after the application, would otherwise hear the hang-up through a connection it freed.
        for (const QString& name : names)
            spinUntil([&] { return !QDBusConnection(name).isConnected(); }, 10s);
        for (const QString& name : names)
            QDBusConnection::disconnectFromBus(name);
    }

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !busAddress.isEmpty(); }
    const QString& address() const { return busAddress; }

    // A connection of its own, as another process would have.
    QDBusConnection connect()
    {
        names.append(QStringLiteral("lumenfly-private-bus-%1").arg(nextNumber++));
        return QDBusConnection::connectToBus(busAddress, names.back());
    }

private:
    QProcess daemon;
    QString busAddress;
    QStringList names;
    static inline int nextNumber = 0;
};

} // namespace lumenfly::test
