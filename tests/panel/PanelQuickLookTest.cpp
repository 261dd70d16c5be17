/*
 * Opens Quick Look with space and moves the selection under it, checking that its file list and
 * current index follow. The list comes from the selected row and leaves out tiles without a file,
 * so its indexes differ from the tile indexes.
 */
#include "panel/PanelWorld.h"

#include <gtest/gtest.h>

using namespace lumenfly;
using namespace lumenfly::test;


TEST(PanelQuickLook, OpensOnTheRowsFilesAndFollowsTheSelection)
{
    const auto file = [](const char* name) { return QUrl::fromLocalFile(QStringLiteral("/tmp/") + QLatin1String(name)); };
    PanelWorld world({{TabRowType::folder, TabRowType::recentItems}});
    world.setItems(0, {item(QStringLiteral("x"), file("x")), item(QStringLiteral("app")), item(QStringLiteral("y"), file("y")),
                          item(QStringLiteral("x-again"), file("x")), item(QStringLiteral("z"), file("z"))});
    world.setItems(1, {item(QStringLiteral("p"), file("p")), item(QStringLiteral("q"), file("q"))});
    auto& panel = world.open();
    const auto& quickLook = world.quickLookPanel;

    panel.moveItemSelection(1);
    panel.handleKeyPress(Key::space, none);
    EXPECT_EQ(panel.togglePreviewSignal(), 1) << "the row's own preview toggles";
    EXPECT_FALSE(quickLook.exists()) << "a tile without a file opens no Quick Look";

    panel.moveItemSelection(2);
    panel.handleKeyPress(Key::space, none);
    ASSERT_TRUE(quickLook.isVisible());
    // The tiles are x, app, y, x-again and z; app has no file and drops out. The selection is on
    // tile 3, x-again, whose file is found by its URL, so index 0 wins over the later 2.
    EXPECT_EQ(quickLook.items(), (std::vector {file("x"), file("y"), file("x"), file("z")}));
    EXPECT_EQ(quickLook.currentIndex(), 0) << "a file listed twice opens at its first place";

    panel.moveItemSelection(1);
    // Tile 4 is z, which is entry 3 of the list because app was left out.
    EXPECT_EQ(quickLook.currentIndex(), 3) << "follows onto the next file";
    panel.moveRowSelection(1);
    EXPECT_EQ(quickLook.items(), (std::vector {file("p"), file("q")})) << "another row shows its own files";
    // Row 1 has two items, so column 4 is cut to 1. Moving back up keeps that 1 and lands on app.
    EXPECT_EQ(quickLook.currentIndex(), 1);
    panel.moveRowSelection(-1);
    ASSERT_EQ(panel.selectedItem(0), QStringLiteral("app"));
    EXPECT_FALSE(quickLook.isVisible()) << "closes on a tile without a file";

    panel.moveItemSelection(1);
    panel.handleKeyPress(Key::space, none);
    panel.handleKeyPress(Key::space, none);
    EXPECT_FALSE(quickLook.isVisible()) << "space again closes it";
}
