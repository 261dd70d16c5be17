/*
 * Drives SkyOverlay::attach through a manager whose windows are simulated, and checks that the
 * overlay is up only while the view is shown and the switch is on. A test attaches a view, flips
 * the switch or the view's visibility, then reads the outcome from the manager's flags, the list
 * of open windows and the log. All of these live in the fixture, so they start fresh for each
 * test.
 */
#include "Glassmith/GlassmithWorld.h"

#include "Glassmith/overlay/OverlayManager.h"
#include "Glassmith/overlay/ScreenLockObserver.h"
#include "Glassmith/overlay/SkyLightSpaceOperator.h"
#include "platform/sim/SimTopmostWindows.h"
#include "ui/SkyOverlay.h"
#include "ui/WidgetOverlayContent.h"

#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

using namespace lumenfly;
using glassmith::OverlayAnchor;
using glassmith::OverlayVisibility;

namespace {

// A client's window whose view pins a label as the overlay while the switch is on.
class SkyOverlayTest : public testing::Test {
protected:
    void attach(QWidget& view)
    {
        // The factory overwrites built on each call, so after a reopening it names the newest
        // label, and it reads null once that label is destroyed.
        SkyOverlay::attach(view, manager, isOn, OverlayAnchor::center(), OverlayVisibility::always, std::nullopt, [this] {
            auto label = std::make_unique<QLabel>(QStringLiteral("Pinned"));
            built = label.get();
            return label;
        });
    }

    // The widget the overlay window hosts now, if one is open.
    QWidget* hostedWidget() const
    {
        // Two open windows give null as well as none, so a leftover window shows up as a missing
        // host.
        const auto open = windows.openWindows();
        if (open.size() != 1)
            return nullptr;
        const auto* content = dynamic_cast<const WidgetOverlayContent*>(open.front().content.get());
        return content ? content->widget() : nullptr;
    }

    std::size_t disabledLines() const { return world.linesWith(QStringLiteral("Overlay: disabled")).size(); }

    glassmith::test::GlassmithWorld world;
    SimTopmostWindows windows;
    glassmith::ScreenLockObserver lockObserver {world.context};
    glassmith::SkyLightSpaceOperator spaceOperator {world.context};
    // Declared after the members its constructor takes, so they exist before it and are destroyed
    // after it.
    glassmith::OverlayManager manager {world.context, windows, lockObserver, spaceOperator};
    Observable<bool> isOn {false};
    QPointer<QWidget> built;
};

TEST_F(SkyOverlayTest, FollowsTheSwitchWhileTheViewIsShown)
{
    QWidget window;
    auto* view = new QWidget(&window);
    attach(*view);

    window.show();
    EXPECT_FALSE(manager.isEnabled.get());

    isOn = true;
    EXPECT_TRUE(manager.isShowing.get());
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(hostedWidget(), built.data());

    isOn = false;
    EXPECT_FALSE(manager.isEnabled.get());
    EXPECT_TRUE(windows.openWindows().empty());
    EXPECT_EQ(disabledLines(), 1u);
}

TEST_F(SkyOverlayTest, HidingTheViewDisablesAndShowingItEnablesAgain)
{
    QWidget window;
    auto* view = new QWidget(&window);
    window.show();
    isOn = true;
    // The view is already visible and the switch already on, so attaching alone has to open the
    // overlay.
    attach(*view);
    EXPECT_TRUE(manager.isShowing.get());

    view->hide();
    EXPECT_FALSE(manager.isEnabled.get());
    EXPECT_EQ(disabledLines(), 1u);

    // Off screen the view has no say.
    isOn = false;
    isOn = true;
    EXPECT_FALSE(manager.isEnabled.get());

    view->show();
    EXPECT_TRUE(manager.isShowing.get());
    // One window from attaching and one from showing the view again; flipping the switch while
    // hidden made none.
    EXPECT_EQ(windows.created().size(), 2u);
    EXPECT_EQ(hostedWidget(), built.data());
}

TEST_F(SkyOverlayTest, DestroyingAShownViewDisables)
{
    QWidget window;
    auto* view = new QWidget(&window);
    window.show();
    isOn = true;
    attach(*view);
    ASSERT_TRUE(manager.isShowing.get());

    delete view;
    EXPECT_FALSE(manager.isEnabled.get());
    EXPECT_EQ(disabledLines(), 1u);
}

} // namespace
