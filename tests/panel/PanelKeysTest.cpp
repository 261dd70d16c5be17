/*
 * Feeds keys, typed text and posted notifications to a panel and checks the selection they leave
 * and the entries they add to world.log. Each test builds a world, sets up its items and opens a
 * panel from it; the keys that follow share that panel's state, so an expected position depends on
 * what was pressed before. Return and the activate notification log "close" at once, while the
 * activation waits in world.executor until the test runs it. The last test lets the panel go
 * during that close, which is why work queued there must not depend on the panel.
 */
#include "panel/PanelWorld.h"

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;


// Selections are pairs of row and item, both counted from 0. The empty middle row still counts as
// a stop for up and down, and its position is {1, 0} although there is no item to select.
TEST(PanelKeys, EachKeyInTurnOverRowsOfThreeNothingAndFour)
{
    ThreeRows world;
    auto& panel = world.open();
    struct Step {
        Key key;
        Qt::KeyboardModifiers modifiers;
        std::pair<int, int> selection;
        const char* why;
    };
    // One panel runs through the whole table, so adding or removing a step moves the starting
    // point of those after it. Tab wraps inside its row, whereas left and right stop at the ends
    // when the neighbouring row is empty. Going up from {2, 3} gives {1, 0}, because the empty row
    // cuts the column to 0, and the next up starts from that 0 and gives {0, 0}.
    const Step steps[] = {
        {Key::leftArrow, none, {0, 0}, "left on the first item of the first row stays"},
        {Key::tab, none, {0, 1}, "tab moves on"},
        {Key::tab, shift, {0, 0}, "shift-tab moves back"},
        {Key::tab, shift, {0, 2}, "shift-tab on the first item wraps within the row"},
        {Key::tab, none, {0, 0}, "tab on the last item wraps within the row"},
        {Key::leftArrow, none, {0, 0}, "still nothing before the first item"},
        {Key::rightArrow, none, {0, 1}, "right"},
        {Key::rightArrow, none, {0, 2}, "right again"},
        {Key::rightArrow, none, {0, 2}, "the next row is empty: stays on the last item"},
        {Key::downArrow, none, {1, 0}, "down enters the empty row"},
        {Key::rightArrow, none, {1, 0}, "nothing to move to in an empty row"},
        {Key::tab, none, {1, 0}, "nor to tab to"},
        {Key::returnKey, none, {1, 0}, "nor to activate"},
        {Key::deleteKey, none, {1, 0}, "nor to remove"},
        {Key::downArrow, ctrl, {2, 0}, "ctrl-down moves the row like down"},
        {Key::rightArrow, none, {2, 1}, "right"},
        {Key::rightArrow, none, {2, 2}, ""},
        {Key::rightArrow, none, {2, 3}, ""},
        {Key::rightArrow, none, {2, 3}, "right on the last item of the last row stays"},
        {Key::downArrow, none, {2, 3}, "down from the last row does nothing"},
        {Key::upArrow, none, {1, 0}, "up into the empty row"},
        {Key::upArrow, none, {0, 0}, "up keeps the column, cut to the row"},
        {Key::upArrow, none, {0, 0}, "up from row 0 does nothing"},
        {Key::space, shift, {0, 0}, "shift-space does nothing"},
        {Key::space, alt, {0, 0}, "alt-space does nothing"},
        {Key::digit2, none, {0, 0}, "a digit without ctrl does nothing"},
    };
    for (const auto& step : steps) {
        panel.handleKeyPress(step.key, step.modifiers);
        EXPECT_EQ(selectionOf(panel), step.selection) << step.why;
    }
    // Space with shift or alt must not have toggled a preview, and return and delete on the empty
    // row must not have logged a close or an activation.
    EXPECT_EQ(panel.togglePreviewSignal(), 0);
    EXPECT_TRUE(world.log.isEmpty()) << world.log.join(QLatin1Char(',')).toStdString();

    // From {0, 0}, two downs reach {2, 0} and right gives {2, 1}. Two ups pass {1, 0} and end on
    // {0, 0}, so two rights are needed to reach the last item, {0, 2}.
    panel.handleKeyPress(Key::downArrow, none);
    panel.handleKeyPress(Key::downArrow, none);
    panel.handleKeyPress(Key::rightArrow, none);
    panel.handleKeyPress(Key::upArrow, none);
    panel.handleKeyPress(Key::upArrow, none);
    panel.handleKeyPress(Key::rightArrow, none);
    panel.handleKeyPress(Key::rightArrow, none);
    ASSERT_EQ(selectionOf(panel), std::make_pair(0, 2));
    // Left from the first item of a row whose neighbour has items lands on that row's last one.
    world.panel.reset();
    // The reset let go of the first panel, so the reference `panel` is not used from here on.
    auto& again = world.open();
    // The argument is a distance, not a row number: 2 moves from row 0 to row 2. Left then looks
    // at row 1 alone, finds it empty and stays at {2, 0} instead of going on to row 0.
    again.moveRowSelection(2);
    again.handleKeyPress(Key::leftArrow, none);
    EXPECT_EQ(selectionOf(again), std::make_pair(2, 0)) << "the row above is empty: never skipped";
}

TEST(PanelKeys, ReturnActivatesAfterThePanelHasHiddenWithAnyModifier)
{
    // The casts give the elements of the braced list one type, which the loop needs to deduce it.
    // Each modifier gets its own world because return closes the panel.
    for (const auto modifiers : {Qt::KeyboardModifiers(none), Qt::KeyboardModifiers(ctrl), Qt::KeyboardModifiers(shift)}) {
        ThreeRows world;
        auto& panel = world.open();
        panel.handleKeyPress(Key::rightArrow, none);
        panel.handleKeyPress(Key::returnKey, modifiers);
        EXPECT_EQ(world.log, QStringList {QStringLiteral("close")}) << "nothing is activated while the panel shows";
        // The panel's view is gone by the time the provider runs.
        world.panel.reset();
        // Runs the queued activation with the panel already released, so the item must have been
        // settled when return was pressed. It is a1 because the right arrow moved there from a0.
        world.executor.runUntilIdle();
        EXPECT_EQ(world.log, (QStringList {QStringLiteral("close"), QStringLiteral("activate a1")}));
    }
}

TEST(PanelKeys, NotificationsAdvanceAndActivateLikeTheKeys)
{
    ThreeRows world;
    auto& panel = world.open();
    // The row has three items, so three posts go 0, 1, 2 and back to 0, as tab does. The fourth
    // post selects item 1, which is why a1 is activated below.
    world.notifications.post(advanceSelectionNotification());
    world.notifications.post(advanceSelectionNotification());
    world.notifications.post(advanceSelectionNotification());
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0)) << "wraps within the row";
    world.notifications.post(advanceSelectionNotification());
    world.notifications.post(activateSelectionNotification());
    world.executor.runUntilIdle();
    EXPECT_EQ(world.log, (QStringList {QStringLiteral("close"), QStringLiteral("activate a1")}));
}

TEST(PanelKeys, EscapeClosesQuickLookFirstThenThePanel)
{
    ThreeRows world;
    // Quick Look needs a file to show, so row 0 gets one item with a local file URL before the
    // panel opens.
    world.setItems(0, {item(QStringLiteral("f"), QUrl::fromLocalFile(QStringLiteral("/tmp/f.txt")))});
    auto& panel = world.open();
    panel.handleKeyPress(Key::space, none);
    ASSERT_TRUE(world.quickLookPanel.isVisible());
    panel.handleKeyPress(Key::escape, none);
    EXPECT_FALSE(world.quickLookPanel.isVisible());
    // The first escape was used up by Quick Look: no "close" may be logged until the second.
    EXPECT_TRUE(world.log.isEmpty());
    panel.handleKeyPress(Key::escape, none);
    EXPECT_EQ(world.log, QStringList {QStringLiteral("close")});
}

TEST(PanelKeys, AnOpenSymbolPickerTakesTheKeyboard)
{
    ThreeRows world;
    auto& panel = world.open();
    panel.openSymbolPickerForActiveTab();
    // The two advances bracket the delay: the picker is still shut at 0.09 s and has to be open at
    // 0.11 s.
    world.executor.advance(Seconds(0.09));
    EXPECT_FALSE(panel.symbolPickerTabID()) << "opens a moment after the menu closed";
    world.executor.advance(Seconds(0.02));
    ASSERT_EQ(panel.symbolPickerTabID(), world.store->activeTabID());
    // Without the picker these keys would move the selection or close the panel, and the typed "a"
    // could start a search. None of that may reach the panel behind it.
    for (const Key key : {Key::rightArrow, Key::returnKey, Key::tab, Key::downArrow})
        panel.handleKeyPress(key, none);
    panel.handleTypedText(QStringLiteral("a"));
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0));
    EXPECT_TRUE(world.log.isEmpty());
    EXPECT_TRUE(panel.search().query.isEmpty());
    panel.handleKeyPress(Key::escape, none);
    EXPECT_FALSE(panel.symbolPickerTabID());
    EXPECT_TRUE(world.log.isEmpty()) << "escape closed the picker, not the panel";
}

TEST(PanelKeys, EmptyTabIgnoresEverythingButEscape)
{
    // The outer vector holds one entry per tab and the inner one that tab's rows, so this is a
    // single tab without rows.
    PanelWorld world(std::vector<std::vector<TabRowType>>(1));
    auto& panel = world.open();
    for (const Key key : {Key::tab, Key::leftArrow, Key::rightArrow, Key::upArrow, Key::downArrow, Key::returnKey, Key::deleteKey, Key::space})
        panel.handleKeyPress(key, none);
    // {0, 0} is also the resting position when there are no rows, so it does not prove that an
    // item exists there.
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0));
    EXPECT_TRUE(world.log.isEmpty());
    panel.handleKeyPress(Key::escape, none);
    EXPECT_EQ(world.log, QStringList {QStringLiteral("close")});
}

TEST(PanelKeys, LeftAndRightCrossIntoANeighbourWithItems)
{
    PanelWorld world({{TabRowType::clipboard, TabRowType::recentItems}});
    world.setItems(0, items(QStringLiteral("a"), 4));
    world.setItems(1, items(QStringLiteral("b"), 2));
    auto& panel = world.open();
    // Row 0 has four items and row 1 has two. Left from {1, 0} enters row 0 at its last item, {0,
    // 3}, and right from there enters row 1 at its first, {1, 0}. At {1, 1} no row follows, so
    // right stays.
    const std::pair<OverlayController::Key, std::pair<int, int>> steps[] = {
        {Key::leftArrow, {0, 0}},
        {Key::downArrow, {1, 0}},
        {Key::leftArrow, {0, 3}},
        {Key::rightArrow, {1, 0}},
        {Key::rightArrow, {1, 1}},
        {Key::rightArrow, {1, 1}},
    };
    for (const auto& [key, selection] : steps) {
        panel.handleKeyPress(key, none);
        EXPECT_EQ(selectionOf(panel), selection);
    }
}

// Whoever opens the panel may let it go as it hides; nothing may touch it after that.
TEST(PanelKeys, ThePanelMayGoAsItCloses)
{
    // handedOut is the log entry expected right after "close". An empty one means that no such
    // entry is checked, as for escape.
    struct Case {
        const char* name;
        std::function<void(PanelWorld&)> act;
        QString handedOut;
    };
    const Case cases[] = {
        {"return on a tile", [](PanelWorld& world) { world.panel->handleKeyPress(Key::returnKey, none); }, QStringLiteral("activate a0")},
        {"the activate notification", [](PanelWorld& world) { world.notifications.post(activateSelectionNotification()); },
            QStringLiteral("activate a0")},
        {"return on a search hit",
            [](PanelWorld& world) {
                world.panel->handleTypedText(QStringLiteral("t"));
                world.panel->handleKeyPress(Key::returnKey, none);
            },
            QStringLiteral("launch ") + app(QStringLiteral("Terminal")).url.toString()},
        {"escape", [](PanelWorld& world) { world.panel->handleKeyPress(Key::escape, none); }, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeRows world;
        world.apps = {app(QStringLiteral("Terminal"))};
        world.open();
        // A menu of a row kept after the panel went.
        const auto lateMenuChoice = world.panel->whileAlive([&world] { world.panel->removeRow(0); });
        // Kept for comparison, so that the hook releases just the panel this case opened.
        OverlayController* closing = world.panel.get();
        // Drops whatever opening may have logged, so that "close" is entry 0 and the handed out
        // work entry 1.
        world.log.clear();
        const auto onClose = [&world, closing] {
            if (world.panel.get() == closing)
                world.panel.reset();
        };
        // The panel goes while the key press or notification that closes it is still being
        // handled. That code must not use the panel's members once it has closed.
        world.closeHook = onClose;
        c.act(world);
        EXPECT_EQ(world.panel, nullptr);
        world.executor.runUntilIdle();
        // whileAlive has to turn this call into nothing. If it ran, it would go through
        // world.panel, which is null by now; the three rows left in the store show that it did
        // not.
        lateMenuChoice();
        EXPECT_EQ(world.store->activeTab()->rows.get().size(), 3u);
        if (!c.handedOut.isEmpty()) {
            // value(1) gives an empty string when the log is too short, so a missing entry fails
            // the comparison instead of reading past the end.
            EXPECT_EQ(world.log.value(1), c.handedOut);
        }
    }
}
