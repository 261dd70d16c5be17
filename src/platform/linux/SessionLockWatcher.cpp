/*
 * Turns D-Bus signals from logind and the screen saver into the application's own notifications
 * and a wake callback. The constructor subscribes at once, then asks logind asynchronously for the
 * path of the session object; that answer starts the subscription to property changes, and then a
 * read of the current lock hint. The value read and later changes meet in one place that compares
 * them with the last known state, so their order does not matter. Screen saver and wake signals
 * bypass that state and are passed straight on. The destructor undoes the subscriptions.
 */
#include "platform/linux/SessionLockWatcher.h"

#include "runtime/AppLog.h"
#include "runtime/NotificationCenter.h"
#include "runtime/Observation.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace lumenfly {

namespace {

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString login1Session = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString lockedHint = QStringLiteral("LockedHint");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// The same text as the service name but another role: one addresses the program on the bus, the
// other the interface on its object.
const QString screenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");

const QString screenIsLocked = QStringLiteral("com.apple.screenIsLocked");
const QString screenIsUnlocked = QStringLiteral("com.apple.screenIsUnlocked");
const QString screenSaverDidStart = QStringLiteral("com.apple.screensaver.didStart");
const QString screenSaverDidStop = QStringLiteral("com.apple.screensaver.didStop");

} // namespace

// Held by value: copies of a QDBusConnection refer to the same underlying connection, so
// connecting and disconnecting through these acts on the caller's buses.
struct SessionLockWatcher::Buses {
    QDBusConnection system;
    QDBusConnection session;
    // logind's object for this session, once it has named it.
    QString sessionObject;
};

SessionLockWatcher::SessionLockWatcher(NotificationCenter& notifications, const QDBusConnection& systemBus,
    const QDBusConnection& sessionBus, const QString& sessionId, std::function<void()> onWake)
    : notifications(notifications)
    , buses(std::make_unique<Buses>(Buses {systemBus, sessionBus, {}}))
    , onWake(std::move(onWake))
{
    assertOnMainThread();
    follow(sessionId);
}

// The buses outlive the watcher: a signal must not reach its slots afterwards. A pending lookup
// goes with the watcher, its child.
SessionLockWatcher::~SessionLockWatcher()
{
    buses->session.disconnect(screenSaverService, screenSaverPath, screenSaverInterface, QStringLiteral("ActiveChanged"), this,
        SLOT(screenSaverActiveChanged(bool)));
    buses->system.disconnect(login1Service, login1Path, login1Manager, QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    // Empty while the lookup is unanswered or after it failed; the property subscription was then
    // not made, so there is none to undo.
    if (buses->sessionObject.isEmpty())
        return;
    buses->system.disconnect(login1Service, buses->sessionObject, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
        SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
}

void SessionLockWatcher::follow(const QString& sessionId)
{
    QDBusConnection& system = buses->system;
    QDBusConnection& session = buses->session;
    // Both missing is tested first, since the test for the system bus alone would be true then as
    // well. This does not return: with one bus missing, the other is still followed.
    if (!system.isConnected() || !session.isConnected()) {
        reportUnfollowed(!system.isConnected() && !session.isConnected() ? QStringLiteral("there is no D-Bus bus")
                : !system.isConnected()                                   ? QStringLiteral("there is no D-Bus system bus")
                                                                          : QStringLiteral("there is no D-Bus session bus"));
    }
    if (session.isConnected()) {
        session.connect(screenSaverService, screenSaverPath, screenSaverInterface, QStringLiteral("ActiveChanged"), this,
            SLOT(screenSaverActiveChanged(bool)));
    }
    if (!system.isConnected())
        return;
    // This signal comes from logind's manager, not from the session object, so waking is followed
    // even when the lookup below fails.
    system.connect(login1Service, login1Path, login1Manager, QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    // The lock state lives on the session's own object, whose path only logind can tell.
    const QDBusMessage lookup = sessionId.isEmpty()
        ? QDBusMessage::createMethodCall(login1Service, login1Path, login1Manager, QStringLiteral("GetSessionByPID"))
            << quint32(QCoreApplication::applicationPid())
        : QDBusMessage::createMethodCall(login1Service, login1Path, login1Manager, QStringLiteral("GetSession")) << sessionId;
    // The answer arrives through the event loop, after the constructor has returned. The process
    // id is sent as quint32 because D-Bus matches argument types exactly and the method takes an
    // unsigned 32-bit number.
    auto* answer = new QDBusPendingCallWatcher(system.asyncCall(lookup), this);
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        // Deleted later, not here, because the object is still emitting the signal that runs this
        // code.
        finished->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> path = *finished;
        if (path.isError()) {
            reportUnfollowed(QStringLiteral("logind did not name this session (%1)").arg(path.error().message()));
            return;
        }
        // Stored before anything else: the subscription, the read of the hint and the destructor
        // all take the path from here.
        buses->sessionObject = path.value().path();
        // Lock and Unlock are only requests to the locker, and one that unlocks on a password
        // never sends Unlock: the hint, which the locker sets, is the state. Followed before it is
        // read, so no change falls between the two.
        buses->system.connect(login1Service, buses->sessionObject, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
            SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
        readLockedHint();
    });
}

void SessionLockWatcher::readLockedHint()
{
    // Get takes the interface name first, then the property name.
    const QDBusMessage read = QDBusMessage::createMethodCall(login1Service, buses->sessionObject, propertiesInterface, QStringLiteral("Get"))
        << login1Session << lockedHint;
    auto* answer = new QDBusPendingCallWatcher(buses->system.asyncCall(read), this);
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> hint = *finished;
        if (hint.isError()) {
            // The subscription to changes stays in place, so a later change still gets through;
            // until then the session counts as unlocked.
            reportUnfollowed(QStringLiteral("logind did not tell whether this session is locked (%1)").arg(hint.error().message()));
            return;
        }
        lockedHintIs(hint.value().variant().toBool());
    });
}

void SessionLockWatcher::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
{
    // PropertiesChanged is sent for whichever interface of the object changed, and names it in its
    // first argument.
    if (interface != login1Session)
        return;
    if (const auto hint = changed.constFind(lockedHint); hint != changed.constEnd())
        lockedHintIs(hint->toBool());
}

// Only a change is news: the value read at start may also come as a change, or the reverse.
void SessionLockWatcher::lockedHintIs(bool isLockedNow)
{
    // The state starts as unlocked: a first hint of false posts nothing, a first hint of true
    // posts the lock, and a second true is dropped here.
    if (isLockedNow == isLocked)
        return;
    isLocked = isLockedNow;
    notifications.post(isLocked ? screenIsLocked : screenIsUnlocked);
}

void SessionLockWatcher::screenSaverActiveChanged(bool isActive)
{
    // Unlike the lock, no state is kept: each signal posts, even one that repeats the last.
    notifications.post(isActive ? screenSaverDidStart : screenSaverDidStop);
}

void SessionLockWatcher::prepareForSleep(bool isGoingToSleep)
{
    // logind sends true before sleeping and false after waking. The callback may be empty, and
    // calling an empty std::function would throw.
    if (!isGoingToSleep && onWake)
        onWake();
}

// A desktop without logind or a bus is ordinary: worth one line, no more.
void SessionLockWatcher::reportUnfollowed(const QString& why)
{
    // The first reason wins: if the session bus is missing and logind's lookup then fails too, the
    // log names just the bus.
    if (hasReported)
        return;
    hasReported = true;
    AppLog::coordinator().info("The screen lock and sleep cannot be followed in full: %{public}@", {why});
}

} // namespace lumenfly
