#include "shell/QtBackdropWindow.h"
#include "shell/QtPanelWindow.h"

#include "platform/sim/SimScreens.h"
#include "support/Printers.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace lumenfly;

namespace {

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The offscreen platform's one screen, in the application's coordinates, and a second to its right.
class OverlayWindowServiceQtWindowsTest : public testing::Test {
protected:
    OverlayWindowServiceQtWindowsTest()
    {
        const QRect primary = QGuiApplication::primaryScreen()->geometry();
        mainHeight = primary.height();
        const RectF main(0, 0, primary.width(), primary.height());
        const RectF right(primary.width(), 0, 1000, 1000);
        screens.setScreens({{.identifier = "main", .localizedName = "Main", .frame = main, .visibleFrame = main},
            {.identifier = "right", .localizedName = "Right", .frame = right, .visibleFrame = right}});
    }

    SimScreens screens;
    int mainHeight = 0;
};

TEST_F(OverlayWindowServiceQtWindowsTest, PanelWindowSpeaksApplicationCoordinatesAndReportsMoves)
{
    auto owner = std::make_shared<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    QWidget& widget = *owner;
    widget.setGeometry(100, 50, 300, 200);
    auto window = std::make_unique<QtPanelWindow>(widget, owner, screens);
    const std::weak_ptr<QWidget> ownerAlive = owner;
    owner.reset();

    EXPECT_EQ(window->frame(), RectF(100, mainHeight - 250, 300, 200));
    ASSERT_TRUE(window->screen());
    EXPECT_EQ(window->screen()->identifier, "main");

    int moves = 0;
    int resizes = 0;
    window->onMove = [&] { ++moves; };
    window->onResize = [&] { ++resizes; };
    window->orderFront();
    settle();
    EXPECT_TRUE(window->isVisible());
    moves = 0;
    resizes = 0;

    window->setFrameOrigin({40, 60});
    settle();
    EXPECT_EQ(widget.pos(), QPoint(40, mainHeight - 60 - 200));
    EXPECT_EQ(window->frame(), RectF(40, 60, 300, 200));
    EXPECT_GE(moves, 1);

    widget.resize(300, 260);
    settle();
    EXPECT_GE(resizes, 1);

    window->orderOut();
    EXPECT_FALSE(window->isVisible());
    // The window keeps what owns the widget until it goes.
    EXPECT_FALSE(ownerAlive.expired());
    window.reset();
    EXPECT_TRUE(ownerAlive.expired());
}

TEST_F(OverlayWindowServiceQtWindowsTest, BackdropCoversItsFrameAndTakesLeftAndRightPresses)
{
    QtBackdropWindow backdrop;
    const RectF frame(0, 0, 400, 300);
    backdrop.setFrame(frame);
    EXPECT_EQ(backdrop.frame(), frame);
    backdrop.setDimAlpha(0.4);
    EXPECT_DOUBLE_EQ(backdrop.dimAlpha(), 0.4);

    auto owner = std::make_shared<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    QtPanelWindow panel(*owner, owner, screens);
    backdrop.orderBelow(panel, Seconds(0));
    EXPECT_TRUE(backdrop.isVisible());

    int clicks = 0;
    backdrop.onClick = [&] { ++clicks; };
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(&backdrop, &press);
    }
    EXPECT_EQ(clicks, 2);

    backdrop.orderOut();
    EXPECT_FALSE(backdrop.isVisible());
}

} // namespace
