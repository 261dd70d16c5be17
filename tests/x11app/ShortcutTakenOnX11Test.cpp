#include "X11Session.h"
#include "Screenshot.h"

#include "XKeys.h"
#include "app/LumenflyApplication.h"
#include "platform/GlobalShortcuts.h"
#include "platform/x11/XcbPointer.h"
#include "runtime/LogCaptureSink.h"
#include "settings/SettingsScene.h"
#include "settings/ShortcutRecorder.h"
#include "shell/ApplicationScene.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/PanelShortcut.h"
#include "support/EventLoop.h"
#include "support/FakeNotificationService.h"
#include "support/PrivateBus.h"
#include "ui/MenuPresenter.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QMenu>
#include <QScreen>
#include <QTabWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

constexpr xcb_keysym_t tabKey = 0xff09;
constexpr xcb_keysym_t jKey = 'j';

// A key combination another program holds on the server for as long as this lives.
class HeldByAnotherProgram {
public:
    HeldByAnotherProgram(const XConnection& connection, xcb_keysym_t keysym, std::uint16_t modifiers)
        : connection(connection), code(keycodeOf(connection, keysym)), modifiers(modifiers)
    {
        const auto grab = xcb_grab_key_checked(connection.handle(), 1, connection.root(), modifiers, code, XCB_GRAB_MODE_ASYNC,
            XCB_GRAB_MODE_ASYNC);
        isHeld = code != 0 && !XcbPointer<xcb_generic_error_t>(xcb_request_check(connection.handle(), grab));
    }
    ~HeldByAnotherProgram()
    {
        xcb_ungrab_key(connection.handle(), code, connection.root(), modifiers);
        xcb_flush(connection.handle());
    }
    HeldByAnotherProgram(const HeldByAnotherProgram&) = delete;
    HeldByAnotherProgram& operator=(const HeldByAnotherProgram&) = delete;

    bool isHeld = false;

private:
    const XConnection& connection;
    xcb_keycode_t code;
    std::uint16_t modifiers;
};

SettingsScene* shownSettings()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            if (auto* scene = window->findChild<SettingsScene*>(); scene && window->windowHandle() && window->windowHandle()->isExposed())
                return scene;
    return nullptr;
}

// The whole application on a server where another program holds Alt+Tab, as most window managers
// do, with a notification service of the test's own on a session bus of its own.
class ShortcutTakenOnX11 : public testing::Test {
protected:
    void SetUp() override
    {
        if (!X11Session::current().server)
            GTEST_SKIP() << "no Xvfb and openbox on this machine";
        if (!PrivateBus::isInstalled())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(bus.isRunning());
        ASSERT_TRUE(notificationService.registerOn(serviceConnection));
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        // Qt makes the process's session bus once, on its first use.
        if (!QDBusConnection::sessionBus().interface()->isServiceRegistered(FakeNotificationService::service))
            GTEST_SKIP() << "this process's session bus was made before the test's; ctest runs each test alone";

        altTab.emplace(connection(), tabKey, XCB_MOD_MASK_1);
        ASSERT_TRUE(altTab->isHeld) << "Alt+Tab is already held on this server";
        application = std::make_unique<LumenflyApplication>(Paths::fromEnvironment());
        ASSERT_TRUE(spinUntil([this] { return coordinator() && coordinator()->isStarted(); }, 20s));
    }

    void TearDown() override
    {
        application.reset();
        serviceConnection.unregisterObject(FakeNotificationService::path);
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    const XConnection& connection() const { return X11Session::current().server->connection(); }
    LumenflyCoordinator* coordinator() const { return application->scene().delegate().coordinator(); }

    void choose(uint id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(FakeNotificationService::path, FakeNotificationService::service, QStringLiteral("ActionInvoked"));
        signal << id << QStringLiteral("default");
        serviceConnection.send(signal);
    }

    // Made before the application, so it hears the start.
    LogCaptureSink logs;
    ScopedLogSink capture {logs};
    PrivateBus bus;
    FakeNotificationService notificationService;
    QDBusConnection serviceConnection = bus.connect();
    std::optional<HeldByAnotherProgram> altTab;
    std::unique_ptr<LumenflyApplication> application;
};

// The start tells the user once, in a notification, that Alt+Tab is taken, the log says it once,
// and the tray's entry names no shortcut. The notification's action opens the settings where the
// shortcut is recorded; a recording another program holds too is told in its turn.
TEST_F(ShortcutTakenOnX11, IsToldOnceAndTheTrayNamesNoShortcut)
{
    ASSERT_TRUE(spinUntil([&] { return !notificationService.notifications().empty(); }, 20s)) << "no notification came";
    const auto notify = notificationService.notifications().front();
    EXPECT_EQ(notify.applicationName, "Lumenfly");
    EXPECT_EQ(notify.summary, "Lumenfly can’t use Alt+Tab");
    EXPECT_TRUE(notify.body.contains(QStringLiteral("window manager"))) << notify.body.toStdString();
    EXPECT_TRUE(notify.actions.contains(QStringLiteral("Choose Another Shortcut")));

    const Menu menu = application->scene().menu();
    const auto show = std::ranges::find(menu.items, QStringLiteral("menubar.show"), &MenuItem::identifier);
    ASSERT_NE(show, menu.items.end());
    EXPECT_TRUE(show->isEnabled);
    EXPECT_EQ(show->shortcut, QString());
    {
        // The menu as the tray shows it, for people to look at.
        QMenu tray;
        MenuPresenter::fill(tray, menu);
        auto* entry = tray.findChild<QAction*>(QStringLiteral("menubar.show"));
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->shortcut().isEmpty());
        tray.popup(QPoint(40, 40));
        ASSERT_TRUE(spinUntil([&] { return tray.windowHandle() && tray.windowHandle()->isExposed(); }, 10s));
        saveScreenshot(QStringLiteral("tray-menu-shortcut-taken.png"), tray.geometry().adjusted(-20, -20, 20, 20));
        tray.close();
    }

    choose(notify.id);
    SettingsScene* scene = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (scene = shownSettings()) != nullptr; }, 10s)) << "the action opened no settings";
    EXPECT_EQ(scene->tabs()->currentWidget()->objectName(), "general");
    auto* recorder = scene->findChild<ShortcutRecorder*>();
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(recorder->refusalLabel()->isVisible());
    saveScreenshot(QStringLiteral("settings-from-shortcut-notice.png"));

    // Another shortcut another program holds: told in its turn. It also shows that the start's
    // notice came alone: whatever the application sent before reached the service first.
    const HeldByAnotherProgram ctrlAltJ(connection(), jKey, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    ASSERT_TRUE(ctrlAltJ.isHeld);
    recorder->startRecording();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
    QApplication::sendEvent(recorder->field(), &press);
    ASSERT_TRUE(spinUntil([&] { return notificationService.notifications().size() >= 2; }, 10s));
    std::vector<QString> summaries;
    for (const auto& each : notificationService.notifications())
        summaries.push_back(each.summary);
    EXPECT_EQ(summaries, (std::vector<QString> {QStringLiteral("Lumenfly can’t use Alt+Tab"), QStringLiteral("Lumenfly can’t use Ctrl+Alt+J")}));

    const auto refusals = logs.withFormat(QStringLiteral("Could not grab the global shortcut %{public}s: %{public}s"));
    EXPECT_EQ(std::ranges::count_if(refusals, [](const LogRecord& record) { return record.text.contains(QStringLiteral("Alt+Tab:")); }), 1);

    GlobalShortcuts& shortcuts = application->seams().shortcuts;
    shortcuts.setShortcut(toggleLumenfly(), toggleLumenfly().defaultShortcut);
}

} // namespace

} // namespace lumenfly::test
