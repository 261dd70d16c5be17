/*
 * Checks how a shortcut the desktop refuses reaches the user: as a notification told once, as a
 * tray entry that names no shortcut, and as an action leading to the recorder in the settings. The
 * first two tests drive ShortcutRefusalNotice directly over a bare SimDesktop, while the others
 * launch a whole ShellWorld. There a refusal, a missing permission or a stored pane is set before
 * launch(), and settle() runs the work that is due before results are read. The two Reopen tests
 * use the same world to ask a running instance to come forward, with and without the wizard.
 */
#include "ShellWorld.h"

#include "settings/SettingsScene.h"
#include "settings/ShortcutRecorder.h"
#include "shell/AppDelegate.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OverlayWindowService.h"
#include "shell/PanelShortcut.h"
#include "shell/ShortcutRefusalNotice.h"

#include "platform/UserDefaults.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace lumenfly::test {
namespace {

// ModifierFlag::option stands for Alt and ModifierFlag::command for Ctrl: the tray shows altTab as
// "Alt+Tab", and a Ctrl+Alt+J key press is recorded as ctrlAltJ. altTab is also the default of
// toggleLumenfly(), which the tests rely on where they set no shortcut themselves.
const KeyShortcut altTab {Qt::Key_Tab, ModifierFlag::option};
const KeyShortcut ctrlAltJ {Qt::Key_J, ModifierFlag::command | ModifierFlag::option};
const KeyShortcut ctrlSpace {Qt::Key_Space, ModifierFlag::command};
const QString taken = QStringLiteral("Another program, often the window manager, already uses it.");

// Keeps the order of shown() and takes nothing out of it, so a later call returns the earlier
// titles again with the new ones after them.
std::vector<QString> titles(const SimDesktopNotifications& notifications)
{
    std::vector<QString> result;
    for (const auto& notification : notifications.shown())
        result.push_back(notification.title);
    return result;
}

// Built from the shortcut's own text, so altTab gives "Lumenfly can’t use Alt+Tab". The curly
// apostrophe has to match the English translation exactly.
QString title(const KeyShortcut& shortcut)
{
    return QStringLiteral("Lumenfly can’t use %1").arg(shortcut.text());
}

// The result refers to an item inside `menu`, so the caller keeps the menu in a local variable for
// as long as it uses the entry.
const MenuItem& showEntry(const Menu& menu)
{
    const auto found = std::ranges::find(menu.items, QStringLiteral("menubar.show"), &MenuItem::identifier);
    EXPECT_NE(found, menu.items.end());
    return *found;
}

// Finds the settings by looking inside the visible top-level windows, so a settings window that
// exists but is hidden counts as none and gives null.
SettingsScene* shownSettings()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            if (auto* scene = window->findChild<SettingsScene*>())
                return scene;
    return nullptr;
}

// Each refused shortcut is told once, the same one again only after another was in between; a
// suspension (a recording under way) neither tells nor forgets, since no refusal can be read then.
TEST(ShortcutRefusalNotice, TellsEachRefusedShortcutOnceUntilItChanges)
{
    // Declared before the notice, which works on this desktop's shortcuts and notifications, so
    // that it is destroyed after it.
    SimDesktop desktop;
    desktop.shortcuts().setRefusal(altTab, taken);
    desktop.shortcuts().setRefusal(ctrlAltJ, taken);
    int opened = 0;
    ShortcutRefusalNotice notice(desktop.shortcuts(), toggleLumenfly(), desktop.notifications(), Localization(), [&] { ++opened; });
    // The steps go through the interface the notice implements, as the recorder's calls would. The
    // notice sees each change and passes it on to the desktop's shortcuts.
    GlobalShortcuts& shortcuts = notice;

    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<QString> told;
    };
    // The steps build on each other, and `told` is the whole list so far, not what the step adds.
    // A step that tells nothing repeats the list before it; the last one ends at four titles:
    // altTab, ctrlAltJ, ctrlAltJ, altTab.
    const Step steps[] = {
        {"the handler listens, the default is refused", [&] { notice.check(); }, {title(altTab)}},
        {"asked again", [&] { notice.check(); }, {title(altTab)}},
        {"a recording started and given up", [&] { shortcuts.setSuspended(true); shortcuts.setSuspended(false); }, {title(altTab)}},
        {"the same shortcut recorded again", [&] { shortcuts.setShortcut(toggleLumenfly(), altTab); }, {title(altTab)}},
        {"another refused one recorded while suspended", [&] {
             // The suspension is left on at the end of this step, so the new refusal is held back
             // until the next step lifts it.
             shortcuts.setSuspended(true);
             shortcuts.setShortcut(toggleLumenfly(), ctrlAltJ);
         }, {title(altTab)}},
        {"the recording ends", [&] { shortcuts.setSuspended(false); }, {title(altTab), title(ctrlAltJ)}},
        {"one that works", [&] { shortcuts.setShortcut(toggleLumenfly(), ctrlSpace); }, {title(altTab), title(ctrlAltJ)}},
        {"the refused one again after it", [&] { shortcuts.setShortcut(toggleLumenfly(), ctrlAltJ); },
            {title(altTab), title(ctrlAltJ), title(ctrlAltJ)}},
        {"cleared", [&] { shortcuts.setShortcut(toggleLumenfly(), std::nullopt); }, {title(altTab), title(ctrlAltJ), title(ctrlAltJ)}},
        {"the default again", [&] { shortcuts.setShortcut(toggleLumenfly(), altTab); },
            {title(altTab), title(ctrlAltJ), title(ctrlAltJ), title(altTab)}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // Comparing the full list catches a notification told twice as well as one that is
        // missing.
        EXPECT_EQ(titles(desktop.notifications()), step.told);
    }
    // Every call reached the desktop's shortcuts.
    EXPECT_EQ(desktop.shortcuts().shortcut(toggleLumenfly()), altTab);
    EXPECT_FALSE(desktop.shortcuts().isSuspended());

    const auto shown = desktop.notifications().shown().front();
    EXPECT_EQ(shown.body, Localization().localizedString(QStringLiteral("notification.shortcutTaken.body")));
    EXPECT_EQ(shown.actionLabel, "Choose Another Shortcut");
    // Choosing the first notification's action runs the callback given to the constructor, which
    // takes `opened` from 0 to 1.
    EXPECT_TRUE(desktop.notifications().chooseAction(0));
    EXPECT_EQ(opened, 1);
}

// The notice speaks the interface's language.
TEST(ShortcutRefusalNotice, IsWrittenInTheInterfaceLanguage)
{
    SimDesktop desktop;
    desktop.shortcuts().setRefusal(altTab, taken);
    // The language comes from a function, here fixed to German. The empty callback is enough
    // because this test never chooses the action.
    ShortcutRefusalNotice notice(desktop.shortcuts(), toggleLumenfly(), desktop.notifications(),
        Localization([] { return QStringLiteral("de"); }), {});
    notice.check();
    ASSERT_EQ(desktop.notifications().shown().size(), 1u);
    EXPECT_EQ(desktop.notifications().shown().front().title, "Lumenfly kann Alt+Tab nicht verwenden");
    EXPECT_EQ(desktop.notifications().shown().front().actionLabel, "Anderes Tastenkürzel wählen");
}

// At start a refused shortcut is told once, and the tray's "Show Lumenfly" names no shortcut; one
// that works is named there and told of nowhere.
TEST(ShortcutRefusalNotice, AtStartARefusedShortcutIsToldOnceAndTheTrayNamesNone)
{
    struct Case {
        const char* name;
        bool isRefused;
        bool isServiceRunning;
        std::size_t told;
        QString trayShortcut;
    };
    // The middle case separates the two effects: without a notification service nothing is shown,
    // yet the tray must still leave out the refused shortcut.
    const Case cases[] = {
        {"refused", true, true, 1, QString()},
        {"refused, no notification service", true, false, 0, QString()},
        {"held", false, true, 0, QStringLiteral("Alt+Tab")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellWorld world;
        if (c.isRefused)
            world.desktop.shortcuts().setRefusal(altTab, taken);
        world.desktop.notifications().setServiceRunning(c.isServiceRunning);
        world.launch();
        world.settle();
        ASSERT_TRUE(world.root->delegate().coordinator()->isStarted());
        EXPECT_EQ(world.desktop.notifications().shown().size(), c.told);
        // With no notification expected the list is empty, and front() on it would be undefined.
        if (c.told) {
            EXPECT_EQ(world.desktop.notifications().shown().front().title, title(altTab));
        }

        const Menu menu = world.root->scene().menu();
        const MenuItem& show = showEntry(menu);
        EXPECT_EQ(show.shortcut, c.trayShortcut);
        // The tray still opens the panel.
        ASSERT_TRUE(show.isEnabled);
        show.handler();
        // Read straight after the handler, with no settle() between, so the panel has to open
        // within the call.
        EXPECT_NE(world.root->delegate().coordinator()->overlay().window(), nullptr);
    }
}

// The notice's action opens the settings on the general pane with the keyboard on the recorder,
// whichever pane was last chosen and whether or not the window is already open.
TEST(ShortcutRefusalNotice, ItsActionOpensTheGeneralPaneWithTheRecorder)
{
    ShellWorld world;
    world.hasSettingsWindow = true;
    world.desktop.shortcuts().setRefusal(altTab, taken);
    // A stored choice other than the general pane, so that the action has to override it instead
    // of landing there by default.
    world.desktop.defaults().standard().set(SettingsScene::selectedTabKey, PValue(QStringLiteral("clipboard")));
    world.launch();
    world.settle();
    ASSERT_EQ(world.desktop.notifications().shown().size(), 1u);
    ASSERT_EQ(shownSettings(), nullptr);

    // Both rounds run in one world: the first has to create the window, the second finds it open
    // on the pane chosen at the end of the first.
    for (const char* step : {"no window yet", "the window open on another pane"}) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(world.desktop.notifications().chooseAction(0));
        world.settle();
        SettingsScene* scene = shownSettings();
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->tabs()->currentWidget()->objectName(), "general");
        // The switch is also stored, replacing the "clipboard" set before launch.
        EXPECT_EQ(world.desktop.defaults().standard().string(SettingsScene::selectedTabKey), "general");
        auto* recorder = scene->findChild<ShortcutRecorder*>();
        ASSERT_NE(recorder, nullptr);
        // The window's own focusWidget() is asked, not the application's, because it holds even
        // when the window is not the active one.
        EXPECT_EQ(scene->window()->focusWidget(), recorder->field());
        // Leaves the general pane, so the next round proves that the action switches back to it.
        scene->tabs()->setCurrentIndex(1);
    }
}

// A shortcut recorded in the settings that the desktop refuses is told at once, and the tray names
// none; recording it again tells nothing new.
TEST(ShortcutRefusalNotice, ARefusedRecordingInTheSettingsIsTold)
{
    ShellWorld world;
    world.hasSettingsWindow = true;
    world.desktop.shortcuts().setRefusal(ctrlAltJ, taken);
    world.launch();
    world.settle();
    world.root->scene().openSettings();
    world.settle();
    ASSERT_NE(shownSettings(), nullptr);
    auto* recorder = shownSettings()->findChild<ShortcutRecorder*>();
    ASSERT_NE(recorder, nullptr);
    // Records as a user would: the recorder is put into recording and its field gets the key
    // press. sendEvent() handles the event before it returns, so the event can live on the stack
    // and the result can be read at once.
    const auto recordCtrlAltJ = [&] {
        recorder->startRecording();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
        QApplication::sendEvent(recorder->field(), &press);
    };

    // Only ctrlAltJ is refused here, so start-up with the default has nothing to tell.
    EXPECT_TRUE(world.desktop.notifications().shown().empty());
    recordCtrlAltJ();
    EXPECT_EQ(world.desktop.shortcuts().shortcut(toggleLumenfly()), ctrlAltJ);
    EXPECT_EQ(titles(world.desktop.notifications()), std::vector<QString> {title(ctrlAltJ)});
    // Fetched after the recording, so that the entry reflects the refusal.
    const Menu menu = world.root->scene().menu();
    EXPECT_EQ(showEntry(menu).shortcut, QString());

    recordCtrlAltJ();
    EXPECT_EQ(titles(world.desktop.notifications()), std::vector<QString> {title(ctrlAltJ)});
}

// A start without links opens the panel in the running instance; a pile of them leaves one panel
// open, not toggled shut or stacked. While the wizard shows, they bring it forward instead.
TEST(Reopen, AStartWithoutLinksOpensThePanelAndKeepsItOpen)
{
    ShellWorld world;
    world.launch();
    world.settle();
    AppDelegate& delegate = world.root->delegate();
    OverlayWindowService& overlay = delegate.coordinator()->overlay();
    ASSERT_EQ(overlay.window(), nullptr);

    delegate.reopen();
    const PanelWindow* opened = overlay.window();
    ASSERT_NE(opened, nullptr);
    // Together with the call above this makes 100 starts. An even number would leave a toggled
    // panel shut, and the pointer comparison below expects the first window still to be there.
    for (int start = 1; start < 100; ++start)
        delegate.reopen();
    world.settle();
    EXPECT_EQ(overlay.window(), opened);

    // After a real hide the next start must open the panel again. The window may be a new one, so
    // only its presence is checked.
    world.root->delegate().coordinator()->hide();
    delegate.reopen();
    EXPECT_NE(overlay.window(), nullptr);
}

// Without the permission, start-up shows the wizard and leaves the coordinator unstarted, so
// reopen() has to reach the wizard and must not open a panel over it.
TEST(Reopen, WhileTheWizardShowsItComesForward)
{
    ShellWorld world;
    world.desktop.windows().setTrusted(false);
    world.launch();
    world.settle();
    // Drops what launch wrote, so the comparison below covers reopen() alone.
    world.onboarding.log.clear();
    world.root->delegate().reopen();
    EXPECT_EQ(world.onboarding.log, QStringList {QStringLiteral("front")});
    EXPECT_EQ(world.root->delegate().coordinator()->overlay().window(), nullptr);
}

} // namespace
} // namespace lumenfly::test
