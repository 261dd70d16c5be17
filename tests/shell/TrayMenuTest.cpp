#include "ShellWorld.h"

#include "model/Menu.h"
#include "shell/ApplicationScene.h"
#include "shell/CompositionRoot.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace lumenfly;
using namespace lumenfly::test;

// The tray's web entries hand their page to the desktop's browser; where none shows it, the user
// is told where the page is instead of nothing happening.
TEST(TrayMenuTest, AWebEntryNoBrowserShowsSaysWhereItsPageIs)
{
    for (const bool hasBrowser : {true, false}) {
        SCOPED_TRACE(hasBrowser ? "a browser" : "no browser");
        ShellWorld world;
        world.launch();
        world.settle();
        world.desktop.workspace().setOpenResult(hasBrowser);
        const Menu menu = world.root->scene().menu();
        const auto documentation = std::ranges::find(menu.items, QStringLiteral("menubar.documentation"), &MenuItem::identifier);
        ASSERT_NE(documentation, menu.items.end());
        world.log.clear();
        documentation->handler();
        world.settle();
        ASSERT_EQ(world.desktop.workspace().openedURLs().size(), 1u);
        const QString page = world.desktop.workspace().openedURLs().front().toString();
        EXPECT_EQ(world.log, hasBrowser ? QStringList() : QStringList {QStringLiteral("no browser showed ") + page});
    }
}
