/*
 * Edits rows through an open panel and checks the result in the store's rows, the registry's
 * providers and the count of saves. Rows are compared by id and providers by identity, since an
 * index may mean another row after an edit. A drag runs in a fixed order: setRowFrames gives the
 * positions, updateRowDrag picks a target from them, and moveRow applies that target and clears
 * the drag.
 */
#include "panel/PanelWorld.h"

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;

TEST(PanelRows, TheAddRowMenuOffersEachKindOnceUnlessItRepeats)
{
    // Both runs expect all 12 entries: a kind that cannot be added again is disabled, not left
    // out. With rows present, applications is disabled while folder stays enabled, so a tab may
    // hold several folders.
    for (const bool withRows : {true, false}) {
        PanelWorld world({withRows ? std::vector {TabRowType::applications, TabRowType::folder} : std::vector<TabRowType> {}});
        const auto menu = world.open().addRowMenu();
        ASSERT_EQ(menu.items.size(), 12u);
        for (const auto& entry : menu.items) {
            const bool disabled = withRows && entry.identifier == QStringLiteral("row.add.applications");
            EXPECT_EQ(entry.isEnabled, !disabled) << entry.identifier.toStdString();
            EXPECT_FALSE(entry.subtitle.isEmpty());
        }
        EXPECT_EQ(menu.items.front().identifier, QStringLiteral("row.add.applications"));
        EXPECT_EQ(menu.items.back().identifier, QStringLiteral("row.add.launcher"));
    }
}

TEST(PanelRows, AnAddedRowIsSelectedAndHighlightedForAMoment)
{
    PanelWorld world({{TabRowType::applications}});
    auto& panel = world.open();
    panel.addRow(TabRowType::shelf);
    ASSERT_EQ(panel.providers().size(), 2u);
    EXPECT_EQ(selectionOf(panel), std::make_pair(1, 0));
    const QUuid first = world.rowAt(1)->id;
    EXPECT_EQ(panel.highlight().rowID, first);
    // The first row was added at 0 s and the second comes at 0.6 s. At 1.2 s the first highlight's
    // time is over while the second is 0.6 s old and must remain; at 1.8 s the second has gone
    // too. A timer must therefore clear the outline of its own row and no other.
    world.executor.advance(Seconds(0.6));
    panel.addRow(TabRowType::shelf);
    const QUuid second = world.rowAt(2)->id;
    EXPECT_EQ(panel.highlight().rowID, second);
    world.executor.advance(Seconds(0.6));
    EXPECT_EQ(panel.highlight().rowID, second) << "the first row's timer leaves the second's outline";
    world.executor.advance(Seconds(0.6));
    EXPECT_EQ(panel.highlight().rowID, std::nullopt);
    EXPECT_EQ(panel.highlight().fade, Seconds(0.6));
}

TEST(PanelRows, RetypeResizeAndTintGoThroughTheStore)
{
    PanelWorld world({{TabRowType::applications, TabRowType::windows}, {TabRowType::folder}});
    auto& panel = world.open();
    const auto oldProvider = world.registry->providers().at(1);
    panel.changeRowType(1, TabRowType::launcher);
    EXPECT_EQ(world.registry->providers().at(1)->id(), TabRowType::launcher);
    // A new type needs a new provider object, unlike size and tint below, which keep the existing
    // one.
    EXPECT_NE(world.registry->providers().at(1), oldProvider);

    int saves = world.storage->saves;
    panel.setRowTileSize(0, TileSize::medium);
    EXPECT_EQ(world.storage->saves, saves + 1) << "the size the row already has is still written";
    const auto provider = world.registry->providers().at(0);
    panel.setRowTileSize(0, TileSize::large);
    panel.setRowTint(0, RowTint::teal);
    EXPECT_EQ(world.rowAt(0)->tileSize.get(), TileSize::large);
    EXPECT_EQ(world.registry->providers().at(0), provider) << "not rebuilt";

    saves = world.storage->saves;
    // The three rows are spread over two tabs, so this reaches beyond the active tab, yet it saves
    // once and not once per row.
    panel.applyTintToAllRows(0);
    EXPECT_EQ(world.storage->saves, saves + 1) << "written once";
    for (const auto& tab : world.store->tabs())
        for (const auto& row : tab->rows.get())
            EXPECT_EQ(row->tint.get(), RowTint::teal);

    saves = world.storage->saves;
    // The active tab has rows 0 and 1, so 5 and -1 are both out of range. Such an index is
    // ignored, not cut to the nearest row.
    panel.setRowTint(5, RowTint::red);
    panel.removeRow(5);
    panel.changeRowType(-1, TabRowType::clipboard);
    EXPECT_EQ(world.storage->saves, saves) << "a row that is not there: nothing done, nothing written";
}

TEST(PanelRows, DraggingARowFindsItsTargetAndMovesItOnRelease)
{
    // Three rows 100 high with 10 between them.
    const std::map<int, QRectF> frames {{0, QRectF(0, 0, 800, 100)}, {1, QRectF(0, 110, 800, 100)}, {2, QRectF(0, 220, 800, 100)}};
    // y is the pointer's height in the coordinates of the frames. order lists the rows by their
    // old indexes as they stand after release.
    struct Case {
        int dragged;
        qreal y;
        std::optional<int> target;
        std::vector<int> order;
        const char* why;
    };
    // The frames span 0 to 100, 110 to 210 and 220 to 320. A pointer at 250 is inside row 2, so
    // row 0 is taken out and put in at 2, which gives 1, 2, 0. At 105 it is between two frames and
    // has no target, while at 400 it is below them all and takes the last row. A frame's top edge
    // belongs to it, so 110 hits row 1.
    const Case cases[] = {
        {0, 250, 2, {1, 2, 0}, "over row 2's frame"},
        {2, -30, 0, {2, 0, 1}, "above every other row: the first row"},
        {0, 50, 0, {0, 1, 2}, "over itself, above the others: itself, so nothing moves"},
        {2, 105, std::nullopt, {0, 1, 2}, "in the gap between rows"},
        {0, -5, 0, {0, 1, 2}, "the top row above the others targets itself: nothing moves"},
        {1, 400, 2, {0, 2, 1}, "below every other row: the last row"},
        {2, 110, 1, {0, 2, 1}, "on row 1's top edge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PanelWorld world({{TabRowType::applications, TabRowType::windows, TabRowType::clipboard}});
        auto& panel = world.open();
        // The ids are noted before the move, so that each row can be traced back to its old index
        // afterwards.
        std::vector<QUuid> ids;
        for (int index = 0; index < 3; ++index)
            ids.push_back(world.rowAt(index)->id);
        panel.setRowFrames(frames);
        panel.updateRowDrag(c.dragged, QPointF(10, c.y), c.y - 50);
        EXPECT_EQ(panel.dropTargetRow(), c.target);
        // A row dragged over itself is its own target, but it gets no outline.
        for (int index = 0; index < 3; ++index)
            EXPECT_EQ(panel.showsDropOutline(index), c.target == index && index != c.dragged);
        const int saves = world.storage->saves;
        // Takes no arguments: the dragged row and its target are what updateRowDrag stored.
        panel.moveRow();
        std::vector<int> order;
        for (int index = 0; index < 3; ++index)
            order.push_back(static_cast<int>(std::ranges::find(ids, world.rowAt(index)->id) - ids.begin()));
        EXPECT_EQ(order, c.order);
        const bool moved = c.order != std::vector {0, 1, 2};
        // A release that changes nothing writes nothing.
        EXPECT_EQ(world.storage->saves, saves + (moved ? 1 : 0));
        if (moved) {
            EXPECT_EQ(selectionOf(panel), std::make_pair(*c.target, 0)) << "the moved row is selected";
        }
        // The drag state is cleared whether or not a row was moved.
        EXPECT_FALSE(panel.draggedRow());
        EXPECT_FALSE(panel.dropTargetRow());
        EXPECT_EQ(panel.dragTranslation(), 0);
    }
}

TEST(PanelRows, ASingleRowNeverFindsATargetAndASwitchEndsADrag)
{
    // The second tab is there so that the switch below has somewhere to go.
    PanelWorld world({{TabRowType::applications}, {}});
    auto& panel = world.open();
    panel.setRowFrames({{0, QRectF(0, 0, 800, 100)}});
    // Above, over and below the single row. With no other row to trade places with, not even the
    // row itself is a target.
    for (const qreal y : {-50.0, 50.0, 500.0}) {
        panel.updateRowDrag(0, QPointF(0, y), 0);
        EXPECT_EQ(panel.dropTargetRow(), std::nullopt);
    }
    // A translation of 20 makes the return to 0 after the switch visible.
    panel.updateRowDrag(0, QPointF(0, 50), 20);
    panel.selectAdjacentTab(1);
    EXPECT_FALSE(panel.draggedRow());
    EXPECT_EQ(panel.dragTranslation(), 0);
}
