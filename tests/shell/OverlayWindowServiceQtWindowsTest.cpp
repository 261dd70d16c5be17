/*
 * Runs the Qt panel window and backdrop on live widgets, checking geometry, visibility, ownership
 * and mouse presses. The panel tests give an outer widget and a shared panel to a QtPanelWindow,
 * call fitToContent before orderFront, and settle the event queue before reading what Qt did. Two
 * coordinate systems meet here: the application's y grows upward from the main screen's bottom,
 * Qt's grows downward from its top. Where one outer widget serves successive panels, the order in
 * which owners are released is part of what is tested.
 */
#include "panel/OverlayPanelWindow.h"
#include "shell/QtBackdropWindow.h"
#include "shell/QtPanelWindow.h"

#include "platform/sim/SimScreens.h"
#include "support/Printers.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace lumenfly;

namespace {

// Qt posts some work, such as layout and resize requests, instead of doing it at once. Sending the
// posted events and then turning the loop lets that work finish before an expectation reads its
// result.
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
        // The size comes from the running platform, so expectations use mainHeight rather than a
        // fixed number. The second screen shares the main one's bottom edge at y 0.
        const QRect primary = QGuiApplication::primaryScreen()->geometry();
        mainHeight = primary.height();
        const RectF main(0, 0, primary.width(), primary.height());
        const RectF right(primary.width(), 0, 1000, 1000);
        screens.setScreens({{.identifier = "main", .localizedName = "Main", .frame = main, .visibleFrame = main},
            {.identifier = "right", .localizedName = "Right", .frame = right, .visibleFrame = right}});
    }

    static std::shared_ptr<QWidget> panelWindow() { return std::make_shared<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint); }

    SimScreens screens;
    int mainHeight = 0;
};

TEST_F(OverlayWindowServiceQtWindowsTest, PanelWindowSpeaksApplicationCoordinatesAndReportsMoves)
{
    const auto widget = panelWindow();
    widget->move(100, 50);
    auto owner = std::make_shared<QWidget>();
    owner->setFixedSize(300, 200);
    auto window = std::make_unique<QtPanelWindow>(widget, *owner, owner, screens);
    window->fitToContent();
    const std::weak_ptr<QWidget> ownerAlive = owner;
    // From here the window holds the last strong reference to the panel, which is what the expired
    // checks at the end rely on.
    owner.reset();

    // Qt's top of 50 plus the panel's height of 200 puts the bottom edge 250 below the screen's
    // top, hence mainHeight - 250.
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
    // Showing the window may itself report moves and resizes, so the counts start again before the
    // deliberate ones.
    moves = 0;
    resizes = 0;

    window->setFrameOrigin({40, 60});
    settle();
    EXPECT_EQ(widget->pos(), QPoint(40, mainHeight - 60 - 200));
    EXPECT_EQ(window->frame(), RectF(40, 60, 300, 200));
    EXPECT_GE(moves, 1);

    // The top edge stands at 60 + 200 = 260. Growing to 260 high with that edge fixed brings the
    // origin down to y 0.
    ownerAlive.lock()->setFixedSize(300, 260);
    settle();
    EXPECT_GE(resizes, 1);
    EXPECT_EQ(window->frame(), RectF(40, 0, 300, 260)) << "the window follows its panel's size, keeping its top edge";

    window->orderOut();
    EXPECT_FALSE(window->isVisible());
    // The window keeps what owns the widget until it goes.
    EXPECT_FALSE(ownerAlive.expired());
    window.reset();
    EXPECT_TRUE(ownerAlive.expired());
}

TEST_F(OverlayWindowServiceQtWindowsTest, EveryOpeningShowsItsPanelInTheOneKeptNativeWindow)
{
    const auto kept = panelWindow();
    auto firstPanel = std::make_shared<QWidget>();
    firstPanel->setFixedSize(300, 200);
    auto first = std::make_unique<QtPanelWindow>(kept, *firstPanel, firstPanel, screens);
    first->fitToContent();
    first->orderFront();
    settle();
    ASSERT_TRUE(first->isVisible());
    // The native handle and its id are remembered to prove later that the second opening reused
    // this window instead of creating another.
    const QWindow* native = kept->windowHandle();
    ASSERT_NE(native, nullptr);
    const WId id = kept->winId();
    // An alert the panel opened over its window, as the panel's alerts are.
    const QPointer<QWidget> alert = new QWidget(kept.get(), Qt::Dialog);
    alert->show();
    first->orderOut();
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(kept->isVisible());

    // The next opening comes before the last one's panel has gone, and is of another size.
    auto secondPanel = std::make_shared<QWidget>();
    secondPanel->setFixedSize(500, 120);
    auto second = std::make_unique<QtPanelWindow>(kept, *secondPanel, secondPanel, screens);
    second->fitToContent();
    EXPECT_EQ(second->frame().size, SizeF(500, 120)) << "sized by the new panel alone";
    second->orderFront();
    settle();
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(first->isVisible()) << "the last panel is out of the window";
    EXPECT_TRUE(firstPanel->isHidden());
    EXPECT_EQ(secondPanel->parentWidget(), kept.get());
    EXPECT_EQ(kept->windowHandle(), native);
    EXPECT_EQ(kept->winId(), id);

    const std::weak_ptr<QWidget> firstAlive = firstPanel;
    // The test's own reference goes first, so that destroying the QtPanelWindow releases the last
    // one and the panel dies with it.
    firstPanel.reset();
    first.reset();
    EXPECT_TRUE(firstAlive.expired());
    EXPECT_TRUE(alert.isNull()) << "the last panel's alert outlived it";
    EXPECT_TRUE(kept->isVisible()) << "the last panel going leaves the shown one on screen";
    EXPECT_EQ(kept->size(), QSize(500, 120));

    // A panel that goes while shown takes the window off screen with it, as its own window would.
    secondPanel.reset();
    // Here the shown panel is the one released, so unlike the first panel's end this must hide the
    // kept window and leave no child widgets in it.
    second.reset();
    EXPECT_FALSE(kept->isVisible());
    EXPECT_TRUE(kept->findChildren<QWidget*>().isEmpty());
}

// Through a search the panel keeps its size and shapes off what the hits leave below: inside the
// kept window, that shape is the kept window's, or the desktop behind would not show there.
TEST_F(OverlayWindowServiceQtWindowsTest, APanelsShapeIsTheKeptWindows)
{
    const auto kept = panelWindow();
    auto panel = std::make_shared<OverlayPanelWindow>(false);
    panel->setFixedSize(400, 300);
    auto shown = std::make_unique<QtPanelWindow>(kept, *panel, panel, screens);
    shown->fitToContent();
    shown->orderFront();
    settle();
    const QRegion hits(0, 0, 400, 120);
    panel->setShape(hits);
    // The mask is read from the outer widget, though the shape was set on the panel inside it. An
    // empty shape must clear that mask again.
    EXPECT_EQ(kept->mask(), hits);
    panel->setShape({});
    EXPECT_TRUE(kept->mask().isEmpty());
}

TEST_F(OverlayWindowServiceQtWindowsTest, BackdropCoversItsFrameAndTakesLeftAndRightPresses)
{
    QtBackdropWindow backdrop;
    const RectF frame(0, 0, 400, 300);
    backdrop.setFrame(frame);
    EXPECT_EQ(backdrop.frame(), frame);
    backdrop.setDimAlpha(0.4);
    EXPECT_DOUBLE_EQ(backdrop.dimAlpha(), 0.4);

    auto owner = std::make_shared<QWidget>();
    QtPanelWindow panel(panelWindow(), *owner, owner, screens);
    backdrop.orderBelow(panel, Seconds(0));
    EXPECT_TRUE(backdrop.isVisible());

    int clicks = 0;
    backdrop.onClick = [&] { ++clicks; };
    // Each press is sent straight to the backdrop, without going through the platform. Left and
    // right count, the middle button does not, so three presses give two clicks.
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(&backdrop, &press);
    }
    EXPECT_EQ(clicks, 2);

    backdrop.orderOut();
    EXPECT_FALSE(backdrop.isVisible());
}

} // namespace
