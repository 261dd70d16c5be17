#include "platform/ScreenCoordinates.h"
#include "platform/linux/QtEventMonitors.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace lumenfly;

namespace {

constexpr InputEventMask everyKind = eventMaskOf(InputEventType::leftMouseDown) | eventMaskOf(InputEventType::leftMouseUp)
    | eventMaskOf(InputEventType::rightMouseDown) | eventMaskOf(InputEventType::rightMouseUp)
    | eventMaskOf(InputEventType::mouseMoved) | eventMaskOf(InputEventType::leftMouseDragged)
    | eventMaskOf(InputEventType::rightMouseDragged) | eventMaskOf(InputEventType::flagsChanged);

// Counts the input events that reach the object it watches.
class Arrivals final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            ++count;
            break;
        default:
            break;
        }
        return false;
    }
    int count = 0;
};

std::unique_ptr<QEvent> mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier, QPointF global = {10, 20})
{
    return std::make_unique<QMouseEvent>(type, QPointF(1, 2), global, button, buttons, modifiers);
}

std::unique_ptr<QEvent> key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers)
{
    return std::make_unique<QKeyEvent>(type, key, modifiers);
}

PointF applicationPoint(QPointF global)
{
    return ScreenCoordinates(QRectF(QGuiApplication::primaryScreen()->geometry())).fromQt(global);
}

} // namespace

// What a window of this application is sent becomes the monitors' event of the matching kind, in
// the application's coordinates, with the modifiers as the platform's flags; a modifier key's
// press or release gives the flags once it happened.
TEST(QtEventMonitors, TranslatesWhatReachesAWindow)
{
    QtEventMonitors monitors;
    std::vector<InputEvent> heard;
    const auto token = monitors.addLocalMonitor(everyKind, [&](const InputEvent& event) {
        heard.push_back(event);
        return std::optional(event);
    });
    ASSERT_TRUE(token);
    QWindow window;

    using T = InputEventType;
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QEvent>()> make;
        std::optional<T> type;
        ModifierFlags flags = 0;
    };
    const Case cases[] = {
        {"left press", [] { return mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton); }, T::leftMouseDown},
        {"left release", [] { return mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton); }, T::leftMouseUp},
        {"right press with Ctrl", [] { return mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::ControlModifier); },
            T::rightMouseDown, ModifierFlag::command},
        {"right release", [] { return mouse(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton); }, T::rightMouseUp},
        {"middle press", [] { return mouse(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton); }, std::nullopt},
        {"move", [] { return mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton); }, T::mouseMoved},
        {"move holding left", [] { return mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton); }, T::leftMouseDragged},
        {"move holding right", [] { return mouse(QEvent::MouseMove, Qt::NoButton, Qt::RightButton); }, T::rightMouseDragged},
        {"Alt down", [] { return key(QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier); }, T::flagsChanged, ModifierFlag::option},
        {"Shift down under Alt", [] { return key(QEvent::KeyPress, Qt::Key_Shift, Qt::AltModifier); }, T::flagsChanged,
            ModifierFlag::option | ModifierFlag::shift},
        {"Alt up under Shift", [] { return key(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier | Qt::ShiftModifier); },
            T::flagsChanged, ModifierFlag::shift},
        {"Super down", [] { return key(QEvent::KeyPress, Qt::Key_Super_L, Qt::ControlModifier); }, T::flagsChanged,
            ModifierFlag::control | ModifierFlag::command},
        {"Tab under Alt", [] { return key(QEvent::KeyPress, Qt::Key_Tab, Qt::AltModifier); }, std::nullopt},
    };
    for (const auto& [name, make, type, flags] : cases) {
        SCOPED_TRACE(name);
        heard.clear();
        const auto event = make();
        QCoreApplication::sendEvent(&window, event.get());
        if (!type) {
            EXPECT_TRUE(heard.empty());
            continue;
        }
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].type, *type);
        EXPECT_EQ(heard[0].modifierFlags, flags);
        if (*type != T::flagsChanged) {
            EXPECT_EQ(heard[0].location, applicationPoint({10, 20}));
        }
    }

    // Widgets get their events from the window; the monitors heard them there already.
    heard.clear();
    QWidget widget;
    const auto press = mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::sendEvent(&widget, press.get());
    EXPECT_TRUE(heard.empty());

    EXPECT_EQ(monitors.addGlobalMonitor(everyKind, [](const InputEvent&) {}), std::nullopt);
}

// A monitor answering nothing keeps the event from the window and from the monitors after it;
// once removed it drops nothing more.
TEST(QtEventMonitors, ADroppingMonitorSwallowsTheEvent)
{
    QtEventMonitors monitors;
    QWindow window;
    Arrivals arrivals;
    window.installEventFilter(&arrivals);
    int laterCalls = 0;
    const auto dropper = monitors.addLocalMonitor(eventMaskOf(InputEventType::leftMouseDown),
        [](const InputEvent&) -> std::optional<InputEvent> { return std::nullopt; });
    monitors.addLocalMonitor(everyKind, [&](const InputEvent& event) {
        ++laterCalls;
        return std::optional(event);
    });

    const auto press = mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    const auto release = mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    QCoreApplication::sendEvent(&window, press.get());
    EXPECT_EQ(arrivals.count, 0);
    EXPECT_EQ(laterCalls, 0);
    QCoreApplication::sendEvent(&window, release.get());
    EXPECT_EQ(arrivals.count, 1);
    EXPECT_EQ(laterCalls, 1);

    monitors.removeMonitor(*dropper);
    const auto again = mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::sendEvent(&window, again.get());
    EXPECT_EQ(arrivals.count, 2);
    EXPECT_EQ(laterCalls, 2);
}
