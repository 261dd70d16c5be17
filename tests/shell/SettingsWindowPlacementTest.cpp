#include "shell/SettingsWindowPlacement.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace lumenfly;

namespace {

// The main display with a top bar, and a taller one to its right whose bottom edge sits lower,
// so that part of the space beside the main display is on neither.
const Screen mainDisplay {QStringLiteral("DP-1"), QStringLiteral("Main"), RectF(0, 0, 1440, 900),
    RectF(0, 0, 1440, 875), 2};
const Screen sideDisplay {QStringLiteral("HDMI-1"), QStringLiteral("Side"), RectF(1440, -300, 1920, 1200),
    RectF(1440, -300, 1920, 1160), 1};
const std::vector<Screen> displays {mainDisplay, sideDisplay};
const RectF window(100, 200, 600, 480);

TEST(SettingsWindowPlacementTest, CentresOnTheVisibleFrameOfThePointersDisplay)
{
    struct Case {
        const char* name;
        std::optional<Screen> current;
        PointF pointer;
        std::optional<PointF> expected;
    };
    const std::vector<Case> cases {
        {"pointer on the second display", mainDisplay, {2000, 100}, PointF {2100, 40}},
        {"already on the pointer's display", sideDisplay, {2000, 100}, std::nullopt},
        {"back to the main display", sideDisplay, {700, 450}, PointF {420, 197.5}},
        {"window on no display yet", std::nullopt, {700, 450}, PointF {420, 197.5}},
        {"min edges belong to the display", mainDisplay, {1440, -300}, PointF {2100, 40}},
        {"max edges do not", sideDisplay, {1440, 900}, std::nullopt},
        {"between displays of different heights", mainDisplay, {1000, -100}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto origin = SettingsWindowPlacement::placeOnPointerScreen(window, c.current, displays, c.pointer);
        ASSERT_EQ(origin.has_value(), c.expected.has_value());
        if (origin) {
            EXPECT_DOUBLE_EQ(origin->x, c.expected->x);
            EXPECT_DOUBLE_EQ(origin->y, c.expected->y);
        }
    }
}

TEST(SettingsWindowPlacementTest, TheFirstDisplayHoldingThePointerWins)
{
    // Mirrored displays share a frame; their visible frames differ.
    Screen mirror = sideDisplay;
    mirror.identifier = QStringLiteral("HDMI-2");
    mirror.visibleFrame = RectF(1440, -300, 1920, 1200);
    const std::vector<Screen> mirrored {sideDisplay, mirror};
    const auto origin = SettingsWindowPlacement::placeOnPointerScreen(window, mainDisplay, mirrored, {2000, 100});
    ASSERT_TRUE(origin);
    EXPECT_DOUBLE_EQ(origin->y, 40);
    EXPECT_FALSE(SettingsWindowPlacement::placeOnPointerScreen(window, sideDisplay, mirrored, {2000, 100}));
}

// A window hanging off the visible frame (below its bottom, as a window manager put it on a
// 768-pixel screen, or past a side) comes back whole, by the least move; one too tall keeps its
// title bar in reach; one inside stays.
TEST(SettingsWindowPlacementTest, KeepsTheWholeWindowInsideTheVisibleFrame)
{
    const RectF visible = mainDisplay.visibleFrame; // 0, 0, 1440 x 875, y up
    struct Case {
        const char* name;
        RectF frame;
        std::optional<PointF> expected;
    };
    const std::vector<Case> cases {
        {"inside", RectF(100, 200, 600, 480), std::nullopt},
        {"touching every edge it can", RectF(0, 0, 600, 480), std::nullopt},
        {"bottom 15 below the screen", RectF(100, -15, 600, 480), PointF {100, 0}},
        {"under the top bar", RectF(100, 500, 600, 480), PointF {100, 395}},
        {"past the left", RectF(-50, 200, 600, 480), PointF {0, 200}},
        {"past the right", RectF(1000, 200, 600, 480), PointF {840, 200}},
        {"taller than the screen: its top at the top", RectF(100, -200, 600, 1000), PointF {100, -125}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto origin = SettingsWindowPlacement::keepInside(c.frame, visible);
        ASSERT_EQ(origin.has_value(), c.expected.has_value());
        if (origin) {
            EXPECT_DOUBLE_EQ(origin->x, c.expected->x);
            EXPECT_DOUBLE_EQ(origin->y, c.expected->y);
        }
    }
}

} // namespace
