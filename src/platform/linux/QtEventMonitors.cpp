#include "platform/linux/QtEventMonitors.h"

#include "platform/ScreenCoordinates.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

namespace lumenfly {

namespace {

ModifierFlags flagsOf(Qt::KeyboardModifiers modifiers)
{
    ModifierFlags flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= ModifierFlag::command;
    if (modifiers & Qt::AltModifier)
        flags |= ModifierFlag::option;
    if (modifiers & Qt::MetaModifier)
        flags |= ModifierFlag::control;
    if (modifiers & Qt::ShiftModifier)
        flags |= ModifierFlag::shift;
    return flags;
}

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

// Every input event reaches a QWindow before Qt hands it to widgets, which pass it on to their
// parents, so only what is sent to a window counts, once per event.
std::optional<InputEvent> translate(QObject* watched, QEvent* event)
{
    if (!watched->isWindowType())
        return std::nullopt;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        const auto type = buttonEventType(mouse, event->type() == QEvent::MouseButtonPress);
        if (!type)
            return std::nullopt;
        return InputEvent {*type, toApplication(mouse.globalPosition()), flagsOf(mouse.modifiers())};
    }
    case QEvent::MouseMove: {
        const auto& mouse = static_cast<const QMouseEvent&>(*event);
        const auto type = (mouse.buttons() & Qt::LeftButton) ? InputEventType::leftMouseDragged
            : (mouse.buttons() & Qt::RightButton)             ? InputEventType::rightMouseDragged
                                                              : InputEventType::mouseMoved;
        return InputEvent {type, toApplication(mouse.globalPosition()), flagsOf(mouse.modifiers())};
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        const auto flag = flagOfKey(key.key());
        if (!flag || key.isAutoRepeat())
            return std::nullopt;
        // The event's modifiers may or may not count the key itself yet, depending on the
        // windowing system; the key decides.
        auto flags = flagsOf(key.modifiers());
        flags = event->type() == QEvent::KeyPress ? (flags | flag) : (flags & ~flag);
        return InputEvent {InputEventType::flagsChanged, toApplication(QCursor::pos()), flags};
    }
    default:
        return std::nullopt;
    }
}

} // namespace

class QtEventMonitors::Filter final : public QObject {
public:
    explicit Filter(QtEventMonitors& owner) : owner(owner) {}

    bool eventFilter(QObject* watched, QEvent* event) override { return owner.filter(watched, event); }

private:
    QtEventMonitors& owner;
};

QtEventMonitors::QtEventMonitors() : installed(std::make_unique<Filter>(*this))
{
    QCoreApplication::instance()->installEventFilter(installed.get());
}

QtEventMonitors::~QtEventMonitors()
{
    if (auto* application = QCoreApplication::instance())
        application->removeEventFilter(installed.get());
}

std::optional<MonitorToken> QtEventMonitors::addGlobalMonitor(InputEventMask, std::function<void(const InputEvent&)>)
{
    globalNotice.report();
    return std::nullopt;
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
}

ModifierFlags QtEventMonitors::modifierFlags() const
{
    return flagsOf(QGuiApplication::queryKeyboardModifiers());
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
    if (locals.empty())
        return false;
    auto passed = translate(watched, event);
    if (!passed)
        return false;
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
