#include "panel/PanelWorld.h"

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;


TEST(PanelActivation, DeleteRemovesWhereTheRowOffersItAndKeepsASelection)
{
    ThreeRows world;
    auto& panel = world.open();
    panel.moveItemSelection(2);
    panel.handleKeyPress(Key::deleteKey, none);
    EXPECT_EQ(world.log, QStringList {QStringLiteral("remove a2")});
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 1)) << "the new last item";
    panel.handleKeyPress(Key::leftArrow, none);
    panel.handleKeyPress(Key::deleteKey, ctrl);
    panel.handleKeyPress(Key::deleteKey, none);
    EXPECT_TRUE(world.provider(0).items().empty());
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0)) << "the only item went: nothing selected";
    EXPECT_EQ(panel.selectedItem(0), std::nullopt);

    PanelWorld folders({{TabRowType::folder}});
    folders.setItems(0, items(QStringLiteral("f"), 2));
    auto& other = folders.open();
    other.handleKeyPress(Key::deleteKey, none);
    EXPECT_TRUE(folders.log.isEmpty()) << "not offered: nothing happens and the panel stays";
    EXPECT_EQ(folders.provider(0).items().size(), 2u);
}

TEST(PanelActivation, SettingsOpenFirstAndThePanelHidesOnTheNextTurn)
{
    PanelWorld world;
    world.open().openSettingsWindow();
    EXPECT_EQ(world.log, QStringList {QStringLiteral("settings")});
    world.executor.runUntilIdle();
    EXPECT_EQ(world.log, (QStringList {QStringLiteral("settings"), QStringLiteral("close")}));
}
