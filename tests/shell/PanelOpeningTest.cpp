/*
 * These tests drive the whole shell over a simulated desktop, from a shortcut, tray toggle, click
 * or hot corner to the panel's window and the notifications that follow. The fixture launches a
 * ShellWorld with two applications and records the names of selection notifications in posted, so
 * a test can tell opening, advancing and activating apart. Time is simulated: what happens inside
 * a call is checked at once, and whatever needs the executor or the Qt event queue is checked
 * after settle. Tests that need something in place before launch build a ShellWorld of their own.
 */
#include "ShellWorld.h"

#include "clipboard/ModelContext.h"
#include "model/RowRegistry.h"
#include "panel/OverlayController.h"
#include "platform/ModifierFlags.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OverlayWindowService.h"
#include "shell/PanelShortcut.h"
#include "search/AppIndex.h"
#include "providers/files/ShelfProvider.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace lumenfly::test {
namespace {

using Target = SimEventMonitors::Target;

// ShellWorld's configuration sets no shortcut, so this has to equal the one the preferences start
// with; otherwise press would reach no handler and the panel would stay closed.
const KeyShortcut altTab {Qt::Key_Tab, ModifierFlag::option};

// The shell over the simulated desktop with two applications in front of it, launched, and
// counting the selection notifications the coordinator posts.
class PanelOpeningTest : public ::testing::Test {
protected:
    // The applications start before the shell, so the editor, activated last, is the frontmost one
    // the coordinator captures at launch. The observers come last because there is no coordinator
    // to ask for notifications until launch has run.
    void SetUp() override
    {
        browser = world.launchApp(QStringLiteral("Browser"), {QStringLiteral("Inbox"), QStringLiteral("Release notes")});
        editor = world.launchApp(QStringLiteral("Editor"), {QStringLiteral("notes.txt")});
        world.desktop.activateApp(editor);
        world.launch();
        world.settle();
        for (const QString& name : {advanceSelectionNotification(), activateSelectionNotification()})
            observers.push_back(coordinator().notifications().addObserver(name, [this, name](const PValue&) { posted << name; }));
    }

    LumenflyCoordinator& coordinator() { return *world.root->delegate().coordinator(); }
    // A null window is the closed state, which lets the tests ask this without touching the
    // panel's own widgets.
    bool isOpen() { return coordinator().overlay().window() != nullptr; }

    // The shortcut as the user presses it: the modifiers go down first.
    void pressShortcut()
    {
        // The gate looks at the held modifiers when the panel opens. With the two calls swapped it
        // would find none held and stay unarmed, and a later release would activate nothing.
        world.desktop.eventMonitors().setModifierFlags(altTab.modifierFlags, Target::thisApplication);
        world.desktop.shortcuts().press(altTab);
        world.settle(0.2);
    }
    // The target says which application receives the change, since the modifiers may come up while
    // another one has the keyboard.
    void releaseModifiers(Target target = Target::thisApplication)
    {
        world.desktop.eventMonitors().setModifierFlags(0, target);
        world.settle(0.2);
    }

    ShellWorld world;
    std::int32_t browser = 0;
    std::int32_t editor = 0;
    QStringList posted;
    // Declared last and so destroyed first: the callbacks write to posted and are registered in
    // the world, and both must still exist when the subscriptions end.
    std::vector<Subscription> observers;
};

TEST_F(PanelOpeningTest, StartSwitchesEveryServiceOn)
{
    EXPECT_TRUE(coordinator().isStarted());
    // The tab that ShellWorld loads has three rows: windows, applications and clipboard.
    EXPECT_EQ(coordinator().registry().providers().size(), 3u);
    EXPECT_EQ(coordinator().appIndex(), nullptr) << "type-to-search is off";
    EXPECT_EQ(world.desktop.shortcuts().handlerCount(), 1u);
    // Two modifier monitors and three for outside clicks; the hot corner is off.
    EXPECT_EQ(world.desktop.eventMonitors().monitorCount(), 5u);
    ASSERT_TRUE(coordinator().capturedFrontmost());
    EXPECT_EQ(coordinator().capturedFrontmost()->pid, editor);

    // The captured application follows later activations too, and its activation time is recorded,
    // not just the state found at launch.
    world.desktop.activateApp(browser);
    world.settle(0.1);
    EXPECT_EQ(coordinator().capturedFrontmost()->pid, browser);
    EXPECT_TRUE(coordinator().activationTimes().contains(browser));
}

TEST_F(PanelOpeningTest, WhatWasCopiedBeforeLaunchIsNotCapturedButTheNextCopyIsOnce)
{
    // The fixture's world is already running by now, so a copy made before launch needs a second
    // world that has not started yet.
    ShellWorld early;
    early.desktop.copyText(QStringLiteral("before launch"));
    early.launch();
    early.settle(2);
    auto context = early.root->delegate().container();
    EXPECT_TRUE(context->fetch()->empty());

    early.desktop.copyText(QStringLiteral("after launch"));
    early.settle(2);
    const auto entries = *context->fetch();
    ASSERT_EQ(entries.size(), 1u);
}

TEST_F(PanelOpeningTest, TheShortcutOpensThenAdvancesAndReleasingActivatesOnce)
{
    pressShortcut();
    ASSERT_TRUE(isOpen());
    // The editor was in front when the panel opened, so it stays the target for pasting while the
    // panel is up.
    EXPECT_EQ(coordinator().pasteTarget(), editor);
    EXPECT_TRUE(coordinator().releaseGate().isArmed);
    EXPECT_TRUE(posted.isEmpty());

    // With the panel open the same shortcut moves the selection instead of toggling. There is no
    // settle here because the notifications are posted within press: two presses give exactly two
    // advances and no activation.
    world.desktop.shortcuts().press(altTab);
    world.desktop.shortcuts().press(altTab);
    EXPECT_EQ(posted, (QStringList {advanceSelectionNotification(), advanceSelectionNotification()}));
    EXPECT_TRUE(isOpen());

    releaseModifiers();
    EXPECT_EQ(posted.count(activateSelectionNotification()), 1);
    // The release used the gate up. Holding and releasing the modifier again in another
    // application must not activate a second time, even though the preference is still on.
    posted.clear();
    world.desktop.eventMonitors().setModifierFlags(ModifierFlag::option, Target::otherApplication);
    world.desktop.eventMonitors().setModifierFlags(0, Target::otherApplication);
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(PanelOpeningTest, TheGateReadsTheKeyboardWhenThePanelOpens)
{
    // The modifier came up while the panel was being shown: no release will arrive, nothing arms.
    world.desktop.shortcuts().press(altTab);
    world.settle(0.2);
    ASSERT_TRUE(isOpen());
    EXPECT_FALSE(coordinator().releaseGate().isArmed);

    coordinator().hide();
    world.settle(0.2);
    // Opened from the tray with no modifier held: the gate stays down as well.
    coordinator().toggle();
    EXPECT_FALSE(coordinator().releaseGate().isArmed);
}

TEST_F(PanelOpeningTest, ReleasingAfterEscapeOrWithThePreferenceOffActivatesNothing)
{
    // The preference is read at the release, not at the opening: the gate arms as usual, and the
    // release passes without a notification.
    world.preferences().activateOnModifierRelease.set(false);
    pressShortcut();
    releaseModifiers();
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_TRUE(coordinator().releaseGate().isArmed) << "stays armed until the panel hides";

    world.preferences().activateOnModifierRelease.set(true);
    // The first half leaves the panel open. Without this hide the next shortcut would count as an
    // advance, and posted would not be empty at the end.
    coordinator().hide();
    world.settle(0.2);
    pressShortcut();
    // Hiding before the release stands for Escape: the gate is disarmed by then, so letting go of
    // the modifier does nothing.
    coordinator().hide();
    releaseModifiers();
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(PanelOpeningTest, AClickOutsideClosesThePanelUnlessItDragsOrAModalIsUp)
{
    struct Case {
        const char* name;
        double dragDistance;
        bool hasModal;
        bool closes;
    };
    // The limit is 4 points and belongs to the drag: 3.99 still counts as a click and closes, 4.0
    // does not. The alert case uses a plain click, so only the modal window can be what keeps the
    // panel open.
    const Case cases[] = {
        {"a click", 0, false, true},
        {"a drag just short of 4 points", 3.99, false, true},
        {"a drag of 4 points", 4.0, false, false},
        {"a click while an alert is up", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator().toggle();
        world.settle(0.2);
        ASSERT_TRUE(isOpen());
        world.desktop.application().setHasModalWindow(c.hasModal);
        // This point is near the right edge of the 1440-point screen, away from the panel centred
        // at x = 720.
        const PointF from(1300, 100);
        if (c.dragDistance > 0)
            world.desktop.drag(from, PointF(from.x + c.dragDistance, from.y), Target::otherApplication);
        else
            world.desktop.click(from, Target::otherApplication);
        world.settle(0.2);
        EXPECT_EQ(isOpen(), !c.closes);
        // Both are reset so that the next toggle starts from a closed panel with no alert. In the
        // first two cases the panel is closed already, so hide has to accept that.
        world.desktop.application().setHasModalWindow(false);
        coordinator().hide();
        world.settle(0.2);
    }
}

TEST_F(PanelOpeningTest, OpeningAndClosingLeavesThePanelCentredAndSavesNoPosition)
{
    // The count is taken after launch, so saves made while starting up do not matter; from here
    // on, opening and closing may add none.
    const int savesBefore = world.storage->saves;
    std::optional<RectF> firstFrame;
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        coordinator().toggle();
        world.settle(1);
        const RectF frame = coordinator().overlay().window()->frame();
        // 720 is the middle of the 1440-point screen. Later openings must match the previous frame
        // exactly, which catches a drift too small for the tolerance of one point.
        EXPECT_NEAR(frame.midX(), 720, 1);
        if (firstFrame) {
            EXPECT_EQ(frame, *firstFrame);
        }
        firstFrame = frame;
        coordinator().hide();
        world.settle(1);
    }
    EXPECT_FALSE(world.preferences().overlayFractionX.get());
    EXPECT_FALSE(world.preferences().overlayFractionY.get());
    EXPECT_EQ(world.storage->saves, savesBefore);
}

// A shelf folder whose row is in no tab goes when the panel closes, but only while the
// configuration holds every row of its file: rows left out of a partial read keep their images.
TEST(PanelClosing, OrphanedShelfFoldersGoOnlyWhenTheConfigurationIsWhole)
{
    for (const bool isWhole : {true, false}) {
        SCOPED_TRACE(isWhole ? "whole" : "partly read, not saved since");
        ShellWorld world;
        world.configure = [isWhole](ConfigurationLoadResult::Loaded& loaded) { loaded.hasDroppedTabsOrRows = !isWhole; };
        // With saves refused, the partial read remains the last word on the file for the whole
        // case.
        world.configurationRefusesSaves = !isWhole;
        // The random name matches no row, and the folder exists before launch, so it can only be
        // seen as a leftover.
        const QString orphan = ShelfProvider::shelvesDirectory(world.home.paths.applicationCachesFolder()) + QLatin1Char('/')
            + QUuid::createUuid().toString(QUuid::WithoutBraces);
        ASSERT_TRUE(QDir().mkpath(orphan));
        world.launch();
        world.settle();
        LumenflyCoordinator& coordinator = *world.root->delegate().coordinator();
        coordinator.toggle();
        // The check follows hide with no settle between them, so the clean-up has to finish within
        // hide itself.
        coordinator.hide();
        EXPECT_EQ(QFileInfo::exists(orphan), !isWhole);
    }
}

TEST_F(PanelOpeningTest, TheHotCornerOpensAClosedPanelAndNeverAdvancesAnOpenOne)
{
    coordinator().openFromHotCorner();
    EXPECT_TRUE(isOpen());
    // The second call finds the panel open. Unlike a second press of the shortcut, it must not
    // post an advance.
    coordinator().openFromHotCorner();
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(PanelOpeningTest, TheIndexIsDroppedAtEveryOpeningWhileTypeToSearchIsOff)
{
    int changes = 0;
    const auto counting = coordinator().notifications().addObserver(searchIndexChanged(), [&changes](const PValue&) { ++changes; });
    // A weak pointer shows whether the index is gone without keeping it alive; a shared one would
    // make the expiry check fail.
    const std::weak_ptr<AppIndex> built = coordinator().buildAppIndex();
    // Dropped before its first scan was applied: the scan finds no index and tells nobody.
    coordinator().toggle();
    coordinator().hide();
    world.settle(2);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(built.expired());
    // This index lives long enough for its scan to be applied. The two entries come from the
    // fixture's browser and editor, and they are announced together, so the count is 1 and not 2.
    coordinator().buildAppIndex();
    world.settle(2);
    EXPECT_EQ(changes, 1) << "the folder holds two applications";

    coordinator().toggle();
    EXPECT_EQ(coordinator().appIndex(), nullptr);
    coordinator().hide();

    world.preferences().typeToSearch.set(true);
    // Holding the index keeps its address from being reused, so equal pointers after two openings
    // prove that it was neither dropped nor rebuilt.
    const auto kept = coordinator().buildAppIndex();
    coordinator().toggle();
    coordinator().hide();
    coordinator().toggle();
    EXPECT_EQ(coordinator().appIndex(), kept);
}

} // namespace
} // namespace lumenfly::test
