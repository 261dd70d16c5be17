/*
 * Runs SessionLockWatcher against a private D-Bus bus on which the test itself plays logind and
 * the screen saver. Calls from the watcher are answered by a virtual object, while the fixture
 * sends signals from the same connection that owns both service names. What the watcher makes of
 * them comes back as notification names collected in order, a count of wakes, and captured log
 * records. Signals may be sent only after the watcher has subscribed, so the tests first wait for
 * its read of the lock hint or make a round trip on its connection. The last test takes away buses
 * or services and checks the single log line that results.
 */
#include "platform/linux/SessionLockWatcher.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/NotificationCenter.h"
#include "support/EventLoop.h"
#include "support/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDBusVariant>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace lumenfly {
namespace {

using namespace std::chrono_literals;
using test::PrivateBus;
using test::spinUntil;

// Only against a hang: a private bus answers within milliseconds.
constexpr auto patience = 10s;

// The four notification names the fixture observes. The first pair follows the session's lock, the
// second the screen saver, and a test tells them apart only by these strings.
const QString locked = QStringLiteral("com.apple.screenIsLocked");
const QString unlocked = QStringLiteral("com.apple.screenIsUnlocked");
const QString saverStarted = QStringLiteral("com.apple.screensaver.didStart");
const QString saverStopped = QStringLiteral("com.apple.screensaver.didStop");

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString managerObject = QStringLiteral("/org/freedesktop/login1");
// The two session paths differ so that a signal on one cannot pass for the other: this one is
// reached by the id "c7", the next by process id. The third path is never handed out by the fake,
// and serves as a session the watcher must ignore.
const QString namedSession = QStringLiteral("/org/freedesktop/login1/session/c7");
const QString sessionOfThisProcess = QStringLiteral("/org/freedesktop/login1/session/_31");
const QString otherSession = QStringLiteral("/org/freedesktop/login1/session/c8");
const QString screenSaver = QStringLiteral("org.freedesktop.ScreenSaver");

// logind as far as the watcher asks it: the manager knows the session "c7", and which session this
// process runs in; the sessions tell their LockedHint.
class FakeLogind final : public QDBusVirtualObject {
public:
    // Answers every call that arrives, with a value or with an error, and returns true so that Qt
    // sends no reply of its own. A call left without an answer would keep its caller waiting until
    // its time-out.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QVariant argument = message.arguments().value(0);
        if (message.interface() == u"org.freedesktop.DBus.Properties") {
            // Interface, member and property must all match. A read of another property gets the
            // error reply, even on a known session.
            const bool isHint = message.member() == u"Get" && argument.toString() == u"org.freedesktop.login1.Session"
                && message.arguments().value(1).toString() == u"LockedHint";
            // Looked up without inserting, so an unknown path stays unknown and is answered with
            // an error rather than with false.
            const auto hint = lockedHints.constFind(message.path());
            connection.send(isHint && hint != lockedHints.constEnd()
                    ? message.createReply(QVariant::fromValue(QDBusVariant(*hint)))
                    : message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"), QStringLiteral("No such property")));
            // Counted after the reply has been sent. A test that sees the count grow can therefore
            // send a signal on the same connection and know that it follows the reply. Failed
            // property reads count too.
            ++hintReads;
            return true;
        }
        QString session;
        // An id lookup succeeds only for "c7" and a process lookup only for the process running
        // the test. For anything else the session stays empty, which selects the NoSuchSession
        // error below.
        if (message.member() == u"GetSession" && argument.toString() == u"c7")
            session = namedSession;
        else if (message.member() == u"GetSessionByPID" && argument.toUInt() == quint32(QCoreApplication::applicationPid()))
            session = sessionOfThisProcess;
        connection.send(session.isEmpty()
                ? message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), QStringLiteral("No such session"))
                : message.createReply(QVariant::fromValue(QDBusObjectPath(session))));
        return true;
    }
    // No introspection data is offered; callers have to know the interfaces already.
    QString introspect(const QString&) const override { return {}; }

    // Set before a watcher starts.
    QMap<QString, bool> lockedHints {{namedSession, false}, {sessionOfThisProcess, false}};
    // Atomic, so a test can poll it whichever thread handles the call.
    std::atomic<int> hintReads = 0;
};

class SessionLockWatcherTest : public testing::Test {
protected:
    // Prepares the bus before each test body: the names and the object must be in place before a
    // watcher asks for them. A skip or a failed assertion here keeps the body from running.
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed.";
        ASSERT_TRUE(bus.isRunning());
        ASSERT_TRUE(services.registerService(login1));
        ASSERT_TRUE(services.registerService(screenSaver));
        // SubPath makes the one object answer for the manager's path and everything below it,
        // which includes the session paths. The fake tells them apart by message.path().
        ASSERT_TRUE(services.registerVirtualObject(managerObject, &logind, QDBusConnection::SubPath));
        // The lambda copies the name, because the loop's reference ends with the list. Names are
        // appended as they arrive, so comparisons with posted check order and repetition as well.
        for (const QString& name : {locked, unlocked, saverStarted, saverStopped})
            observations.push_back(notifications.addObserver(name, [this, name](const PValue&) { posted.push_back(name); }));
    }

    // Every signal leaves through the services connection, the one that also answers the logind
    // calls. D-Bus keeps the order of messages from one sender, and the waits in the tests rest on
    // that.
    void send(const QString& object, const QString& interface, const QString& name, const QVariantList& arguments = {})
    {
        QDBusMessage signal = QDBusMessage::createSignal(object, interface, name);
        signal.setArguments(arguments);
        services.send(signal);
    }
    void sendSession(const QString& object, const QString& name) { send(object, QStringLiteral("org.freedesktop.login1.Session"), name); }
    // The empty list at the end is the signal's third argument, the properties invalidated without
    // a new value. The changed ones travel with their values in the map.
    void sendProperties(const QString& object, const QString& interface, const QVariantMap& changed)
    {
        send(object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), {interface, changed, QStringList {}});
    }
    void sendLockedHint(const QString& object, bool isLocked)
    {
        sendProperties(object, QStringLiteral("org.freedesktop.login1.Session"), {{QStringLiteral("LockedHint"), isLocked}});
    }
    // logind sends true before the machine sleeps and false after it has woken, so only false
    // should raise the wake count.
    void sendPrepareForSleep(bool isGoingToSleep)
    {
        send(managerObject, QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), {isGoingToSleep});
    }
    void sendScreenSaverActive(bool isActive)
    {
        send(QStringLiteral("/org/freedesktop/ScreenSaver"), screenSaver, QStringLiteral("ActiveChanged"), {isActive});
    }

    // A bus that is not there.
    static QDBusConnection noBus()
    {
        static int number = 0;
        const QString name = QStringLiteral("lumenfly-test-nobus-%1").arg(number++);
        QDBusConnection connection = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), name);
        QDBusConnection::disconnectFromBus(name);
        return connection;
    }

    // Declared before the scoped sink that refers to it, and so destroyed after it.
    LogCaptureSink sink;
    ScopedLogSink scoped {sink};
    PrivateBus bus;
    // logind and the screen saver.
    QDBusConnection services = bus.connect();
    FakeLogind logind;
    NotificationCenter notifications;
    std::vector<Subscription> observations;
    std::vector<QString> posted;
    // Raised by the callback handed to each watcher. The tests also use it as a marker that
    // earlier logind signals have been handled.
    int wakes = 0;
};

// Only this session's lock counts, each change of its LockedHint once. logind's Lock and Unlock
// are requests that a locker may never answer, and sleeping is not waking.
TEST_F(SessionLockWatcherTest, PostsEachChangeOfItsSessionsLockTheScreenSaverAndWaking)
{
    struct SessionCase {
        const char* name;
        QString sessionId;
        QString object;
    };
    // An empty id makes the watcher look its session up by process id; the same steps must then
    // work on the other path.
    const SessionCase cases[] = {
        {"session named by its id", QStringLiteral("c7"), namedSession},
        {"session of this process", {}, sessionOfThisProcess},
    };
    const QString login1Session = QStringLiteral("org.freedesktop.login1.Session");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        wakes = 0;
        const int readsBefore = logind.hintReads;
        // Two separate connections to the same private bus stand for the system bus and the
        // session bus, so logind and the screen saver can share one daemon.
        QDBusConnection systemBus = bus.connect();
        QDBusConnection sessionBus = bus.connect();
        SessionLockWatcher watcher(notifications, systemBus, sessionBus, c.sessionId, [this] { ++wakes; });
        // The watcher follows the session's changes before it reads the hint, and signals from one
        // sender come in order: whatever is sent from now on comes after the answer.
        ASSERT_TRUE(spinUntil([&] { return logind.hintReads > readsBefore; }, patience));
        // The screen saver's signals come after the watcher's subscription has reached the bus.
        ASSERT_TRUE(sessionBus.interface()->isServiceRegistered(screenSaver).value());

        // A wake at the end of a step shows that the step's logind signals have all come in.
        struct Step {
            const char* name;
            std::function<void()> sendSignals;
            // Both expectations are totals since the watcher was made, not what one step adds. A
            // notification posted too often in an early step therefore also fails the later ones.
            std::vector<QString> posted;
            int wakes;
        };
        const Step steps[] = {
            {"another session locks, then this one", [&] { sendLockedHint(otherSession, true); sendLockedHint(c.object, true); }, {locked}, 0},
            {"the hint again, and another property alone",
                [&] {
                    // Neither signal may post: the first repeats a state already known, and the
                    // second does not mention LockedHint, which must not be read as unlocked. The
                    // wake that follows takes the count from 0 to 1 and ends the wait.
                    sendLockedHint(c.object, true);
                    sendProperties(c.object, login1Session, {{QStringLiteral("IdleHint"), true}});
                    sendPrepareForSleep(false);
                },
                {locked}, 1},
            {"the screen saver starts", [&] { sendScreenSaverActive(true); }, {locked, saverStarted}, 1},
            {"the screen saver stops", [&] { sendScreenSaverActive(false); }, {locked, saverStarted, saverStopped}, 1},
            {"the machine goes to sleep, the locker unlocks on a password without an Unlock",
                [&] { sendPrepareForSleep(true); sendLockedHint(c.object, false); },
                {locked, saverStarted, saverStopped, unlocked}, 1},
            {"a Lock request no locker answers, the machine wakes",
                [&] { sendSession(c.object, QStringLiteral("Lock")); sendPrepareForSleep(false); },
                {locked, saverStarted, saverStopped, unlocked}, 2},
            {"the session locks, an Unlock request alone",
                [&] { sendLockedHint(c.object, true); sendSession(c.object, QStringLiteral("Unlock")); sendPrepareForSleep(false); },
                {locked, saverStarted, saverStopped, unlocked, locked}, 3},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            step.sendSignals();
            // Waits for the total of both counts, 5 + 3 = 8 after the last step. The result is not
            // checked here, since after a time-out the comparisons below show what is missing or
            // surplus.
            spinUntil([&] { return posted.size() + std::size_t(wakes) >= step.posted.size() + std::size_t(step.wakes); }, patience);
            EXPECT_EQ(posted, step.posted);
            EXPECT_EQ(wakes, step.wakes);
        }
    }
    EXPECT_TRUE(sink.records().empty());
}

// A session locked before the watcher starts is told once, and its next announcement is no news.
TEST_F(SessionLockWatcherTest, ReadsTheLockOnceAtStart)
{
    struct StartCase {
        const char* name;
        bool isLockedAtStart;
    };
    const StartCase cases[] = {
        {"unlocked at start, then locked", false},
        {"locked at start, then announced locked", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        wakes = 0;
        // Must come before the watcher is constructed, because its first read takes the answer
        // from this map.
        logind.lockedHints[namedSession] = c.isLockedAtStart;
        const int readsBefore = logind.hintReads;
        SessionLockWatcher watcher(notifications, bus.connect(), bus.connect(), QStringLiteral("c7"), [this] { ++wakes; });
        ASSERT_TRUE(spinUntil([&] { return logind.hintReads > readsBefore; }, patience));
        // Starting unlocked, this is the change that posts. Starting locked, the first read has
        // posted already and this signal repeats it. Either way exactly one notification is
        // expected.
        sendLockedHint(namedSession, true);
        sendPrepareForSleep(false);
        // The wake was sent after the hint by the same sender, so once it is counted no
        // notification from the hint can still be on its way.
        ASSERT_TRUE(spinUntil([&] { return wakes == 1; }, patience));
        EXPECT_EQ(posted, std::vector<QString> {locked});
    }
    EXPECT_TRUE(sink.records().empty());
}

// A desktop without logind or without a bus is ordinary: one line says so, nothing else happens,
// and the part that is there still works.
TEST_F(SessionLockWatcherTest, WithoutABusOrLogindSaysSoOnceAndGoesOn)
{
    // A second daemon on which nobody registers logind or the screen saver, for the cases with a
    // bus but without the services.
    PrivateBus bare;
    ASSERT_TRUE(bare.isRunning());
    struct MissingCase {
        const char* name;
        QDBusConnection systemBus;
        QDBusConnection sessionBus;
        QString logged;
        // True only where the session connection leads to the fixture's bus, the one with a screen
        // saver on it.
        bool followsTheScreenSaver;
    };
    const MissingCase cases[] = {
        {"no bus at all", noBus(), noBus(), QStringLiteral("there is no D-Bus bus"), false},
        {"no system bus", noBus(), bus.connect(), QStringLiteral("there is no D-Bus system bus"), true},
        {"no session bus, and no logind either", bare.connect(), noBus(), QStringLiteral("there is no D-Bus session bus"), false},
        {"no logind", bare.connect(), bare.connect(), QStringLiteral("logind did not name this session ("), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        posted.clear();
        SessionLockWatcher watcher(notifications, c.systemBus, c.sessionBus, QStringLiteral("c7"), [this] { ++wakes; });
        ASSERT_TRUE(spinUntil([&] { return !sink.records().empty(); }, patience));
        // The bus has answered the session lookup before this, and its answer is handled next.
        if (c.systemBus.isConnected()) {
            ASSERT_TRUE(QDBusConnection(c.systemBus).interface()->isServiceRegistered(login1).isValid());
            QCoreApplication::processEvents();
        }
        const auto records = sink.records();
        // The third case lacks both a session bus and logind, yet must still give one record,
        // which names the bus.
        ASSERT_EQ(records.size(), 1u);
        // Only the beginning is compared; for a missing logind the text goes on after the bracket
        // with details that are left open here.
        EXPECT_TRUE(records[0].text.startsWith(QStringLiteral("The screen lock and sleep cannot be followed in full: ") + c.logged))
            << records[0].text.toStdString();
        EXPECT_EQ(records[0].type, LogType::info);
        if (c.followsTheScreenSaver) {
            // The call returns after the bus has dealt with what this connection sent before it,
            // the watcher's subscription included. Without it the signal could be sent too early
            // and be lost.
            ASSERT_TRUE(QDBusConnection(c.sessionBus).interface()->isServiceRegistered(screenSaver).value());
            sendScreenSaverActive(true);
            EXPECT_TRUE(spinUntil([&] { return !posted.empty(); }, patience));
        }
        EXPECT_EQ(posted, c.followsTheScreenSaver ? std::vector<QString> {saverStarted} : std::vector<QString> {});
    }
    // The count is not reset between the cases, so this covers all four.
    EXPECT_EQ(wakes, 0);
}

} // namespace
} // namespace lumenfly
