#include "platform/LauncherEntries.h"
#include "platform/linux/UnityLauncherEntries.h"
#include "support/EventLoop.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace lumenfly {

void PrintTo(const LauncherEntryUpdate& update, std::ostream* out)
{
    const auto shown = [](const auto& value) { return value ? std::to_string(*value) : std::string("-"); };
    *out << update.desktopFileId.toStdString() << " count " << shown(update.count) << " visible " << shown(update.isCountVisible)
         << " progress " << shown(update.progress) << " visible " << shown(update.isProgressVisible) << " urgent "
         << shown(update.isUrgent);
}

namespace {

using namespace std::chrono_literals;
using test::PrivateBus;
using test::spinUntil;

constexpr auto patience = 10s;

class UnityLauncherEntriesTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!PrivateBus::isInstalled())
            GTEST_SKIP() << "dbus-daemon is not installed.";
        ASSERT_TRUE(bus.isRunning());
        heard = entries.updates().subscribe([this](const LauncherEntryUpdate& update) { updates.push_back(update); });
    }

    // As Thunderbird or Telegram send it: from their own connection, on an object of their own.
    static void send(QDBusConnection& sender, const QString& applicationURI, const QVariantMap& properties)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/canonical/unity/launcherentry/1"),
            UnityLauncherEntries::interface, QStringLiteral("Update"));
        signal << applicationURI << properties;
        ASSERT_TRUE(sender.send(signal));
    }

    PrivateBus bus;
    LauncherEntries entries;
    std::vector<LauncherEntryUpdate> updates;
    Subscription heard;
};

// Every message is passed on as the update of the application it names, with the properties it
// carries; one that names no desktop file, or a property of another type, is left out. A marker
// message sent last shows that every one before it has come in.
TEST_F(UnityLauncherEntriesTest, PassesOnWhatEachApplicationToldItsLauncherEntry)
{
    QDBusConnection receiver = bus.connect();
    const UnityLauncherEntries heardHere(entries, receiver);
    // The subscription has reached the bus once a call made after it is answered.
    ASSERT_TRUE(receiver.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value());
    // Closed below by letting go of every handle on it.
    std::optional<QDBusConnection> thunderbird = bus.connect();

    const QString mail = QStringLiteral("org.mozilla.Thunderbird.desktop");
    struct Case {
        const char* name;
        QString applicationURI;
        QVariantMap properties;
        std::optional<LauncherEntryUpdate> expected;
    };
    const Case cases[] = {
        {"everything", QStringLiteral("application://org.mozilla.Thunderbird.desktop"),
            {{"count", qlonglong(12)}, {"count-visible", true}, {"progress", 0.25}, {"progress-visible", true}, {"urgent", false}},
            LauncherEntryUpdate {mail, 12, true, 0.25, true, false}},
        {"only what changed", QStringLiteral("application://org.mozilla.Thunderbird.desktop"), {{"count-visible", false}},
            LauncherEntryUpdate {.desktopFileId = mail, .isCountVisible = false}},
        {"another integer type, and progress beyond the end", QStringLiteral("application://signal-desktop.desktop"),
            {{"count", 3}, {"progress", 1.5}}, LauncherEntryUpdate {.desktopFileId = QStringLiteral("signal-desktop.desktop"), .count = 3, .progress = 1.0}},
        {"wrong types left out", QStringLiteral("application://org.telegram.desktop.desktop"),
            {{"count", QStringLiteral("5")}, {"count-visible", 1}, {"urgent", true}},
            LauncherEntryUpdate {.desktopFileId = QStringLiteral("org.telegram.desktop.desktop"), .isUrgent = true}},
        {"no application scheme", QStringLiteral("org.mozilla.Thunderbird.desktop"), {{"count", qlonglong(1)}}, std::nullopt},
        {"no desktop file", QStringLiteral("application://thunderbird"), {{"count", qlonglong(1)}}, std::nullopt},
        {"a path", QStringLiteral("application://../x.desktop"), {{"count", qlonglong(1)}}, std::nullopt},
    };
    const QString marker = QStringLiteral("application://marker.desktop");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        updates.clear();
        send(*thunderbird, c.applicationURI, c.properties);
        send(*thunderbird, marker, {});
        ASSERT_TRUE(spinUntil([&] { return !updates.empty() && updates.back().desktopFileId == u"marker.desktop"; }, patience));
        updates.pop_back();
        if (c.expected)
            EXPECT_EQ(updates, std::vector<LauncherEntryUpdate> {*c.expected});
        else
            EXPECT_TRUE(updates.empty());
    }

    // An application that leaves the bus leaves nothing shown on its icon.
    updates.clear();
    const QString thunderbirdName = thunderbird->name();
    thunderbird.reset();
    QDBusConnection::disconnectFromBus(thunderbirdName);
    ASSERT_TRUE(spinUntil([&] { return updates.size() >= 4; }, patience));
    std::vector<QString> cleared;
    for (const auto& update : updates) {
        EXPECT_EQ(update, (LauncherEntryUpdate {update.desktopFileId, 0, false, 0.0, false, false}));
        cleared.push_back(update.desktopFileId);
    }
    std::ranges::sort(cleared);
    EXPECT_EQ(cleared, (std::vector<QString> {"marker.desktop", "org.mozilla.Thunderbird.desktop", "org.telegram.desktop.desktop", "signal-desktop.desktop"}));
}

} // namespace
} // namespace lumenfly
