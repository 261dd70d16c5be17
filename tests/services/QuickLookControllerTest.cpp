#include "platform/sim/SimQuickLookPanel.h"
#include "services/QuickLookController.h"

#include <gtest/gtest.h>

using namespace lumenfly;
using Call = SimQuickLookPanel::Call;

namespace {

const std::vector<QUrl> threeFiles = {
    QUrl::fromLocalFile(QStringLiteral("/home/user/a.png")),
    QUrl::fromLocalFile(QStringLiteral("/home/user/b.txt")),
    QUrl::fromLocalFile(QStringLiteral("/home/user/c.pdf")),
};

struct QuickLookControllerTest : testing::Test {
    // The panel open on the three files at the first, with its calls so far forgotten.
    void open()
    {
        controller.toggle(threeFiles, 0);
        ASSERT_TRUE(controller.isVisible());
        panel.clearCalls();
    }

    SimQuickLookPanel panel;
    QuickLookController controller {panel};
};

TEST(QuickLookControllerToggleTest, OpensOnTheChosenItemClampedToTheList)
{
    struct Case {
        int index;
        int shown;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        SimQuickLookPanel panel;
        QuickLookController controller(panel);
        controller.toggle(threeFiles, c.index);
        EXPECT_EQ(panel.calls(), (std::vector {Call::setItems, Call::reloadData, Call::setCurrentIndex, Call::orderFront}));
        EXPECT_EQ(panel.items(), threeFiles);
        EXPECT_EQ(panel.currentIndex(), c.shown);
        EXPECT_TRUE(controller.isVisible());
    }
}

TEST_F(QuickLookControllerTest, ToggleWhileOpenClosesWhateverTheList)
{
    for (const auto& urls : {threeFiles, std::vector<QUrl> {}, std::vector {threeFiles[2]}}) {
        SCOPED_TRACE(urls.size());
        open();
        controller.toggle(urls, 1);
        EXPECT_EQ(panel.calls(), std::vector {Call::orderOut});
        EXPECT_FALSE(controller.isVisible());
        // The list stays until the next toggle or update.
        EXPECT_EQ(panel.items(), threeFiles);
    }
}

TEST_F(QuickLookControllerTest, NothingHappensWhileClosedWithoutFilesOrForAnUpdate)
{
    controller.toggle({}, 0);
    controller.update(threeFiles, 1);
    controller.update({}, 0);
    controller.close();
    EXPECT_TRUE(panel.calls().empty());
    EXPECT_FALSE(panel.exists());
    EXPECT_FALSE(controller.isVisible());

    // Made once and closed since: an update still leaves it alone.
    open();
    controller.close();
    panel.clearCalls();
    controller.update(threeFiles, 2);
    controller.toggle({}, 0);
    EXPECT_TRUE(panel.calls().empty());
    EXPECT_FALSE(controller.isVisible());
}

TEST_F(QuickLookControllerTest, UpdateFollowsTheSelectionWithoutBringingThePanelForward)
{
    open();
    const std::vector two = {threeFiles[1], threeFiles[2]};
    controller.update(two, 5);
    EXPECT_EQ(panel.calls(), (std::vector {Call::setItems, Call::reloadData, Call::setCurrentIndex}));
    EXPECT_EQ(panel.items(), two);
    EXPECT_EQ(panel.currentIndex(), 1);
    EXPECT_TRUE(controller.isVisible());

    panel.clearCalls();
    controller.update({}, 0);
    EXPECT_EQ(panel.calls(), std::vector {Call::orderOut});
    EXPECT_FALSE(controller.isVisible());
}

TEST_F(QuickLookControllerTest, CloseOrdersOutAPanelThatExists)
{
    open();
    controller.close();
    EXPECT_EQ(panel.calls(), std::vector {Call::orderOut});
    EXPECT_FALSE(controller.isVisible());
}

TEST(QuickLookControllerSharedTest, IsOneControllerOverTheInstalledPanel)
{
    // The shared controller lives for the process, and so must its panel.
    static SimQuickLookPanel panel;
    QuickLookController::installSharedPanel(panel);
    QuickLookController& shared = QuickLookController::shared();
    EXPECT_EQ(&shared, &QuickLookController::shared());
    shared.toggle(threeFiles, 1);
    EXPECT_TRUE(panel.isVisible());
    shared.close();
}

} // namespace
