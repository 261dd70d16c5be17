#include "ShellWorld.h"

#include "shell/LumenflyCoordinator.h"
#include "shell/OverlayWindowService.h"

#include <gtest/gtest.h>

namespace lumenfly::test {
namespace {

// The real panel, opened by the coordinator and placed by the window service, with a tab of many
// rows on a short screen whose bottom a task bar takes: the whole window lies in the visible part,
// centred or where it was saved, and the saved place is not rewritten.
TEST(PanelFitsItsScreen, ATabOfManyRowsOpensInsideTheVisibleFrameWhereverItWasSaved)
{
    struct ScreenCase {
        const char* name;
        double width, height;
        int rows;
    };
    // Rows without tiles are short: a dozen take more than a tall screen.
    const ScreenCase screens[] = {{"1920x1080", 1920, 1080, 12}, {"1366x768", 1366, 768, 8}, {"800x600", 800, 600, 30}};
    const std::optional<PointF> savedPlaces[] = {std::nullopt, PointF {0.5, 1.0}, PointF {0.5, 0.05}, PointF {0.98, 0.6}, PointF {0.02, 0.3}};
    const TabRowType kinds[] = {TabRowType::folder, TabRowType::customItems, TabRowType::shelf, TabRowType::launcher};
    for (const ScreenCase& c : screens) {
        SCOPED_TRACE(c.name);
        ShellWorld world;
        Screen screen;
        screen.identifier = QStringLiteral("DP-1");
        screen.localizedName = QStringLiteral("Display");
        screen.frame = RectF(0, 0, c.width, c.height);
        screen.visibleFrame = RectF(0, 40, c.width, c.height - 40);
        world.desktop.setScreens({screen});
        world.desktop.setPointer(PointF(c.width / 2, c.height / 2));
        world.configure = [&](ConfigurationLoadResult::Loaded& loaded) {
            auto rows = loaded.tabs.front()->rows.get();
            for (int index = static_cast<int>(rows.size()); index < c.rows; ++index)
                rows.push_back(std::make_shared<TabRow>(kinds[static_cast<std::size_t>(index) % std::size(kinds)]));
            loaded.tabs.front()->rows.set(rows);
        };
        world.launch();
        world.settle();
        LumenflyCoordinator& coordinator = *world.root->delegate().coordinator();
        for (const auto& saved : savedPlaces) {
            SCOPED_TRACE(saved ? QStringLiteral("saved at %1, %2").arg(saved->x).arg(saved->y).toStdString() : std::string("centred"));
            world.preferences().overlayFractionX.set(saved ? std::optional(saved->x) : std::nullopt);
            world.preferences().overlayFractionY.set(saved ? std::optional(saved->y) : std::nullopt);
            const int saves = world.storage->saves;
            coordinator.toggle();
            world.settle(1);
            ASSERT_NE(coordinator.overlay().window(), nullptr);
            const RectF frame = coordinator.overlay().window()->frame();
            EXPECT_GE(frame.minX(), screen.visibleFrame.minX());
            EXPECT_LE(frame.maxX(), screen.visibleFrame.maxX());
            EXPECT_GE(frame.minY(), screen.visibleFrame.minY()) << "the bottom below the visible frame";
            EXPECT_LE(frame.maxY(), screen.visibleFrame.maxY()) << "the top above the visible frame";
            EXPECT_GT(frame.height(), 0.9 * (screen.visibleFrame.height() - 40)) << "the rows would not have fit";
            if (!saved) {
                EXPECT_NEAR(frame.midY(), screen.visibleFrame.midY(), 1);
            }
            coordinator.hide();
            world.settle(1);
            EXPECT_EQ(world.preferences().overlayFractionX.get(), saved ? std::optional(saved->x) : std::nullopt);
            EXPECT_EQ(world.preferences().overlayFractionY.get(), saved ? std::optional(saved->y) : std::nullopt);
            EXPECT_EQ(world.storage->saves, saves);
        }
    }
}

} // namespace
} // namespace lumenfly::test
