#include "ObjectWithoutTypeInfo.h"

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
#include <ostream>

using namespace lumenfly;
using namespace lumenfly::test;

namespace lumenfly {

void PrintTo(const InputEvent& event, std::ostream* out)
{
    *out << "{type " << static_cast<int>(event.type) << " at (" << event.location.x << ", " << event.location.y << ") flags 0x"
         << std::hex << event.modifierFlags << std::dec << "}";
}

} // namespace lumenfly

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

// The filter sees every object's events, the web engine's too, whose classes carry no type
// information: such an object gets a child as a request job is made, and the pointer's presses
// over a page. Nothing is called on it (the undefined behaviour sanitizer stops the test if it
// is), and nothing is heard from it.
TEST(QtEventMonitors, CallsNothingOnObjectsThatAreNoWindow)
{
    QtEventMonitors monitors;
    int heard = 0;
    monitors.addLocalMonitor(everyKind, [&](const InputEvent& event) {
        ++heard;
        return std::optional(event);
    });
    const auto engines = makeObjectWithoutTypeInfo();
    {
        const QObject job(engines.get());
    }
    const auto press = mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    QCoreApplication::sendEvent(engines.get(), press.get());
    const auto altDown = key(QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(engines.get(), altDown.get());
    EXPECT_EQ(heard, 0);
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

namespace {

// Other applications' input as a window system would hand it over: the test delivers the events
// and reads what was selected.
struct FakeGlobalInput {
    QtEventMonitors::SelectGlobalInput select()
    {
        return [this](InputEventMask mask, QtEventMonitors::OnGlobalInput onEvent) {
            selections.push_back(mask);
            deliver = std::move(onEvent);
        };
    }
    InputEventMask selected() const { return selections.empty() ? 0 : selections.back(); }

    std::vector<InputEventMask> selections;
    QtEventMonitors::OnGlobalInput deliver;
};

} // namespace

// Qt tells where this application's windows are and whether one has the keyboard: a shown
// window counts where it lies, a hidden one nowhere.
TEST(QtEventMonitors, KnowsItsOwnWindowsAndFocus)
{
    FakeGlobalInput input;
    QtEventMonitors monitors(input.select());
    QWindow window;
    window.setGeometry(100, 100, 50, 40);
    window.show();
    window.requestActivate();
    for (int turn = 0; turn < 10 && QGuiApplication::focusWindow() != &window; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(monitors.isOverOwnWindow(applicationPoint({120, 120})));
    EXPECT_FALSE(monitors.isOverOwnWindow(applicationPoint({300, 120})));
    EXPECT_TRUE(monitors.hasOwnKeyboardFocus());
    window.hide();
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(monitors.isOverOwnWindow(applicationPoint({120, 120})));
    EXPECT_FALSE(monitors.hasOwnKeyboardFocus());
    EXPECT_FALSE(monitors.hasOwnPopup());

    QWindow popup;
    popup.setFlags(Qt::Popup);
    popup.setGeometry(100, 100, 50, 40);
    popup.show();
    EXPECT_TRUE(monitors.hasOwnPopup());
    popup.hide();
    EXPECT_FALSE(monitors.hasOwnPopup());
}

// Pointer events go to the window under the pointer, except that while a button is held they
// all go to the window that got the press; keys go to the focused window. What goes to this
// application's windows is the local monitors' business.
TEST(QtEventMonitors, GlobalMonitorsHearOnlyWhatGoesToOtherApplications)
{
    FakeGlobalInput input;
    QtEventMonitors monitors(input.select());
    const RectF ownWindow(100, 100, 50, 50);
    bool hasFocus = false;
    monitors.isOverOwnWindow = [&](PointF point) { return ownWindow.contains(point); };
    monitors.hasOwnKeyboardFocus = [&] { return hasFocus; };
    std::vector<InputEvent> heard;
    ASSERT_TRUE(monitors.addGlobalMonitor(everyKind, [&](const InputEvent& event) { heard.push_back(event); }));
    ASSERT_TRUE(input.deliver);

    const PointF outside {10, 10}, inside {120, 120};
    using T = InputEventType;
    struct Case {
        const char* name;
        T type;
        PointF location;
        bool hasFocus;
        bool isHeard;
    };
    const Case cases[] = {
        {"move elsewhere", T::mouseMoved, outside, false, true},
        {"move over our window", T::mouseMoved, inside, false, false},
        {"press elsewhere", T::leftMouseDown, outside, false, true},
        {"drag that press over our window", T::leftMouseDragged, inside, false, true},
        {"release it over our window", T::leftMouseUp, inside, false, true},
        {"press on our window", T::leftMouseDown, inside, false, false},
        {"drag that press away", T::leftMouseDragged, outside, false, false},
        {"second button elsewhere while held", T::rightMouseDown, outside, false, false},
        {"second button up elsewhere", T::rightMouseUp, outside, false, false},
        {"release elsewhere", T::leftMouseUp, outside, false, false},
        {"right press elsewhere once all are up", T::rightMouseDown, outside, false, true},
        {"right drag over our window", T::rightMouseDragged, inside, false, true},
        {"right release", T::rightMouseUp, inside, false, true},
        {"release without its press, over our window", T::leftMouseUp, inside, false, false},
        {"modifier while another application has the keyboard", T::flagsChanged, inside, false, true},
        {"modifier while our window has it", T::flagsChanged, outside, true, false},
    };
    for (const auto& [name, type, location, focus, isHeard] : cases) {
        SCOPED_TRACE(name);
        heard.clear();
        hasFocus = focus;
        const InputEvent event {type, location, ModifierFlag::shift};
        input.deliver(event, 0);
        EXPECT_EQ(heard, isHeard ? std::vector {event} : std::vector<InputEvent> {});
    }
}

// The window system's report of a click may be read only after Qt has handled the click, when the
// menu entry it chose has closed its menu: what Qt already handed to our windows, told by its time,
// stays ours. While a pop-up of ours is open it holds the pointer, so every press is ours too.
TEST(QtEventMonitors, GlobalMonitorsLeaveOutWhatWentToOurMenus)
{
    FakeGlobalInput input;
    QtEventMonitors monitors(input.select());
    monitors.isOverOwnWindow = [](PointF) { return false; };
    bool hasPopup = false;
    monitors.hasOwnPopup = [&] { return hasPopup; };
    std::vector<InputEvent> heard;
    ASSERT_TRUE(monitors.addGlobalMonitor(everyKind, [&](const InputEvent& event) { heard.push_back(event); }));
    QWindow menu;
    const auto handToMenu = [&](QEvent::Type type, Qt::MouseButtons buttons, std::uint64_t timestamp) {
        const auto event = mouse(type, Qt::LeftButton, buttons);
        static_cast<QInputEvent&>(*event).setTimestamp(timestamp);
        QCoreApplication::sendEvent(&menu, event.get());
    };

    using T = InputEventType;
    struct Step {
        const char* name;
        T type;
        std::uint64_t timestamp;
        bool isHeard;
    };
    const auto run = [&](const std::vector<Step>& steps) {
        for (const auto& [name, type, timestamp, isHeard] : steps) {
            SCOPED_TRACE(name);
            heard.clear();
            input.deliver(InputEvent {type, {10, 10}, 0}, timestamp);
            EXPECT_EQ(heard.size(), isHeard ? 1u : 0u);
        }
    };

    handToMenu(QEvent::MouseButtonPress, Qt::LeftButton, 1000);
    handToMenu(QEvent::MouseButtonRelease, Qt::NoButton, 1090);
    run({
        {"the press Qt handed to the menu", T::leftMouseDown, 1000, false},
        {"its release", T::leftMouseUp, 1090, false},
        {"a press Qt never had", T::leftMouseDown, 1500, true},
        {"its release", T::leftMouseUp, 1580, true},
        {"a release Qt had, its press unseen", T::leftMouseUp, 1090, false},
        {"a release of no time, its press unseen", T::leftMouseUp, 0, true},
    });
    hasPopup = true;
    run({
        {"a press beside the open menu", T::rightMouseDown, 2000, false},
        {"its release", T::rightMouseUp, 2070, false},
    });
}

// The window system watches only the kinds some global monitor needs, and nothing once none is
// left; the buttons come along with drags and clicks, since they tell whose the pointer is.
TEST(QtEventMonitors, SelectsWhatTheGlobalMonitorsNeed)
{
    using T = InputEventType;
    constexpr InputEventMask buttons = eventMaskOf(T::leftMouseDown) | eventMaskOf(T::leftMouseUp) | eventMaskOf(T::rightMouseDown)
        | eventMaskOf(T::rightMouseUp);
    FakeGlobalInput input;
    std::optional<QtEventMonitors> monitors(std::in_place, input.select());
    EXPECT_EQ(input.selected(), 0u);
    std::vector<T> heardByKeys, heardByDrags;
    const auto record = [](std::vector<T>& into) { return [&into](const InputEvent& event) { into.push_back(event.type); }; };
    const auto local = monitors->addLocalMonitor(everyKind, [](const InputEvent& event) { return std::optional(event); });
    EXPECT_EQ(input.selected(), 0u);
    const auto keys = monitors->addGlobalMonitor(eventMaskOf(T::flagsChanged), record(heardByKeys));
    EXPECT_EQ(input.selected(), eventMaskOf(T::flagsChanged));
    const auto moves = monitors->addGlobalMonitor(eventMaskOf(T::mouseMoved), [](const InputEvent&) {});
    EXPECT_EQ(input.selected(), eventMaskOf(T::flagsChanged) | eventMaskOf(T::mouseMoved));
    const auto drags = monitors->addGlobalMonitor(eventMaskOf(T::leftMouseDragged), record(heardByDrags));
    EXPECT_EQ(input.selected(), eventMaskOf(T::flagsChanged) | eventMaskOf(T::mouseMoved) | eventMaskOf(T::leftMouseDragged) | buttons);
    ASSERT_TRUE(keys && moves && drags && local);

    // Each monitor hears its own kinds only; the buttons selected for the drags reach nobody.
    monitors->isOverOwnWindow = [](PointF) { return false; };
    monitors->hasOwnKeyboardFocus = [] { return false; };
    for (const T type : {T::leftMouseDown, T::leftMouseDragged, T::leftMouseUp, T::flagsChanged})
        input.deliver(InputEvent {type, {1, 1}, 0}, 0);
    EXPECT_EQ(heardByKeys, std::vector {T::flagsChanged});
    EXPECT_EQ(heardByDrags, std::vector {T::leftMouseDragged});

    monitors->removeMonitor(*local);
    monitors->removeMonitor(*drags);
    EXPECT_EQ(input.selected(), eventMaskOf(T::flagsChanged) | eventMaskOf(T::mouseMoved));
    monitors->removeMonitor(*keys);
    monitors->removeMonitor(*moves);
    EXPECT_EQ(input.selected(), 0u);
    EXPECT_FALSE(input.deliver);

    // Gone, it leaves nothing selected that would call into it.
    monitors->addGlobalMonitor(eventMaskOf(T::flagsChanged), [](const InputEvent&) {});
    monitors.reset();
    EXPECT_EQ(input.selected(), 0u);
    EXPECT_FALSE(input.deliver);
}
