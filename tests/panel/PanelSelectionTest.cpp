/*
 * Checks three sides of the selection: the pointer position that moving keys record, selecting by
 * item id, and repair after rows are removed. Each test starts from rows of three, no and four
 * items with the first item selected.
 */
#include "panel/PanelWorld.h"

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;


TEST(PanelSelection, KeyboardMovesRecordThePointerAndOtherKeysDoNot)
{
    ThreeRows world;
    auto& panel = world.open();
    world.pointer = QPointF(10, 20);
    panel.handleKeyPress(Key::returnKey, none);
    panel.handleKeyPress(Key::space, none);
    panel.handleKeyPress(Key::deleteKey, none);
    // Escape closes the panel, but world.panel still holds the object, so the keys below can go on
    // using it.
    panel.handleKeyPress(Key::escape, none);
    EXPECT_EQ(panel.keyboardSelectionMouseAnchor(), std::nullopt);
    // The selection is already at {0, 0}, so left changes nothing; the key alone is enough to
    // record the pointer.
    panel.handleKeyPress(Key::leftArrow, none);
    EXPECT_EQ(panel.keyboardSelectionMouseAnchor(), QPointF(10, 20)) << "recorded though nothing moved";
    panel.clearKeyboardSelectionMouseAnchor();
    world.pointer = QPointF(30, 40);
    panel.handleKeyPress(Key::upArrow, none);
    EXPECT_EQ(panel.keyboardSelectionMouseAnchor(), QPointF(30, 40));
}

TEST(PanelSelection, ThePointerSelectsAndEachRowSeesOnlyItsOwn)
{
    ThreeRows world;
    auto& panel = world.open();
    EXPECT_EQ(panel.selectedItem(0), QStringLiteral("a0"));
    EXPECT_EQ(panel.selectedItem(2), std::nullopt);
    panel.selectItem(QStringLiteral("c3"), 2);
    EXPECT_EQ(selectionOf(panel), std::make_pair(2, 3));
    EXPECT_EQ(panel.selectedItem(0), std::nullopt);
    EXPECT_EQ(panel.selectedItem(2), QStringLiteral("c3"));
    // An unknown id, no id and a row that does not exist are each ignored, and the selection stays
    // at {2, 3}.
    panel.selectItem(QStringLiteral("gone"), 0);
    panel.selectItem(std::nullopt, 0);
    panel.selectItem(QStringLiteral("a0"), 7);
    EXPECT_EQ(selectionOf(panel), std::make_pair(2, 3));
}

TEST(PanelSelection, ClampRepairsAfterTheSelectedRowWentAndWithNoRowsLeft)
{
    ThreeRows world;
    auto& panel = world.open();
    panel.moveRowSelection(2);
    panel.moveItemSelection(3);
    ASSERT_EQ(selectionOf(panel), std::make_pair(2, 3));
    // The empty row 1 becomes the last one, so {2, 3} is cut to row 1 and item 0.
    panel.removeRow(2);
    EXPECT_EQ(selectionOf(panel), std::make_pair(1, 0)) << "the new last row, item cut to its length";
    // Rows move up after each removal: the first call takes the row of three, the second the empty
    // row that became row 0. With no rows left the selection rests at {0, 0}.
    panel.removeRow(0);
    panel.removeRow(0);
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0));
    EXPECT_TRUE(panel.providers().empty());
}
