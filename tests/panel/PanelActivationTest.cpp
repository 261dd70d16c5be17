/*
 * Drives the panel's controller through deletion, the settings window and item activation, and
 * compares what happened with the entries the world logged, in order. Rows are filled before
 * open(), since the panel starts its selection from them. Some work is queued on world.executor,
 * so a log is complete only after runUntilIdle().
 */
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
    // Two items are left, so both presses must remove one for the row to end empty: the first with
    // Ctrl held, the second without.
    panel.handleKeyPress(Key::leftArrow, none);
    panel.handleKeyPress(Key::deleteKey, ctrl);
    panel.handleKeyPress(Key::deleteKey, none);
    EXPECT_TRUE(world.provider(0).items().empty());
    EXPECT_EQ(selectionOf(panel), std::make_pair(0, 0)) << "the only item went: nothing selected";
    // The index pair still reads (0, 0) for an empty row, so only selectedItem() tells that
    // nothing is selected.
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
    // Checked before the executor runs: a panel that closed at once would already show here.
    EXPECT_EQ(world.log, QStringList {QStringLiteral("settings")});
    world.executor.runUntilIdle();
    EXPECT_EQ(world.log, (QStringList {QStringLiteral("settings"), QStringLiteral("close")}));
}

// An item whose activation asks the user first (an untrusted plugin) keeps the panel under the
// question, by the key or by the tile; any other item hides it first.
TEST(PanelActivation, AnItemThatAsksFirstKeepsThePanelUnderTheQuestion)
{
    struct Case {
        const char* itemID;
        QStringList log;
    };
    const Case cases[] = {
        {"ask0", {QStringLiteral("activate ask0")}},
        {"a0", {QStringLiteral("close"), QStringLiteral("activate a0")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.itemID);
        for (const bool byKey : {true, false}) {
            // A new world for each pass, so that the log starts empty.
            PanelWorld world({{TabRowType::plugins}});
            world.setItems(0, {item(QString::fromLatin1(c.itemID))});
            auto& panel = world.open();
            if (byKey)
                panel.handleKeyPress(Key::returnKey, none);
            else
                panel.activateItem(world.provider(0).items().front(), world.registry->providers().front());
            world.executor.runUntilIdle();
            EXPECT_EQ(world.log, c.log) << world.log.join(u',').toStdString();
        }
    }
}
