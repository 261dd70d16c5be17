#include "platform/linux/DBusNotifications.h"
#include "support/EventLoop.h"
#include "support/FakeNotificationService.h"
#include "support/PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <chrono>

namespace lumenfly {
namespace {

using namespace std::chrono_literals;
using test::FakeNotificationService;
using test::PrivateBus;
using test::spinUntil;

// Only against a hang: a private bus answers within milliseconds.
constexpr auto patience = 10s;

const DesktopNotification taken {
    .title = QStringLiteral("Lumenfly can’t use Ctrl+<"),
    .body = QStringLiteral("Choose another one <here> & now."),
    .actionLabel = QStringLiteral("Choose Another Shortcut"),
};

class DBusNotificationsTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!PrivateBus::isInstalled())
            GTEST_SKIP() << "dbus-daemon is not installed.";
        ASSERT_TRUE(bus.isRunning());
    }

    // The service on a connection of its own, as the desktop's would be.
    void startService(FakeNotificationService& fake) { ASSERT_TRUE(fake.registerOn(service)); }

    void sendSignal(const QString& name, const QVariantList& arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(FakeNotificationService::path, FakeNotificationService::service, name);
        signal.setArguments(arguments);
        service.send(signal);
    }

    PrivateBus bus;
    QDBusConnection service = bus.connect();
};

// The notification reaches the service whole; only the service's signal for its own id, with one
// of its keys, is the user's choice, and a closed notification chooses nothing any more.
TEST_F(DBusNotificationsTest, PostsTheNotificationAndRunsItsActionForItsOwnIdOnly)
{
    FakeNotificationService fake;
    startService(fake);
    DBusNotifications notifications(bus.connect());
    int chosen = 0;
    int undelivered = 0;
    notifications.post(taken, [&] { ++chosen; }, [&] { ++undelivered; });
    ASSERT_TRUE(spinUntil([&] { return fake.notifications().size() == 1; }, patience));
    const auto notify = fake.notifications().front();
    EXPECT_EQ(notify.applicationName, "Lumenfly");
    EXPECT_EQ(notify.summary, taken.title);
    // This service reads no markup: the body goes as it is.
    EXPECT_EQ(notify.body, taken.body);
    ASSERT_EQ(notify.actions.size(), 4);
    EXPECT_EQ(notify.actions[0], "default");
    EXPECT_EQ(notify.actions[1], taken.actionLabel);
    EXPECT_EQ(notify.actions[3], taken.actionLabel);
    EXPECT_TRUE(notify.hints.contains(QStringLiteral("desktop-entry")));

    // A second notification, whose action adds 100: chosen after each step, it shows that the
    // step's signal has come, as signals from one sender come in order.
    notifications.post({.title = QStringLiteral("Other"), .body = {}, .actionLabel = QStringLiteral("Do")}, [&] { chosen += 100; }, {});
    ASSERT_TRUE(spinUntil([&] { return fake.notifications().size() == 2; }, patience));
    const uint marker = fake.notifications().back().id;

    struct Step {
        const char* name;
        QString signal;
        QVariantList arguments;
        int chosen;
    };
    const uint id = notify.id;
    const Step steps[] = {
        {"another program's notification", QStringLiteral("ActionInvoked"), {uint(99), QStringLiteral("default")}, 0},
        {"a key this notification does not have", QStringLiteral("ActionInvoked"), {id, QStringLiteral("reply")}, 0},
        {"its button", QStringLiteral("ActionInvoked"), {id, notify.actions[2]}, 1},
        {"a click on it", QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")}, 2},
        {"closed", QStringLiteral("NotificationClosed"), {id, uint(2)}, 2},
        {"a click that comes after it closed", QStringLiteral("ActionInvoked"), {id, QStringLiteral("default")}, 2},
    };
    int markers = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        sendSignal(step.signal, step.arguments);
        sendSignal(QStringLiteral("ActionInvoked"), {marker, QStringLiteral("default")});
        ++markers;
        ASSERT_TRUE(spinUntil([&] { return chosen >= 100 * markers; }, patience));
        EXPECT_EQ(chosen - 100 * markers, step.chosen);
    }
    EXPECT_EQ(undelivered, 0);
}

// A body is plain text: a service that reads markup gets it escaped, one that does not gets it as it is.
TEST_F(DBusNotificationsTest, EscapesTheBodyOnlyForAServiceThatReadsMarkup)
{
    struct Case {
        const char* name;
        QStringList capabilities;
        QString body;
    };
    const Case cases[] = {
        {"plain text", {QStringLiteral("body"), QStringLiteral("actions")}, QStringLiteral("Choose another one <here> & now.")},
        {"markup", {QStringLiteral("body"), QStringLiteral("body-markup")}, QStringLiteral("Choose another one &lt;here&gt; &amp; now.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNotificationService fake(c.capabilities);
        QDBusConnection own = bus.connect();
        ASSERT_TRUE(fake.registerOn(own));
        DBusNotifications notifications(bus.connect());
        // Both wait for the one question about the service's capabilities.
        notifications.post(taken, {}, {});
        notifications.post(taken, {}, {});
        ASSERT_TRUE(spinUntil([&] { return fake.notifications().size() == 2; }, patience));
        for (const auto& notify : fake.notifications())
            EXPECT_EQ(notify.body, c.body);
        own.unregisterObject(FakeNotificationService::path);
        own.unregisterService(FakeNotificationService::service);
    }
}

// Without a service, or without a bus, a post is answered as undelivered, later and once, so a
// caller can turn elsewhere; nothing waits and nothing fails.
TEST_F(DBusNotificationsTest, WithoutAServiceOrABusEveryPostIsUndeliveredLater)
{
    struct Case {
        const char* name;
        QDBusConnection connection;
    };
    const QString gone = QStringLiteral("lumenfly-test-no-bus");
    QDBusConnection noBus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), gone);
    QDBusConnection::disconnectFromBus(gone);
    const Case cases[] = {
        {"a bus where nobody shows notifications", bus.connect()},
        {"no bus", noBus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DBusNotifications notifications(c.connection);
        int undelivered = 0;
        int chosen = 0;
        notifications.post(taken, [&] { ++chosen; }, [&] { ++undelivered; });
        notifications.post(taken, [&] { ++chosen; }, [&] { ++undelivered; });
        EXPECT_EQ(undelivered, 0) << "answered before post returned";
        ASSERT_TRUE(spinUntil([&] { return undelivered == 2; }, patience));
        // The capabilities are asked again for the next post: a service may have started since.
        notifications.post(taken, [&] { ++chosen; }, [&] { ++undelivered; });
        ASSERT_TRUE(spinUntil([&] { return undelivered == 3; }, patience));
        EXPECT_EQ(chosen, 0);
    }
}

} // namespace
} // namespace lumenfly
