/*
 * Checks when a window may be dragged by its background while the pointer is over areas that carry
 * a WindowDragBlocker. Synthetic enter, leave and release events go straight to the widgets, and
 * the blockers read the pointer's place from a shared variable. The outcome is asked per window:
 * it is movable again once no area in it blocks, be it through a leave, a left release outside, a
 * reset, or the area moving away or being deleted.
 */
#include "ui/WindowDragBlocker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

#include <memory>

using namespace lumenfly;

namespace {

void enter(QWidget* area)
{
    const QPointF inside(area->width() / 2.0, area->height() / 2.0);
    QEnterEvent event(inside, inside, area->mapToGlobal(inside));
    // Delivery is synchronous, so the caller can check the window as soon as this returns.
    QApplication::sendEvent(area, &event);
}

void leave(QWidget* area)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(area, &event);
}

// Where the blockers find the pointer: moving the real cursor would bring enter and leave events
// of its own, and during a drag none arrive.
QPoint pointer;

// The button comes up with the pointer at `globalPosition`, wherever the press began.
void release(QWidget* receiver, QPoint globalPosition, Qt::MouseButton button = Qt::LeftButton)
{
    // Set before the event goes out, so a blocker asking for the pointer while handling it gets
    // the release point. It stays there until the next release; enter() and leave() do not move
    // it.
    pointer = globalPosition;
    const QPointF local = receiver->mapFromGlobal(QPointF(globalPosition));
    // The button is named as the cause, while the set of buttons still held is empty.
    QMouseEvent event(QEvent::MouseButtonRelease, local, local, QPointF(globalPosition), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
    // Work queued in response to the release runs here, before the caller checks.
    QCoreApplication::processEvents();
}

// A panel with two blocked areas side by side, and a second window with one of its own.
struct Windows {
    // Members are initialised in this order, so the panel must come before the areas that take it
    // as parent. It then owns them, which is why they are raw pointers.
    std::unique_ptr<QWidget> panel = std::make_unique<QWidget>();
    QWidget* tabs = new QWidget(panel.get());
    QWidget* header = new QWidget(panel.get());
    std::unique_ptr<QWidget> other = std::make_unique<QWidget>();
    QWidget* otherArea = new QWidget(other.get());

    Windows()
    {
        panel->setGeometry(100, 100, 400, 300);
        // Covers x 10 to 109, and the header starts at 110, so the two touch with no gap between
        // them.
        tabs->setGeometry(10, 10, 100, 30);
        header->setGeometry(110, 10, 100, 30);
        other->setGeometry(550, 100, 200, 200);
        otherArea->setGeometry(10, 10, 100, 30);
        for (QWidget* area : {tabs, header, otherArea})
            new WindowDragBlocker(area, [] { return pointer; });
        panel->show();
        other->show();
    }

    // Relies on the blocker being a child of its area, and gives null if there is none.
    static WindowDragBlocker* blockerOf(QWidget* area) { return area->findChild<WindowDragBlocker*>(); }
    bool isPanelMovable() const { return WindowDragBlocker::isMovableByBackground(panel.get()); }
    bool isOtherMovable() const { return WindowDragBlocker::isMovableByBackground(other.get()); }
};

} // namespace

TEST(WindowDragBlocker, StaysBlockedMovingBetweenAreasWhateverTheEventOrder)
{
    struct Step {
        bool isEnter;
        const char* area;
        bool isMovableAfter;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // In the second case the late leave of the tabs must not free the panel, because the header
    // was entered meanwhile; one flag per window would fail there. In the third, two enters are
    // undone by one leave, so enters are not counted.
    const Case cases[] = {
        {"leave before enter", {{true, "tabs", false}, {false, "tabs", true}, {true, "header", false}, {false, "header", true}}},
        {"enter before leave", {{true, "tabs", false}, {true, "header", false}, {false, "tabs", false}, {false, "header", true}}},
        {"repeated events", {{true, "tabs", false}, {true, "tabs", false}, {false, "tabs", true}, {false, "tabs", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Windows windows;
        EXPECT_TRUE(windows.isPanelMovable());
        for (const Step& step : c.steps) {
            QWidget* area = QLatin1String(step.area) == "tabs" ? windows.tabs : windows.header;
            step.isEnter ? enter(area) : leave(area);
            EXPECT_EQ(windows.isPanelMovable(), step.isMovableAfter);
        }
    }
}

TEST(WindowDragBlocker, AReleaseOutsideTheAreaEndsBlocking)
{
    struct Case {
        const char* name;
        Qt::MouseButton button;
        bool isReleasedInside;
        bool isMovableAfter;
    };
    const Case cases[] = {
        {"dragged out and released", Qt::LeftButton, false, true},
        {"released inside", Qt::LeftButton, true, false},
        {"other button released outside", Qt::RightButton, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Windows windows;
        enter(windows.header);
        const QPoint inside = windows.header->mapToGlobal(QPoint(50, 15));
        // The header covers x 110 to 209 and y 10 to 39 of the panel, so this point is well
        // outside it.
        const QPoint outside = windows.panel->mapToGlobal(QPoint(300, 200));
        // Sent to the panel even for the inside case, so the outcome depends on the pointer's
        // position and the button, not on which widget receives the event.
        release(windows.panel.get(), c.isReleasedInside ? inside : outside, c.button);
        EXPECT_EQ(windows.isPanelMovable(), c.isMovableAfter);
        EXPECT_EQ(Windows::blockerOf(windows.header)->isBlocking(), !c.isMovableAfter);
    }

    // Released inside, it stays blocked until the pointer leaves.
    Windows windows;
    enter(windows.header);
    release(windows.header, windows.header->mapToGlobal(QPoint(5, 5)));
    EXPECT_FALSE(windows.isPanelMovable());
    leave(windows.header);
    EXPECT_TRUE(windows.isPanelMovable());
}

TEST(WindowDragBlocker, ResettingTheWindowMakesItMovableAgain)
{
    Windows windows;
    enter(windows.tabs);
    // Blocks the second window too, to show that the reset below reaches only the panel.
    enter(windows.otherArea);
    ASSERT_FALSE(windows.isPanelMovable());

    windows.panel->hide();
    WindowDragBlocker::resetWindow(windows.panel.get());
    EXPECT_TRUE(windows.isPanelMovable());
    EXPECT_FALSE(Windows::blockerOf(windows.tabs)->isBlocking());
    EXPECT_FALSE(windows.isOtherMovable()) << "another window keeps its blockers";

    windows.panel->show();
    // A reset with nothing blocking must leave the window movable.
    WindowDragBlocker::resetWindow(windows.panel.get());
    EXPECT_TRUE(windows.isPanelMovable());
    // The release still watched for by the forgotten blocker changes nothing.
    release(windows.panel.get(), windows.panel->mapToGlobal(QPoint(300, 200)));
    EXPECT_TRUE(windows.isPanelMovable());
}

TEST(WindowDragBlocker, BlockersOfAnotherWindowLeaveThisOneAlone)
{
    Windows windows;
    enter(windows.otherArea);
    EXPECT_TRUE(windows.isPanelMovable());
    EXPECT_FALSE(windows.isOtherMovable());
    enter(windows.tabs);
    leave(windows.otherArea);
    EXPECT_FALSE(windows.isPanelMovable());
    EXPECT_TRUE(windows.isOtherMovable());
}

TEST(WindowDragBlocker, AnAreaThatLeavesItsWindowStopsBlockingIt)
{
    Windows windows;
    enter(windows.tabs);
    // The area moves while it is blocking, and neither the window it left nor the one it joined
    // may stay blocked.
    windows.tabs->setParent(windows.other.get());
    EXPECT_TRUE(windows.isPanelMovable());
    EXPECT_TRUE(windows.isOtherMovable());

    enter(windows.header);
    ASSERT_FALSE(windows.isPanelMovable());
    // The blocker goes with its area and the test sends no leave, so the deletion itself has to
    // free the panel.
    delete windows.header;
    QCoreApplication::processEvents();
    EXPECT_TRUE(windows.isPanelMovable());
}
