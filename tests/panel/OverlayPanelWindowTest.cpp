/*
 * Places a panel behind another active window and checks when it asks to be activated, which
 * events still reach the widget inside it and when its mask changes. Input events are sent to the
 * native window instead of the widget, so they take the route on which the panel can step in. A
 * callback counts the activations, and a recording child keeps the events in order of arrival. The
 * tests count on setup leaving the other window in front and the counter at zero.
 */
#include "panel/OverlayPanelWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace lumenfly;

namespace {

// Records what reaches it, and accepts it, as a control would.
class Recorder final : public QWidget {
public:
    using QWidget::QWidget;
    std::vector<QEvent::Type> received;

protected:
    bool event(QEvent* event) override
    {
        // The listed types end here and are accepted, so they do not travel on to the panel. Other
        // events, such as focus and paint, keep the normal QWidget handling.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
            received.push_back(event->type());
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }
};

class OverlayPanelWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // False asks for an opaque panel; the flags test checks that true sets the translucent
        // attribute.
        panel = std::make_unique<OverlayPanelWindow>(false);
        panel->resize(300, 200);
        control = new Recorder(panel.get());
        // Covers x from 20 to 119 and y from 20 to 69, so the point (40, 40) used for the mouse
        // and wheel events falls inside it.
        control->setGeometry(20, 20, 100, 50);
        control->setFocusPolicy(Qt::StrongFocus);
        // Stands in for the real activation. With activates set to false a request is still
        // counted but the panel stays inactive.
        panel->setActivation([this] {
            ++activations;
            if (activates)
                panel->activateWindow();
        });
        panel->show();
        settle();
        // Showing the panel already asks for activation once, so the count starts afresh after it.
        activations = 0;
        // Another application's window is in front.
        other = std::make_unique<QWidget>();
        other->show();
        other->activateWindow();
        settle();
    }

    void TearDown() override
    {
        other.reset();
        panel.reset();
        // The hook is static and one test sets it to a lambda that refers to a local vector. Left
        // in place, it would write to a dead vector when a later test shows a panel.
        OverlayPanelWindow::onEveryDesktop = {};
        settle();
    }

    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // As the window system delivers it: to the native window, which finds the widget under it.
    void mouse(QEvent::Type type, Qt::MouseButton button)
    {
        const QPointF local(40, 40);
        // In Qt, buttons() holds the buttons down after the event: a press includes its own
        // button, a release no longer does.
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        QMouseEvent event(type, local, panel->mapToGlobal(local), button, held, Qt::NoModifier);
        QApplication::sendEvent(panel->windowHandle(), &event);
    }

    std::unique_ptr<OverlayPanelWindow> panel;
    std::unique_ptr<QWidget> other;
    Recorder* control = nullptr;
    int activations = 0;
    bool activates = true;
};

TEST_F(OverlayPanelWindowTest, IsAFramelessToolWindowAboveOthersThatTakesTheKeyboardWhenShown)
{
    const Qt::WindowFlags flags = panel->windowFlags();
    // Window types are packed values that share bits, so the type is masked out and compared whole
    // instead of tested as a flag.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(flags.testFlag(Qt::X11BypassWindowManagerHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_FALSE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(panel->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(panel->objectName(), QStringLiteral("panel"));
    EXPECT_EQ(panel->accessibleName(), QStringLiteral("panel"));
    EXPECT_TRUE(OverlayPanelWindow(true).testAttribute(Qt::WA_TranslucentBackground));

    std::vector<QWindow*> placed;
    // Set after the fixture has already shown the panel, so the single entry expected below comes
    // from the hide and show that follow.
    OverlayPanelWindow::onEveryDesktop = [&placed](QWindow& window) { placed.push_back(&window); };
    panel->hide();
    panel->show();
    settle();
    EXPECT_EQ(activations, 1);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0], panel->windowHandle());
    EXPECT_TRUE(panel->isActiveWindow());
}

TEST_F(OverlayPanelWindowTest, FirstPressWhileInactiveActivatesAndStillReachesTheControl)
{
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        SCOPED_TRACE(int(button));
        // The round before leaves the panel active, so the other window has to come to the front
        // again for the press to count as a first one.
        other->activateWindow();
        settle();
        ASSERT_FALSE(panel->isActiveWindow());
        activations = 0;
        control->received.clear();

        // One press must both activate the panel and arrive exactly once: neither swallowed by the
        // activation nor delivered a second time.
        mouse(QEvent::MouseButtonPress, button);
        settle();
        EXPECT_EQ(activations, 1);
        EXPECT_EQ(control->received, std::vector<QEvent::Type> {QEvent::MouseButtonPress});
        ASSERT_TRUE(panel->isActiveWindow());

        mouse(QEvent::MouseButtonRelease, button);
        mouse(QEvent::MouseButtonPress, button);
        settle();
        EXPECT_EQ(activations, 1) << "a press in the active panel activates nothing";
        EXPECT_EQ(control->received,
            (std::vector<QEvent::Type> {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress}));
        // Ends the second press, so no button is still held when the next round starts.
        mouse(QEvent::MouseButtonRelease, button);
    }
}

TEST_F(OverlayPanelWindowTest, OtherEventsPassUntouchedWithoutActivating)
{
    // Keeps the panel inactive throughout, so an event that wrongly asked for activation would not
    // change the conditions for those after it.
    activates = false;
    ASSERT_FALSE(panel->isActiveWindow());
    mouse(QEvent::MouseButtonPress, Qt::MiddleButton);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton);

    const QPointF local(40, 40);
    QWheelEvent wheel(local, panel->mapToGlobal(local), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(panel->windowHandle(), &wheel);

    // A key sent to the native window goes on to the focused widget inside it, so the control
    // needs the focus first.
    control->setFocus();
    QKeyEvent keyPress(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(panel->windowHandle(), &keyPress);
    settle();

    EXPECT_EQ(activations, 0);
    EXPECT_EQ(control->received,
        (std::vector<QEvent::Type> {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::Wheel, QEvent::KeyPress}));
}

// A shape that uncovers what lies below the panel waits for the frame that is drawn: the server
// draws what the user waits for first. A shape that shows more of the panel comes at once.
TEST_F(OverlayPanelWindowTest, AShapeThatTakesAwayComesAfterTheNextFrameAndOneThatAddsAtOnce)
{
    // An empty mask means no mask: the full 300 by 200 panel shows. Setting an empty region
    // therefore adds to the panel and takes effect at once.
    ASSERT_TRUE(panel->mask().isEmpty());
    const QRegion top(0, 0, 300, 80);
    // Goes from a height of 200 to 80, which takes away, so the mask must stay as it was until
    // events have run.
    panel->setShape(top);
    EXPECT_TRUE(panel->mask().isEmpty()) << "the frame is not drawn yet";
    settle();
    EXPECT_EQ(panel->mask(), top);

    const QRegion topAndMore(0, 0, 300, 150);
    panel->setShape(topAndMore);
    EXPECT_EQ(panel->mask(), topAndMore);
    panel->setShape(QRegion());
    EXPECT_TRUE(panel->mask().isEmpty());

    // A later shape replaces one still waiting.
    panel->setShape(top);
    // Both shapes take away from the full panel and neither has been applied yet. After the frame
    // just the later one, 40 high, may be in force.
    panel->setShape(QRegion(0, 0, 300, 40));
    settle();
    EXPECT_EQ(panel->mask(), QRegion(0, 0, 300, 40));
    panel->setShape(top);
    EXPECT_EQ(panel->mask(), top);
    // From 80 to 40 takes away and waits; the empty region then adds and comes at once. If it left
    // the waiting shape in place, the settle below would cut the panel to 40 after all.
    panel->setShape(QRegion(0, 0, 300, 40));
    panel->setShape(QRegion());
    EXPECT_TRUE(panel->mask().isEmpty());
    settle();
    EXPECT_TRUE(panel->mask().isEmpty()) << "the shape waiting went with the later one";
}

} // namespace
