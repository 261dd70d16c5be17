#include "platform/linux/QtEventMonitors.h"

#include "platform/GlobalShortcuts.h"
#include "platform/ScreenCoordinates.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace lumenfly {

namespace {

ModifierFlags flagOfKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
        return ModifierFlag::command;
    case Qt::Key_Alt:
        return ModifierFlag::option;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return ModifierFlag::control;
    case Qt::Key_Shift:
        return ModifierFlag::shift;
    default:
        return 0;
    }
}

PointF toApplication(const QPointF& global)
{
    return ScreenCoordinates::ofPrimaryScreen().fromQt(global);
}

std::optional<InputEventType> buttonEventType(const QMouseEvent& event, bool isDown)
{
    if (event.button() == Qt::LeftButton)
        return isDown ? InputEventType::leftMouseDown : InputEventType::leftMouseUp;
    if (event.button() == Qt::RightButton)
        return isDown ? InputEventType::rightMouseDown : InputEventType::rightMouseUp;
    return std::nullopt;
}

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return false;
    }
}

// By address alone: the filter sees every object's events, the web engine's too, whose classes
// carry no type information, so nothing is called on an object that may not be a window.
bool isWindow(const QObject* watched)
{
    const auto windows = QGuiApplication::allWindows();
    return std::ranges::any_of(windows, [&](const QWindow* window) { return static_cast<const QObject*>(window) == watched; });
}

// Every input event reaches a QWindow before Qt hands it to widgets, which pass it on to their
// parents, so only what is sent to a window counts, once per event.
std::optional<InputEvent> translate(QObject* watched, QEvent* event)
{
    if (!isInput(event->type()) || !isWindow(watched))
        return std::nullopt;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        const auto type = buttonEventType(mouse, event->type() == QEvent::MouseButtonPress);
        if (!type)
            return std::nullopt;
        return InputEvent {*type, toApplication(mouse.globalPosition()), KeyShortcut::flagsOf(mouse.modifiers())};
    }
    case QEvent::MouseMove: {
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        const auto type = (mouse.buttons() & Qt::LeftButton) ? InputEventType::leftMouseDragged
            : (mouse.buttons() & Qt::RightButton)             ? InputEventType::rightMouseDragged
                                                              : InputEventType::mouseMoved;
        return InputEvent {type, toApplication(mouse.globalPosition()), KeyShortcut::flagsOf(mouse.modifiers())};
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        const auto flag = flagOfKey(key.key());
        if (!flag || key.isAutoRepeat())
            return std::nullopt;
        // The event's modifiers may or may not count the key itself yet, depending on the
        // windowing system; the key decides.
        auto flags = KeyShortcut::flagsOf(key.modifiers());
        flags = event->type() == QEvent::KeyPress ? (flags | flag) : (flags & ~flag);
        return InputEvent {InputEventType::flagsChanged, toApplication(QCursor::pos()), flags};
    }
    default:
        return std::nullopt;
    }
}

using T = InputEventType;

constexpr InputEventMask buttonKinds = eventMaskOf(T::leftMouseDown) | eventMaskOf(T::leftMouseUp) | eventMaskOf(T::rightMouseDown)
    | eventMaskOf(T::rightMouseUp);
constexpr InputEventMask dragKinds = eventMaskOf(T::leftMouseDragged) | eventMaskOf(T::rightMouseDragged);

bool isOverQtWindow(PointF location)
{
    const QPoint point = ScreenCoordinates::ofPrimaryScreen().toQt(location).toPoint();
    // On X11 Qt asks the server which window is there, so a window of another application
    // stacked above ours counts as that one.
    const QWindow* window = QGuiApplication::topLevelAt(point);
    return window && window->isVisible();
}

// Qt makes a pop-up grab the pointer while it is open.
bool hasQtPopup()
{
    const auto windows = QGuiApplication::topLevelWindows();
    return std::ranges::any_of(windows, [](const QWindow* window) { return window->type() == Qt::Popup && window->isVisible(); });
}

bool hasQtKeyboardFocus()
{
    // A window hidden while it had the focus may still be Qt's focus window for a while.
    const QWindow* window = QGuiApplication::focusWindow();
    return window && window->isVisible();
}

} // namespace

class QtEventMonitors::Filter final : public QObject {
public:
    explicit Filter(QtEventMonitors& owner) : owner(owner) {}

    bool eventFilter(QObject* watched, QEvent* event) override { return owner.filter(watched, event); }

private:
    QtEventMonitors& owner;
};

QtEventMonitors::QtEventMonitors(SelectGlobalInput selectGlobalInput)
    : isOverOwnWindow(&isOverQtWindow)
    , hasOwnKeyboardFocus(&hasQtKeyboardFocus)
    , hasOwnPopup(&hasQtPopup)
    , selectGlobalInput(std::move(selectGlobalInput))
    , installed(std::make_unique<Filter>(*this))
{
    QCoreApplication::instance()->installEventFilter(installed.get());
}

QtEventMonitors::~QtEventMonitors()
{
    if (selectedGlobalMask)
        selectGlobalInput(0, {});
    if (auto* application = QCoreApplication::instance())
        application->removeEventFilter(installed.get());
}

std::optional<MonitorToken> QtEventMonitors::addGlobalMonitor(InputEventMask mask, GlobalHandler handler)
{
    if (!selectGlobalInput) {
        globalNotice.report();
        return std::nullopt;
    }
    const auto token = nextToken++;
    globals.push_back({token, mask, std::make_shared<GlobalHandler>(std::move(handler))});
    selectGlobals();
    return token;
}

std::optional<MonitorToken> QtEventMonitors::addLocalMonitor(InputEventMask mask, LocalHandler handler)
{
    const auto token = nextToken++;
    locals.push_back({token, mask, std::make_shared<LocalHandler>(std::move(handler))});
    return token;
}

void QtEventMonitors::removeMonitor(MonitorToken token)
{
    std::erase_if(locals, [token](const Monitor& monitor) { return monitor.token == token; });
    if (std::erase_if(globals, [token](const GlobalMonitor& monitor) { return monitor.token == token; }))
        selectGlobals();
}

void QtEventMonitors::selectGlobals()
{
    InputEventMask wanted = 0;
    for (const auto& monitor : globals)
        wanted |= monitor.mask;
    // Whose the pointer's events are while a button is held depends on where the press went.
    if (wanted & (buttonKinds | dragKinds))
        wanted |= buttonKinds;
    if (wanted == selectedGlobalMask)
        return;
    selectedGlobalMask = wanted;
    if (!wanted) {
        heldButtons = 0;
        selectGlobalInput(0, {});
        return;
    }
    selectGlobalInput(wanted, [this](const InputEvent& event, std::uint64_t timestamp) { deliverGlobal(event, timestamp); });
}

void QtEventMonitors::deliverGlobal(const InputEvent& event, std::uint64_t timestamp)
{
    if (isOwn(event, timestamp))
        return;
    // A handler may add or remove monitors; one removed meanwhile hears nothing more.
    const auto snapshot = globals;
    for (const auto& monitor : snapshot) {
        const auto isLive = std::ranges::any_of(globals, [&](const GlobalMonitor& live) { return live.token == monitor.token; });
        if (isLive && (monitor.mask & eventMaskOf(event.type)))
            (*monitor.handler)(event);
    }
}

bool QtEventMonitors::isOwn(const InputEvent& event, std::uint64_t timestamp)
{
    const auto buttonOf = [](InputEventType type) {
        return (type == T::leftMouseDown || type == T::leftMouseUp || type == T::leftMouseDragged) ? 1u : 2u;
    };
    // Where the event went is told by what Qt made of it, when Qt has handled it already; else
    // by our windows as they still are, since nothing has reacted to it yet.
    const auto wentHere = [&] { return wasDeliveredHere(event.type, timestamp) || hasOwnPopup() || isOverOwnWindow(event.location); };
    switch (event.type) {
    case T::flagsChanged:
        return hasOwnKeyboardFocus();
    case T::mouseMoved:
        return isOverOwnWindow(event.location);
    case T::leftMouseDown:
    case T::rightMouseDown:
        if (!heldButtons)
            isPointerHeldByOwnWindow = wentHere();
        heldButtons |= buttonOf(event.type);
        return isPointerHeldByOwnWindow;
    case T::leftMouseUp:
    case T::rightMouseUp: {
        // A release without its press (made before anyone watched) goes where the pointer is.
        const bool isOwnRelease = heldButtons ? isPointerHeldByOwnWindow : wentHere();
        heldButtons &= ~buttonOf(event.type);
        return isOwnRelease;
    }
    case T::leftMouseDragged:
    case T::rightMouseDragged:
        return heldButtons ? isPointerHeldByOwnWindow : isOverOwnWindow(event.location);
    }
    return false;
}

bool QtEventMonitors::wasDeliveredHere(InputEventType type, std::uint64_t timestamp) const
{
    // A time of 0 is no time: events made up inside the application carry it.
    return timestamp != 0
        && std::ranges::any_of(delivered, [&](const Delivered& event) { return event.type == type && event.timestamp == timestamp; });
}

ModifierFlags QtEventMonitors::modifierFlags() const
{
    if (queryModifierFlags)
        if (const auto answered = queryModifierFlags())
            return *answered;
    return KeyShortcut::flagsOf(QGuiApplication::queryKeyboardModifiers());
}

unsigned QtEventMonitors::pressedMouseButtons() const
{
    if (queryPressedButtons)
        if (const auto answered = queryPressedButtons())
            return *answered;
    const auto buttons = QGuiApplication::mouseButtons();
    unsigned bits = 0;
    if (buttons & Qt::LeftButton)
        bits |= 1u;
    if (buttons & Qt::RightButton)
        bits |= 2u;
    if (buttons & Qt::MiddleButton)
        bits |= 4u;
    return bits;
}

bool QtEventMonitors::filter(QObject* watched, QEvent* event)
{
    if (locals.empty() && !selectedGlobalMask)
        return false;
    auto passed = translate(watched, event);
    if (!passed)
        return false;
    if (selectedGlobalMask & buttonKinds & eventMaskOf(passed->type)) {
        // Enough for the reports that may still be on their way from the window system.
        constexpr std::size_t kept = 16;
        delivered.push_back({passed->type, static_cast<const QInputEvent*>(event)->timestamp()});
        if (delivered.size() > kept)
            delivered.pop_front();
    }
    // A handler may add or remove monitors; one removed meanwhile hears nothing more. What a
    // handler changes in the event goes to the later handlers; the window gets Qt's own event.
    const auto snapshot = locals;
    for (const auto& monitor : snapshot) {
        const auto isLive = std::ranges::any_of(locals, [&](const Monitor& live) { return live.token == monitor.token; });
        if (!isLive || !(monitor.mask & eventMaskOf(passed->type)))
            continue;
        passed = (*monitor.handler)(*passed);
        if (!passed)
            return true;
    }
    return false;
}

} // namespace lumenfly
