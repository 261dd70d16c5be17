/*
 * Runs the whole application over a simulated desktop, from launch to visible results. The first
 * test opens the panel with its shortcut, moves the selection, releases Alt and checks which
 * window's process was activated, while a text copied in between lands in the clipboard history.
 * The second changes the excluded applications of a running program and checks that the next copy
 * is judged by the new list. Actions are followed by settle, so that queued work is done before
 * the results are read.
 */
#include "ShellWorld.h"

#include "clipboard/ClipboardEntry.h"
#include "clipboard/ModelContext.h"
#include "model/RowRegistry.h"
#include "panel/OverlayController.h"
#include "panel/OverlayView.h"
#include "platform/ModifierFlags.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OverlayWindowService.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace lumenfly::test {
namespace {

using Target = SimEventMonitors::Target;

// The panel is a top-level window of its own, so the search covers the visible ones and takes the
// first that contains an overlay view. Null means that no panel is showing.
OverlayView* openPanelView()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            if (auto* view = window->findChild<OverlayView*>())
                return view;
    return nullptr;
}

// From the launch to an activated window: the shortcut opens the panel on the windows,
// applications and clipboard rows, a second press moves on, and letting go of Alt brings the
// selected window forward; a copy made meanwhile is recorded once.
TEST(EndToEnd, ShortcutSelectsAndActivatesAWindowWhileACopyIsRecorded)
{
    ShellWorld world;
    world.launchApp(QStringLiteral("Mail"), {QStringLiteral("Inbox"), QStringLiteral("Drafts")});
    const auto editor = world.launchApp(QStringLiteral("Editor"), {QStringLiteral("notes.txt")});
    // Editor is in front before the launch, so the panel opens over a desktop with a known active
    // application.
    world.desktop.activateApp(editor);
    world.launch();
    world.settle();
    LumenflyCoordinator& coordinator = *world.root->delegate().coordinator();

    // Alt is held before the shortcut fires, while another application has the keyboard. The
    // release further down is sent to this application instead, because by then the panel is open.
    world.desktop.eventMonitors().setModifierFlags(ModifierFlag::option, Target::otherApplication);
    world.desktop.shortcuts().press(KeyShortcut {Qt::Key_Tab, ModifierFlag::option});
    world.settle();
    ASSERT_NE(coordinator.overlay().window(), nullptr);
    OverlayView* view = openPanelView();
    ASSERT_NE(view, nullptr);
    OverlayController& panel = view->controller();
    const auto& providers = coordinator.registry().providers();
    ASSERT_EQ(providers.size(), 3u);
    EXPECT_EQ(providers[0]->id(), TabRowType::windows);
    EXPECT_EQ(providers[1]->id(), TabRowType::applications);
    EXPECT_EQ(providers[2]->id(), TabRowType::clipboard);
    // Two Mail windows and one Editor window.
    ASSERT_EQ(providers[0]->items().size(), 3u);
    EXPECT_GE(providers[1]->items().size(), 2u);
    // Read and not assumed, so the check after the second press is relative: one further than
    // wherever the panel started.
    const int firstItem = panel.selectedItemIndex();

    // The copy names no source application and carries no markers, and it is made with the panel
    // open to show that recording goes on meanwhile.
    world.desktop.copyText(QStringLiteral("meeting at three"), {.from = std::nullopt, .markerTypes = {}});
    world.desktop.shortcuts().press(KeyShortcut {Qt::Key_Tab, ModifierFlag::option});
    world.settle();
    EXPECT_EQ(panel.selectedRowIndex(), 0);
    EXPECT_EQ(panel.selectedItemIndex(), firstItem + 1);
    const auto chosen = panel.selectedItem(0);
    ASSERT_TRUE(chosen);
    const auto chosenItem = std::ranges::find_if(providers[0]->items(), [&](const RowItem& item) { return item.id == *chosen; });
    ASSERT_NE(chosenItem, providers[0]->items().end());

    // Counted just before the release, so that an earlier request cannot pass for the one that
    // letting go of Alt has to cause.
    const auto activationsBefore = world.desktop.workspace().activationRequests().size();
    world.desktop.eventMonitors().setModifierFlags(0, Target::thisApplication);
    world.settle();

    EXPECT_EQ(coordinator.overlay().window(), nullptr) << "activating hides the panel";
    const auto activations = world.desktop.workspace().activationRequests();
    ASSERT_GT(activations.size(), activationsBefore);
    // A window tile's id ends with its window number.
    const auto owner = world.windowOwners.find(chosenItem->id.section(QLatin1Char('-'), -1).toUInt());
    ASSERT_NE(owner, world.windowOwners.end());
    // The last request must go to the process that owns the chosen window, found through the
    // number in the tile's id.
    EXPECT_EQ(activations.back().pid, owner->second);

    const auto entries = *world.root->delegate().container()->fetch();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front()->textPayload, QStringLiteral("meeting at three"));
}

// The excluded applications are the configuration's as they stand at each copy: one made in an
// excluded application is left out until the user takes it off the list.
TEST(EndToEnd, ACopyInAnExcludedApplicationIsRecordedOnlyOnceTheListLetsItGo)
{
    ShellWorld world;
    const auto vault = world.launchApp(QStringLiteral("Vault"), {QStringLiteral("Passwords")});
    // Set before the launch, because the hook edits the configuration as it is loaded.
    world.configure = [](ConfigurationLoadResult::Loaded& loaded) {
        loaded.preferences->clipboardExcludeBundleIDs.set({QStringLiteral("org.example.Vault")});
    };
    world.launch();
    world.settle();

    world.desktop.copyText(QStringLiteral("hunter2"), {.from = vault, .markerTypes = {}});
    world.settle();
    // The desktop has settled by now, so an empty history means that the copy was left out and not
    // that it is still pending.
    EXPECT_TRUE(world.root->delegate().container()->fetch()->empty());

    // Changed in the running application's preferences without a relaunch, so a list remembered
    // from the start would fail here.
    world.preferences().clipboardExcludeBundleIDs.set({});
    world.desktop.copyText(QStringLiteral("the shared address"), {.from = vault, .markerTypes = {}});
    world.settle();
    const auto entries = *world.root->delegate().container()->fetch();
    // One entry and not two: taking the application off the list does not bring back the copy made
    // while it was excluded.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front()->textPayload, QStringLiteral("the shared address"));
}

} // namespace
} // namespace lumenfly::test
