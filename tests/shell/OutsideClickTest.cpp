/*
 * Checks which mouse input outside the open panel closes it, with the shell running on a simulated
 * desktop. Input comes in two ways: clicks sent through the desktop with a target application, and
 * mouse events handed straight to the coordinator. After each input the world settles, and the
 * overlay's window tells whether the panel is still open.
 */
#include "ShellWorld.h"

#include "platform/EventMonitors.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OverlayWindowService.h"

#include <gtest/gtest.h>

namespace lumenfly::test {
namespace {

using Target = SimEventMonitors::Target;
using T = InputEventType;

class OutsideClickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.launch();
        world.settle();
    }

    // Usable only after SetUp() has launched the world.
    LumenflyCoordinator& coordinator() { return *world.root->delegate().coordinator(); }
    bool isOpen() { return coordinator().overlay().window() != nullptr; }

    ShellWorld world;
};

// Only what went to another application counts as a click outside the panel: not a choice in the
// panel's own menu where the menu hangs beyond the panel, and not a drag whose events are handled
// only once the pointer has reached its end.
TEST_F(OutsideClickTest, OnlyAClickInAnotherApplicationClosesThePanel)
{
    coordinator().toggle();
    world.settle(0.2);
    ASSERT_TRUE(isOpen());
    const RectF panel = coordinator().overlay().window()->frame();
    // Y grows upwards, so subtracting 40 from the lower edge lands below the panel. The second
    // point lies 30 to the side and 20 further down.
    const PointF belowPanel {panel.midX(), panel.minY() - 40};
    const PointF farther {belowPanel.x + 30, belowPanel.y - 20};

    struct Case {
        const char* name;
        std::function<void()> input;
        bool closes;
    };
    const Case cases[] = {
        {"a choice in the panel's menu below the panel", [&] { world.desktop.click(belowPanel, Target::thisApplication); }, false},
        {"a drag in another application, handled once it is over",
            [&] {
                world.desktop.setPointer(farther);
                coordinator().handleOutsideMouseDown({T::leftMouseDown, belowPanel, 0});
                coordinator().handleOutsideMouseDragged({T::leftMouseDragged, farther, 0});
                coordinator().handleOutsideMouseUp({T::leftMouseUp, farther, 0});
            },
            false},
        {"a press and a release apart, with no drag reported between them",
            [&] {
                // No drag event marks this as a drag, so the positions have to: the press and the
                // release lie 30 apart across and 20 down.
                world.desktop.setPointer(farther);
                coordinator().handleOutsideMouseDown({T::leftMouseDown, belowPanel, 0});
                coordinator().handleOutsideMouseUp({T::leftMouseUp, farther, 0});
            },
            false},
        {"a click in another application", [&] { world.desktop.click(belowPanel, Target::otherApplication); }, true},
    };
    for (const auto& [name, input, closes] : cases) {
        SCOPED_TRACE(name);
        // The cases share one panel, so it is opened again if the case before closed it.
        if (!isOpen()) {
            coordinator().toggle();
            world.settle(0.2);
        }
        ASSERT_TRUE(isOpen());
        input();
        // Time passes before the check even where the panel should stay, so that one closing late
        // is not taken for one that stayed open.
        world.settle(0.2);
        EXPECT_EQ(isOpen(), !closes);
    }
}

} // namespace
} // namespace lumenfly::test
