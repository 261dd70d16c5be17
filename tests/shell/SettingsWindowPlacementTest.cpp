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

} // namespace
