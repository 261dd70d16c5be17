/*
 * Drives an open panel the way keys, menus and alerts would and checks what becomes of the tab
 * list, the selection and the slide of the rows. A PanelWorld loads tabs from lists of row kinds,
 * with the first tab active, and open() has to come before the first call on the panel. Tab
 * changes land in world.store, which is where ids and names are read back. Slides run on the
 * world's ManualExecutor, so a check before runUntilIdle sees the start of a slide and one after
 * it sees the end. Answers to alerts must be queued before the call that asks; without one the
 * completion waits.
 */
#include "panel/PanelWorld.h"

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;


TEST(PanelTabs, TheTabMenuGrowsAndShrinksWithTheTabCount)
{
    // One tab has a "new" entry but no "delete", eight have both, and nine, the limit, have
    // "delete" but no "new".
    for (const int count : {1, 8, 9}) {
        SCOPED_TRACE(count);
        // The count makes that many tabs with no rows at all, which is enough here because the
        // menu depends on the tabs alone.
        PanelWorld world(std::vector<std::vector<TabRowType>>(static_cast<std::size_t>(count)));
        auto& panel = world.open();
        const auto menu = panel.tabMenu();
        QStringList ids;
        for (const auto& entry : menu.items)
            ids << (entry.isSeparator ? QStringLiteral("-") : entry.identifier);
        QStringList expected;
        for (int position = 0; position < count; ++position)
            expected << QStringLiteral("panelTab.select.%1").arg(position);
        expected << QStringLiteral("-");
        if (count <= 8)
            expected << QStringLiteral("panelTab.new");
        expected << QStringLiteral("panelTab.rename") << QStringLiteral("panelTab.icon");
        if (count > 1)
            expected << QStringLiteral("panelTab.delete");
        EXPECT_EQ(ids, expected);
        EXPECT_TRUE(menu.items.front().isChecked);
        EXPECT_EQ(menu.items.front().shortcut, QStringLiteral("Ctrl+1"));
        EXPECT_EQ(menu.items.front().title, Localization().localizedString(QStringLiteral("panelTab.untitled %lld"), 1));
        // With one tab the last entry is the icon one, which must not be marked destructive; with
        // more it is the delete entry.
        EXPECT_TRUE(menu.items.back().isDestructive == (count > 1));
        panel.addTab();
        // Adding at the limit is ignored: 1 becomes 2, 8 becomes 9, and 9 stays 9.
        EXPECT_EQ(world.store->tabs().size(), static_cast<std::size_t>(std::min(count + 1, 9)));
    }
}

TEST(PanelTabs, EachTabRemembersItsSelectionWhileThePanelIsOpen)
{
    PanelWorld world({{TabRowType::clipboard, TabRowType::folder}, {TabRowType::folder}});
    // setItems finds the row through the active tab, so both lists go to the first tab and the
    // second tab's row stays empty.
    world.setItems(0, items(QStringLiteral("a"), 2));
    world.setItems(1, items(QStringLiteral("b"), 3));
    auto& panel = world.open();
    const QUuid first = world.store->tabs().at(0)->id;
    const QUuid second = world.store->tabs().at(1)->id;

    // From row 0, item 0 this leads to row 1, item 2, which is b2. Selecting the first tab next,
    // while it is already shown, must not disturb that.
    panel.moveRowSelection(1);
    panel.moveItemSelection(2);
    panel.selectTab(first);
    panel.selectTab(second);
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0)) << "a tab not seen yet opens on its first item";
    panel.selectTab(first);
    EXPECT_EQ(selectionOf(panel), std::make_pair(1, 2));

    // The item went meanwhile: the row's first item; the row went: row 0, item 0.
    panel.selectTab(second);
    // Removes the remembered b2 while the other tab is shown. The row still holds b0 and b1, yet
    // the selection goes back to item 0 and not to the nearest one left.
    std::erase_if(world.itemsByRow[world.store->tabs().at(0)->rows.get().at(1)->id], [](const RowItem& each) { return each.id == QStringLiteral("b2"); });
    panel.selectTab(first);
    EXPECT_EQ(selectionOf(panel), std::make_pair(1, 0));
    panel.selectTab(second);
    // Keeps just the first row, so the remembered row index 1 points past the end when the tab
    // comes back.
    world.store->tabs().at(0)->rows.set({world.store->tabs().at(0)->rows.get().at(0)});
    panel.selectTab(first);
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0));
}

TEST(PanelTabs, SwitchingSlidesTheRowsInFromTheSideOfTheNewTab)
{
    PanelWorld world(std::vector<std::vector<TabRowType>>(3));
    auto& panel = world.open();
    // Looks the id up when called, not when the cases are built: position 3 exists only once
    // addTab has run.
    const auto tab = [&](int position) { return world.store->tabs().at(position)->id; };
    struct Case {
        std::function<void()> action;
        int activeAfter;
        qreal offset;
    };
    // The cases run in order on one panel, each starting from the tab the one before left active:
    // 0, 2, 0, 2, 1, 3. The sign follows the two positions and not the direction of the step, so
    // going forward from 2 wraps to 0 and slides in from the left with -24.
    const Case cases[] = {
        {[&] { panel.selectTab(tab(2)); }, 2, 24},
        {[&] { panel.selectAdjacentTab(1); }, 0, -24},
        {[&] { panel.selectAdjacentTab(-1); }, 2, 24},
        {[&] { panel.selectTabNumber(2); }, 1, -24},
        {[&] { panel.addTab(); }, 3, 24},
    };
    for (const auto& c : cases) {
        c.action();
        EXPECT_EQ(world.store->activeTabID(), tab(c.activeAfter));
        // Nothing has run on the executor yet, so the rows are still hidden and shifted; the
        // pending step then brings them to opacity 1 and offset 0.
        EXPECT_EQ(panel.rowsAppearance().opacity, 0);
        EXPECT_EQ(panel.rowsAppearance().offset, c.offset);
        world.executor.runUntilIdle();
        EXPECT_EQ(panel.rowsAppearance().opacity, 1);
        EXPECT_EQ(panel.rowsAppearance().offset, 0);
        EXPECT_EQ(panel.rowsAppearance().animation, OverlayController::slideDuration);
    }
    // Taken after the loop, so that only the two calls below could raise it. Four tabs exist by
    // now, which leaves number 9 without one.
    const int saves = world.storage->saves;
    panel.selectTab(world.store->activeTabID());
    panel.selectTabNumber(9);
    EXPECT_EQ(world.storage->saves, saves) << "the active tab and a missing number change nothing";
    EXPECT_EQ(panel.rowsAppearance().opacity, 1) << "and slide nothing";
}

TEST(PanelTabs, OneTabHasNoNeighboursAndAddingKeepsASearch)
{
    PanelWorld world({{TabRowType::applications}});
    world.apps = {app(QStringLiteral("Terminal"))};
    auto& panel = world.open();
    const QUuid only = world.store->activeTabID();
    // With a single tab neither Ctrl+Right nor Ctrl+2 has another tab to go to.
    panel.handleKeyPress(Key::rightArrow, ctrl);
    panel.handleKeyPress(Key::digit2, ctrl);
    EXPECT_EQ(world.store->activeTabID(), only);
    panel.handleTypedText(QStringLiteral("t"));
    panel.addTab();
    EXPECT_TRUE(panel.isSearching());
    // The number 2 in the title shows that the added tab became active although the search stayed.
    EXPECT_EQ(panel.activeTabTitle(), Localization().localizedString(QStringLiteral("panelTab.untitled %lld"), 2));
    panel.selectTab(only);
    EXPECT_FALSE(panel.isSearching()) << "a switch clears the search";
}

TEST(PanelTabs, DeletingAsksFirstAndTheTabBeforeTakesOver)
{
    PanelWorld world(std::vector<std::vector<TabRowType>>(3));
    auto& panel = world.open();
    const auto ids = [&] {
        std::vector<QUuid> list;
        for (const auto& tab : world.store->tabs())
            list.push_back(tab->id);
        return list;
    };
    const auto before = ids();
    panel.selectTab(before[2]);
    // Finishes the slide of the selection, so the offset checked after the deletion belongs to the
    // deletion.
    world.executor.runUntilIdle();

    // Button 1 cancels, 0 confirms, and no button at all means the alert was dismissed.
    world.alerts.answers.push_back({1, {}});
    panel.confirmDeleteTab(before[2]);
    EXPECT_EQ(ids(), before) << "cancelled";
    ASSERT_EQ(world.alerts.shown.size(), 1u);
    EXPECT_EQ(world.alerts.shown[0].style, PanelAlert::Style::warning);
    EXPECT_TRUE(world.alerts.shown[0].informativeText.isEmpty()) << "an untitled tab has no name to show";

    world.alerts.answers.push_back({0, {}});
    panel.confirmDeleteTab(before[2]);
    EXPECT_EQ(ids(), (std::vector {before[0], before[1]}));
    EXPECT_EQ(world.store->activeTabID(), before[1]);
    EXPECT_EQ(panel.rowsAppearance().offset, -24) << "the tab before comes in from the left";
    world.executor.runUntilIdle();

    world.alerts.answers.push_back({std::nullopt, {}});
    panel.confirmDeleteTab(before[0]);
    EXPECT_EQ(ids().size(), 2u) << "dismissed";
    world.alerts.answers.push_back({0, {}});
    // The active tab is before[1] and its slide has finished, so an opacity below 1 could only
    // come from this deletion.
    panel.confirmDeleteTab(before[0]);
    EXPECT_EQ(ids(), std::vector {before[1]});
    EXPECT_EQ(panel.rowsAppearance().opacity, 1) << "another tab than the shown one: no slide";
    EXPECT_EQ(panel.tabMenu().items.back().identifier, QStringLiteral("panelTab.icon")) << "the last tab cannot go";
}

TEST(PanelTabs, AnAnswerAfterThePanelClosedChangesNothing)
{
    PanelWorld world(std::vector<std::vector<TabRowType>>(2));
    auto& panel = world.open();
    // No answer is scripted, so both completions stay in alerts.waiting, the deletion first and
    // the rename second.
    panel.confirmDeleteTab(world.store->tabs().at(1)->id);
    panel.promptRenameTab(world.store->tabs().at(1)->id);
    ASSERT_EQ(world.alerts.waiting.size(), 2u);
    // The alerts belong to the world and outlive the panel. Their completions must therefore cope
    // with a controller that is already destroyed, even when the answer is the confirming button
    // 0.
    world.panel.reset();
    world.alerts.waiting[0]({0, {}});
    world.alerts.waiting[1]({0, QStringLiteral("Late")});
    EXPECT_EQ(world.store->tabs().size(), 2u);
    EXPECT_TRUE(world.store->tabs().at(1)->name.get().isEmpty());
}

TEST(PanelTabs, RenamingTrimsAndABlankNameFallsBackToTheNumber)
{
    PanelWorld world(std::vector<std::vector<TabRowType>>(2));
    auto& panel = world.open();
    const auto& tab = *world.store->tabs().at(1);
    struct Case {
        PanelAlertAnswer answer;
        QString stored;
    };
    // Each case starts from the name the one before stored: "Work" survives a cancel and a
    // dismissal, and a confirmed blank then clears it.
    const Case cases[] = {
        {{0, QStringLiteral("  Work \n")}, QStringLiteral("Work")},
        {{1, QStringLiteral("Ignored")}, QStringLiteral("Work")},
        {{std::nullopt, QStringLiteral("Ignored")}, QStringLiteral("Work")},
        {{0, QStringLiteral("   ")}, QString()},
    };
    for (const auto& c : cases) {
        world.alerts.answers.push_back(c.answer);
        panel.promptRenameTab(tab.id);
        EXPECT_EQ(tab.name.get(), c.stored);
    }
    EXPECT_EQ(world.alerts.shown.at(1).field->text, QStringLiteral("Work")) << "the field starts with the stored name";
    EXPECT_EQ(panel.tabTitle(1), Localization().localizedString(QStringLiteral("panelTab.untitled %lld"), 2));
}

TEST(PanelTabs, PickingASymbolSetsItAndClosesThePicker)
{
    PanelWorld world(std::vector<std::vector<TabRowType>>(2));
    auto& panel = world.open();
    const auto& tab = *world.store->activeTab();
    panel.openSymbolPickerForActiveTab();
    // The manual clock moves only when told to, so whatever the opening schedules within this
    // tenth of a second runs here, before the pick.
    world.executor.advance(Seconds(0.1));
    panel.applyPickedSymbol(QStringLiteral("leaf"));
    EXPECT_EQ(tab.symbol.get(), QStringLiteral("leaf"));
    EXPECT_FALSE(panel.symbolPickerTabID());
    panel.openSymbolPickerForActiveTab();
    world.executor.advance(Seconds(0.1));
    panel.applyPickedSymbol(std::nullopt);
    EXPECT_EQ(tab.symbol.get(), std::nullopt) << "the automatic symbol";
    panel.openSymbolPickerForActiveTab();
    world.executor.advance(Seconds(0.1));
    panel.selectAdjacentTab(1);
    EXPECT_FALSE(panel.symbolPickerTabID()) << "a switch closes it";
}
