/*
 * Checks the start-up sequence and what becomes of links that arrive around it. One test wraps the
 * desktop's seams in RecordingSeams and compares the calls, mixed with those to the storage,
 * against one ordered list. The other two add a plugins row to the configuration and follow the
 * accessibility permission: with it the coordinator starts at once and links open as they come,
 * without it they queue until the wizard completes. Configuration, seams and permission are all
 * set before launch(), which reads them.
 */
#include "ShellWorld.h"

#include "model/ConfigurationStore.h"
#include "model/PanelTab.h"
#include "model/TabRow.h"
#include "runtime/LogSink.h"
#include "shell/AppDelegate.h"
#include "shell/LumenflyCoordinator.h"
#include "platform/ApplicationObject.h"
#include "platform/EventMonitors.h"
#include "platform/GlobalShortcuts.h"
#include "platform/LoginItem.h"
#include "platform/Updater.h"

#include <gtest/gtest.h>

namespace lumenfly::test {
namespace {

// Each link leaves a different trace in the workspace's openings, a web page for this one and the
// local plugins folder for the next, so their order can be told apart.
const QUrl moreLink(QStringLiteral("lumenfly://plugins/more"));
const QUrl folderLink(QStringLiteral("lumenfly://plugins/folder"));

// A plugins row, so that links have somewhere to go and show in the workspace's openings.
void withPluginsRow(ShellWorld& world, const QString& folder)
{
    // The folder is captured by value because launch() runs this function after withPluginsRow()
    // has returned. Assigning it replaces any earlier `configure`.
    world.configure = [folder](ConfigurationLoadResult::Loaded& loaded) {
        auto plugins = std::make_shared<TabRow>(TabRowType::plugins);
        plugins->folderPath = std::optional(folder);
        // This is a copy of the rows: the plugins row reaches the tab only when the changed list
        // is set back.
        auto rows = loaded.tabs.front()->rows.get();
        rows.push_back(plugins);
        loaded.tabs.front()->rows.set(rows);
        loaded.preferences->hasCompletedOnboarding.set(true);
    };
}

// Lists the openings since the world was made, in order; nothing is cleared between calls.
std::vector<QUrl> openedLinks(ShellWorld& world)
{
    return world.desktop.workspace().openedURLs();
}

// The desktop's seams, each call written into one log before it goes on to the simulation.
class RecordingSeams {
public:
    // Each wrapper keeps references to the inner seam and to the log, so both have to outlive this
    // object. Notifications are handed on as they are and leave no entry.
    RecordingSeams(ShellSeams inner, QStringList& log)
        : application(inner.application, log)
        , updater(inner.updater, log)
        , loginItem(inner.loginItem, log)
        , shortcuts(inner.shortcuts, log)
        , monitors(inner.eventMonitors, log)
        , notifications(inner.notifications)
    {
    }

    // The result refers to the wrappers inside this object, which therefore has to stay alive
    // while the application can still call them. The values are matched to the fields of
    // ShellSeams by position.
    ShellSeams seams() { return ShellSeams {shortcuts, monitors, loginItem, updater, application, notifications}; }

private:
    // Only the activation policy is logged. The other calls pass through silently, which keeps the
    // expected list to the steps of start-up.
    struct Application final : ApplicationObject {
        Application(ApplicationObject& inner, QStringList& log) : inner(inner), log(log) {}
        void setActivationPolicy(ActivationPolicy policy) override
        {
            log << QStringLiteral("application.policy %1").arg(int(policy));
            inner.setActivationPolicy(policy);
        }
        void activate() override { inner.activate(); }
        bool isActive() const override { return inner.isActive(); }
        Subscription onActiveChanged(std::function<void(bool)> handler) override { return inner.onActiveChanged(std::move(handler)); }
        bool hasModalWindow() const override { return inner.hasModalWindow(); }
        void showAboutPanel() override { inner.showAboutPanel(); }
        void terminate() override { inner.terminate(); }
        ApplicationObject& inner;
        QStringList& log;
    } application;
    struct Updating final : Updater {
        Updating(Updater& inner, QStringList& log) : inner(inner), log(log) {}
        void start() override
        {
            log << QStringLiteral("updater.start");
            inner.start();
        }
        bool checkForUpdates() override { return inner.checkForUpdates(); }
        Updater& inner;
        QStringList& log;
    } updater;
    struct Login final : LoginItem {
        Login(LoginItem& inner, QStringList& log) : inner(inner), log(log) {}
        LoginItemStatus status() const override
        {
            // A const method can still write here because `log` is a reference, and constness does
            // not extend to what it refers to.
            log << QStringLiteral("loginItem.status");
            return inner.status();
        }
        std::expected<void, QString> registerItem() override { return inner.registerItem(); }
        std::expected<void, QString> unregisterItem() override { return inner.unregisterItem(); }
        LoginItem& inner;
        QStringList& log;
    } loginItem;
    struct Shortcuts final : GlobalShortcuts {
        Shortcuts(GlobalShortcuts& inner, QStringList& log) : inner(inner), log(log) {}
        Subscription onKeyDown(const ShortcutName& name, std::function<void()> handler) override
        {
            // The name is part of the entry, so the list shows which shortcut got its handler, as
            // in "shortcut.onKeyDown toggleLumenfly".
            log << QStringLiteral("shortcut.onKeyDown ") + name.identifier;
            return inner.onKeyDown(name, std::move(handler));
        }
        std::optional<KeyShortcut> shortcut(const ShortcutName& name) const override { return inner.shortcut(name); }
        void setShortcut(const ShortcutName& name, std::optional<KeyShortcut> shortcut) override { inner.setShortcut(name, shortcut); }
        std::optional<QString> refusal(const ShortcutName& name) const override { return inner.refusal(name); }
        void setSuspended(bool isSuspended) override { inner.setSuspended(isSuspended); }
        GlobalShortcuts& inner;
        QStringList& log;
    } shortcuts;
    struct Monitors final : EventMonitors {
        Monitors(EventMonitors& inner, QStringList& log) : inner(inner), log(log) {}
        std::optional<MonitorToken> addGlobalMonitor(InputEventMask mask, std::function<void(const InputEvent&)> handler) override
        {
            // The mask is written in base 16 without padding, so 4096 becomes "0x1000". The inner
            // token is returned unchanged, which lets removeMonitor() pass it straight back.
            log << QStringLiteral("monitor.global 0x%1").arg(mask, 0, 16);
            return inner.addGlobalMonitor(mask, std::move(handler));
        }
        std::optional<MonitorToken> addLocalMonitor(
            InputEventMask mask, std::function<std::optional<InputEvent>(const InputEvent&)> handler) override
        {
            log << QStringLiteral("monitor.local 0x%1").arg(mask, 0, 16);
            return inner.addLocalMonitor(mask, std::move(handler));
        }
        void removeMonitor(MonitorToken token) override { inner.removeMonitor(token); }
        ModifierFlags modifierFlags() const override { return inner.modifierFlags(); }
        unsigned pressedMouseButtons() const override { return inner.pressedMouseButtons(); }
        EventMonitors& inner;
        QStringList& log;
    } monitors;
    DesktopNotifications& notifications;
};

// Runs with the permission granted and a hot corner set, so the list covers the path from the
// activation policy to the coordinator's last monitor.
TEST(StartUp, LaunchGoesThroughItsStepsInOrder)
{
    ShellWorld world;
    QStringList calls;
    RecordingSeams recording(world.desktop.shellSeams(), calls);
    world.seams.emplace(recording.seams());
    // Storage calls go into the same list as the seams' calls, which makes their order relative to
    // each other part of the check.
    world.onStorageCall = [&calls](const QString& call) { calls << call; };
    // A hot corner has to be chosen for its pointer watcher to appear among the monitors.
    world.configure = [](ConfigurationLoadResult::Loaded& loaded) { loaded.preferences->hotCorner.set(HotCorner::topLeft); };
    world.launch();

    const QStringList expected {
        QStringLiteral("application.policy %1").arg(int(ActivationPolicy::accessory)),
        QStringLiteral("updater.start"),
        QStringLiteral("clipboard.open"),
        QStringLiteral("configuration.load"),
        QStringLiteral("loginItem.status"),
        // Accessibility is granted: saved, then the coordinator starts.
        QStringLiteral("configuration.save"),
        QStringLiteral("shortcut.onKeyDown toggleLumenfly"),
        // The hot corner's pointer watcher, then the modifier monitors and the outside clicks.
        QStringLiteral("monitor.global 0x20"),
        QStringLiteral("monitor.global 0x1000"),
        QStringLiteral("monitor.local 0x1000"),
        QStringLiteral("monitor.global 0xa"),
        QStringLiteral("monitor.global 0xc0"),
        QStringLiteral("monitor.global 0x14"),
    };
    // Compared as a whole, so an extra, missing or swapped call fails. No settle() comes first: a
    // step put off until then would be missing.
    EXPECT_EQ(calls, expected);
    // The recording goes before the world: nothing may call it afterwards.
    world.root.reset();
}

// The permission alone decides: onboarding is marked as not completed, yet no wizard is shown and
// start-up marks it completed itself.
TEST(StartUp, WithAccessibilityTheCoordinatorStartsAtOnceAndLinksAreHandledAsTheyCome)
{
    ShellWorld world;
    const QString folder = world.home.path(QStringLiteral("plugins"));
    withPluginsRow(world, folder);
    // The earlier function is copied into the capture before the assignment replaces it. Calling
    // world.configure from inside would make the function call itself without end.
    world.configure = [inner = world.configure](ConfigurationLoadResult::Loaded& loaded) {
        inner(loaded);
        // Undoes the value set by withPluginsRow(), so that finding it true after launch shows
        // that start-up changed it.
        loaded.preferences->hasCompletedOnboarding.set(false);
    };
    world.launch();
    world.settle();

    AppDelegate& delegate = world.root->delegate();
    EXPECT_TRUE(world.onboarding.log.isEmpty());
    EXPECT_TRUE(world.preferences().hasCompletedOnboarding.get());
    EXPECT_GE(world.storage->saves, 1);
    ASSERT_NE(delegate.coordinator(), nullptr);
    EXPECT_TRUE(delegate.coordinator()->isStarted());
    EXPECT_TRUE(delegate.didStart());
    EXPECT_EQ(world.desktop.application().activationPolicy(), ActivationPolicy::accessory);
    EXPECT_EQ(world.desktop.updater().startCount(), 1);

    // The openings are read right after this call, so a started application has to handle links at
    // once and in the order given.
    delegate.openURLs({moreLink, folderLink});
    const auto opened = openedLinks(world);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].host(), QStringLiteral("xbarapp.com"));
    EXPECT_EQ(opened[1].toLocalFile(), folder);
}

// Follows the links through the wait: they are queued while the wizard shows, handed on once when
// it completes, and not handed on again by a second completion.
TEST(StartUp, WithoutAccessibilityTheWizardComesFirstAndLinksWaitForItInOrder)
{
    ShellWorld world;
    const QString folder = world.home.path(QStringLiteral("plugins"));
    withPluginsRow(world, folder);
    world.desktop.windows().setTrusted(false);
    world.launch();
    world.settle();

    AppDelegate& delegate = world.root->delegate();
    // Shown even though an earlier run completed onboarding: only the permission decides.
    EXPECT_EQ(world.onboarding.log, QStringList {QStringLiteral("show")});
    // The coordinator already exists while the wizard shows; it just has not started.
    ASSERT_NE(delegate.coordinator(), nullptr);
    EXPECT_FALSE(delegate.coordinator()->isStarted());
    // Taken after launch, so that only saves made by completing the wizard count towards the
    // comparison below.
    const int savesBefore = world.storage->saves;

    // Sent in two separate calls, so the order has to hold across calls and not just within one
    // list.
    delegate.openURLs({moreLink});
    delegate.openURLs({folderLink});
    EXPECT_TRUE(openedLinks(world).empty());
    EXPECT_EQ(delegate.pendingOpenURLs().size(), 2);

    // Coming back to the application brings the wizard forward again.
    world.desktop.application().setActive(false);
    world.desktop.application().setActive(true);
    EXPECT_EQ(world.onboarding.log.last(), QStringLiteral("front"));

    // Granted before completion, as when the user allows access during the wizard. complete() then
    // runs the callback the wizard was given in show().
    world.desktop.windows().setTrusted(true);
    world.onboarding.complete();
    EXPECT_EQ(world.onboarding.log.last(), QStringLiteral("close"));
    EXPECT_TRUE(delegate.coordinator()->isStarted());
    EXPECT_TRUE(delegate.didStart());
    EXPECT_GT(world.storage->saves, savesBefore);
    EXPECT_TRUE(delegate.pendingOpenURLs().isEmpty());
    const auto opened = openedLinks(world);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].host(), QStringLiteral("xbarapp.com"));
    EXPECT_EQ(opened[1].toLocalFile(), folder);

    // A second completion starts nothing twice and hands no link again.
    world.onboarding.complete();
    EXPECT_EQ(openedLinks(world).size(), 2u);
    // A second start of the coordinator would have registered another handler and made this 2.
    EXPECT_EQ(world.desktop.shortcuts().handlerCount(), 1u);
}

} // namespace
} // namespace lumenfly::test
