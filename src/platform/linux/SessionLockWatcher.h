#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QDBusConnection;
QT_END_NAMESPACE

namespace lumenfly {

class NotificationCenter;

// Posts the screen-lock and screen-saver broadcasts the window module follows
// ("com.apple.screenIsLocked", "com.apple.screenIsUnlocked", "com.apple.screensaver.didStart",
// "com.apple.screensaver.didStop") from the LockedHint of logind's session and the screen saver's
// ActiveChanged, and calls onWake when logind says the machine has woken. The hint is read once at
// start and followed after; each change of it posts once, a session locked at start posts
// "com.apple.screenIsLocked". A bus or a service that is not there leaves its part silent, with
// one log line at most. Main thread only; follows from creation until destroyed.
class SessionLockWatcher final : public QObject {
    Q_OBJECT

public:
    // systemBus carries logind, sessionBus the screen saver; either may be disconnected.
    // sessionId: logind's name for this session ($XDG_SESSION_ID); empty, logind is asked for the
    // session of this process.
    SessionLockWatcher(NotificationCenter& notifications, const QDBusConnection& systemBus, const QDBusConnection& sessionBus,
        const QString& sessionId, std::function<void()> onWake);
    ~SessionLockWatcher() override;

    // QtDBus delivers signals only to slots.
private Q_SLOTS:
    void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
    void screenSaverActiveChanged(bool isActive);
    void prepareForSleep(bool isGoingToSleep);

private:
    void follow(const QString& sessionId);
    void readLockedHint();
    void lockedHintIs(bool isLockedNow);
    void reportUnfollowed(const QString& why);

    struct Buses;
    NotificationCenter& notifications;
    std::unique_ptr<Buses> buses;
    std::function<void()> onWake;
    bool hasReported = false;
    // What was last posted; the window module takes the screen for unlocked until told.
    bool isLocked = false;
};

} // namespace lumenfly
