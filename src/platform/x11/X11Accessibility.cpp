/*
 * Answers macOS-style accessibility calls from a snapshot of the X11 desktop and turns writes and
 * actions into commands for the window manager or the application layer. An element is just a pid
 * and an id, so reads, writes and actions first resolve it against the current picture, then check
 * with a ping that the application responds, and only then act. In the other direction, changes of
 * the picture arrive in refresh, which compares them with what it last saw and hands the
 * differences to deliver for the registered observers. The mutex guards timeouts, ping results and
 * observers, and is released while pings and callbacks run.
 */
#include "platform/x11/X11Accessibility.h"

#include "platform/x11/X11Applications.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/XDesktopPicture.h"
#include "platform/x11/XPinger.h"

#include <QObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumenfly {

namespace {

// An element id holds the X window in its low 32 bits and the button kind above them. The id
// 0x0000000201400003 is thus button kind 2 of window 0x01400003; kind 0 is the window itself, and
// id 0 the application.
constexpr std::uint64_t windowMask = 0xFFFFFFFF;
constexpr int kindShift = 32;

// X coordinates and sizes are 16-bit on the wire.
constexpr double coordinateLimit = std::numeric_limits<std::int16_t>::max();
constexpr double sizeLimit = std::numeric_limits<std::int16_t>::max();

const QString windowCreated = QStringLiteral("AXWindowCreated");
const QString elementDestroyed = QStringLiteral("AXUIElementDestroyed");
const QString titleChanged = QStringLiteral("AXTitleChanged");
const QString windowMoved = QStringLiteral("AXWindowMoved");
const QString windowResized = QStringLiteral("AXWindowResized");
const QString windowMiniaturized = QStringLiteral("AXWindowMiniaturized");
const QString windowDeminiaturized = QStringLiteral("AXWindowDeminiaturized");
const QString mainWindowChanged = QStringLiteral("AXMainWindowChanged");
const QString focusedWindowChanged = QStringLiteral("AXFocusedWindowChanged");
const QString applicationHidden = QStringLiteral("AXApplicationHidden");
const QString applicationShown = QStringLiteral("AXApplicationShown");

// The comparison is exact. addNotification refuses a name that is not in this list, so a new
// notification has to be added here as well as to refresh.
bool isSupported(const QString& notification)
{
    static const QString supported[] = {windowCreated, elementDestroyed, titleChanged, windowMoved, windowResized,
        windowMiniaturized, windowDeminiaturized, mainWindowChanged, focusedWindowChanged, applicationHidden, applicationShown};
    return std::ranges::find(supported, notification) != std::end(supported);
}

AXAnswer answer(AXAttributeValue value)
{
    return {AXErrorCode::success, std::move(value)};
}

AXAnswer missing(AXError error)
{
    return {error, {}};
}

// Nothing if the value is not a plain one or does not convert to a boolean; the setters answer
// that with illegalArgument.
std::optional<bool> flagOf(const AXAttributeValue& value)
{
    const PValue* plain = value.plain();
    return plain ? plain->toBool() : std::nullopt;
}

// Two finite numbers of the wanted type, else nothing.
std::optional<std::pair<double, double>> pairOf(const AXAttributeValue& value, AXValue::Type type)
{
    double numbers[4] {};
    // Infinities and NaN have to stop here: clamping does not remove a NaN, and rounding one to an
    // integer has no defined result.
    if (!value.value() || !value.value()->getValue(type, numbers) || !std::isfinite(numbers[0]) || !std::isfinite(numbers[1]))
        return std::nullopt;
    return std::pair {numbers[0], numbers[1]};
}

// Rounds to the nearest pixel within the signed 16-bit range: 10.6 becomes 11, 40000 becomes 32767
// and -40000 becomes -32768.
std::int32_t coordinate(double value)
{
    return std::int32_t(std::lround(std::clamp(value, -coordinateLimit - 1, coordinateLimit)));
}

// A frame no larger than its decoration leaves the client one pixel.
std::uint32_t clientLength(double frameLength, std::uint32_t decoration)
{
    // A frame length of 800 with 10 pixels of decoration gives 790. A length of 5 gives -5, which
    // the next line raises to 1; staying signed until then avoids a wrap to a huge unsigned size.
    const double length = std::round(std::clamp(frameLength, 1.0, sizeLimit)) - double(decoration);
    return std::uint32_t(std::max(length, 1.0));
}

} // namespace

// What resolve makes of an element. It holds copies of the window facts, so it stays usable when
// the picture moves on, though it may then be out of date. For an application the client list has
// at least one entry; for a window or button the window is set; the system-wide target has
// neither.
struct X11Accessibility::Target {
    enum class Kind { systemWide, application, window, button };

    Kind kind = Kind::systemWide;
    std::int32_t pid = 0;
    ButtonKind button = ButtonKind::close;
    // The application's clients, frontmost first.
    std::vector<XWindowFacts> clients;
    // The window of a window or button.
    std::optional<XWindowFacts> window;
    // The active window of the whole desktop, which may belong to another application.
    std::optional<xcb_window_t> active;

    // Drops the button bits, so a button's target yields the window it belongs to.
    AXElement windowElement() const { return {pid, window ? window->window : 0}; }
};

// Must run on the thread that receives ping answers, since isBusy takes the constructing thread
// for that one. The first refresh records the windows already there; no observer can exist yet to
// hear of them.
X11Accessibility::X11Accessibility(const XConnection& connection, const XDesktopPicture& picture, XPinger& pinger,
    const X11Applications& applications)
    : connection(connection)
    , picture(picture)
    , pinger(pinger)
    , applications(applications)
    , commands(connection)
    , mainThread(std::this_thread::get_id())
{
    changes = picture.subscribe([this](const XDesktopPicture::Changes& changed) { refresh(&changed); });
    refresh(nullptr);
}

X11Accessibility::~X11Accessibility() = default;

bool X11Accessibility::isProcessTrusted()
{
    return true;
}

bool X11Accessibility::isProcessTrustedWithPrompt(bool)
{
    return true;
}

AXElement X11Accessibility::applicationElement(std::int32_t pid)
{
    return {pid, 0};
}

AXElement X11Accessibility::systemWideElement()
{
    return {-1, 0};
}

// Masks the id first, so passing a button of the window instead of the window itself works too and
// does not mix the two kinds.
AXElement X11Accessibility::buttonElement(const AXElement& window, ButtonKind kind)
{
    return {window.pid, (std::uint64_t(kind) << kindShift) | (window.id & windowMask)};
}

std::optional<AXElement> X11Accessibility::createWithRemoteToken(const QByteArray&)
{
    return std::nullopt;
}

// Turns an element into a target by looking at the picture as it is now. Nothing comes back for an
// element that does not fit it, which most callers report as invalidElement.
std::optional<X11Accessibility::Target> X11Accessibility::resolve(const AXElement& element) const
{
    if (element == AXElement {-1, 0})
        return Target {};
    if (element.pid <= 0)
        return std::nullopt;
    const std::uint64_t kind = element.id >> kindShift;
    // Checked before the number is cast to ButtonKind below, so that the switches over the kind
    // see a value up to zoom.
    if (kind > std::uint64_t(ButtonKind::zoom))
        return std::nullopt;
    const auto window = xcb_window_t(element.id & windowMask);
    const auto state = picture.state();
    // Without a connection or a client list there is nothing to check an element against, so only
    // the system-wide element resolves.
    if (!state->hasClientList || !state->isConnected)
        return std::nullopt;
    Target target;
    target.pid = element.pid;
    target.active = state->active;
    if (element.id == 0) {
        target.kind = Target::Kind::application;
        for (const auto& client : state->clients) {
            if (client->pid == std::uint32_t(element.pid))
                target.clients.push_back(*client);
        }
        // An application exists here only through its windows: a running process without a client
        // window does not resolve.
        if (target.clients.empty())
            return std::nullopt;
        return target;
    }
    const XWindowFacts* facts = state->find(window);
    // X can give a freed window id to another client, so the pid must match as well; otherwise an
    // old element could come to mean a stranger's window. A window without a known pid never
    // matches.
    if (!facts || facts->pid != std::uint32_t(element.pid))
        return std::nullopt;
    target.kind = kind == 0 ? Target::Kind::window : Target::Kind::button;
    if (kind != 0)
        target.button = ButtonKind(kind);
    target.window = *facts;
    return target;
}

// The element's own timeout comes first, then the process-wide one, then the default. The key is
// the full id, so a button does not take over the timeout set on its window.
std::chrono::milliseconds X11Accessibility::messagingTimeout(const AXElement& element)
{
    std::lock_guard lock(mutex);
    if (const auto own = elementTimeouts.find({element.pid, element.id}); own != elementTimeouts.end())
        return own->second;
    return processTimeout.value_or(defaultMessagingTimeout);
}

// Tells whether the application failed to answer a ping in time. The result is kept per pid, so
// all windows and buttons of one application share it. On the main thread it is the last known
// result, without a new ping.
bool X11Accessibility::isBusy(const Target& target, const AXElement& element)
{
    if (target.kind == Target::Kind::systemWide)
        return false;
    // For an application its frontmost window is pinged; resolve guarantees that there is one.
    const xcb_window_t window = target.window ? target.window->window : target.clients.front().window;
    // Fetched before the lock below, because messagingTimeout takes the same mutex.
    const auto timeout = messagingTimeout(element);
    std::unique_lock lock(mutex);
    Liveness& entry = liveness[target.pid];
    // The answer to a ping only ever reaches the main thread.
    if (std::this_thread::get_id() == mainThread)
        return entry.isBusy;
    // Another thread's ping answers for this one too.
    pingsChanged.wait(lock, [&entry] { return !entry.isPinging; });
    const auto now = std::chrono::steady_clock::now();
    if (entry.checkedAt && now - *entry.checkedAt < pingAnswerLifetime)
        return entry.isBusy;
    entry.isPinging = true;
    // The ping must run unlocked: its answer arrives through the main thread, which itself takes
    // this mutex here and in deliver. Holding it could keep the answer from coming until the
    // timeout.
    lock.unlock();
    const XPinger::Answer pinged = pinger.ping(window, timeout);
    lock.lock();
    entry.isPinging = false;
    // Stamped after the ping, so the lifetime counts from the answer and a slow ping does not use
    // it up.
    entry.checkedAt = std::chrono::steady_clock::now();
    // Only a timeout counts as busy; every other outcome of the ping lets the call go on.
    entry.isBusy = pinged == XPinger::Answer::timedOut;
    pingsChanged.notify_all();
    return entry.isBusy;
}

AXAnswer X11Accessibility::copyAttributeValue(const AXElement& element, const QString& attribute)
{
    const auto target = resolve(element);
    if (!target)
        return missing(AXErrorCode::invalidElement);
    if (target->kind == Target::Kind::systemWide) {
        if (attribute == QLatin1String("AXRole"))
            return answer("AXSystemWide");
        return missing(AXErrorCode::attributeUnsupported);
    }
    // The values below come from the picture and not from the application, so this check alone
    // makes a hung application fail to answer.
    if (isBusy(*target, element))
        return missing(AXErrorCode::cannotComplete);
    switch (target->kind) {
    case Target::Kind::application:
        return applicationAttribute(*target, attribute);
    case Target::Kind::window:
        return windowAttribute(*target, attribute);
    case Target::Kind::button:
        if (attribute == QLatin1String("AXRole"))
            return answer("AXButton");
        if (attribute == QLatin1String("AXSubrole")) {
            switch (target->button) {
            case ButtonKind::close:
                return answer("AXCloseButton");
            case ButtonKind::minimize:
                return answer("AXMinimizeButton");
            case ButtonKind::zoom:
                return answer("AXZoomButton");
            }
        }
        if (attribute == QLatin1String("AXParent"))
            return answer(target->windowElement());
        return missing(AXErrorCode::attributeUnsupported);
    case Target::Kind::systemWide:
        break;
    }
    return missing(AXErrorCode::attributeUnsupported);
}

// Answers from the clients that resolve collected, so application-wide attributes are summaries
// over its windows.
AXAnswer X11Accessibility::applicationAttribute(const Target& target, const QString& attribute) const
{
    const XAtoms& atoms = connection.atoms();
    auto isHidden = [&](const XWindowFacts& client) { return client.hasState(atoms.netWmStateHidden); };
    const bool isFrontmost = target.active && std::ranges::any_of(target.clients, [&](const XWindowFacts& client) {
        return client.window == *target.active;
    });
    if (attribute == QLatin1String("AXRole"))
        return answer("AXApplication");
    if (attribute == QLatin1String("AXTitle")) {
        const auto name = applications.localizedName(target.pid, target.clients);
        return name ? answer(PValue(*name)) : missing(AXErrorCode::noValue);
    }
    // Both attributes give the same list, in the picture's order with the frontmost window first.
    if (attribute == QLatin1String("AXWindows") || attribute == QLatin1String("AXChildren")) {
        std::vector<AXElement> listed;
        for (const XWindowFacts& client : target.clients)
            listed.push_back({target.pid, client.window});
        return answer(AXAttributeValue::elements(listed));
    }
    if (attribute == QLatin1String("AXFocusedWindow") || attribute == QLatin1String("AXMainWindow")) {
        if (isFrontmost)
            return answer(AXElement {target.pid, *target.active});
        // When the application does not own the active window, its frontmost window that is not
        // hidden stands in. With A hidden in front of B, the answer is B; with all hidden there is
        // no value.
        const auto shown = std::ranges::find_if(target.clients, [&](const XWindowFacts& client) { return !isHidden(client); });
        if (shown == target.clients.end())
            return missing(AXErrorCode::noValue);
        return answer(AXElement {target.pid, shown->window});
    }
    // True only when every window is hidden. An empty list would also read as hidden, but resolve
    // does not let one through.
    if (attribute == QLatin1String("AXHidden"))
        return answer(std::ranges::all_of(target.clients, isHidden));
    if (attribute == QLatin1String("AXFrontmost"))
        return answer(isFrontmost);
    return missing(AXErrorCode::attributeUnsupported);
}

AXAnswer X11Accessibility::windowAttribute(const Target& target, const QString& attribute) const
{
    const XAtoms& atoms = connection.atoms();
    const XWindowFacts& facts = *target.window;
    const AXElement self = target.windowElement();
    if (attribute == QLatin1String("AXRole"))
        return answer("AXWindow");
    if (attribute == QLatin1String("AXSubrole")) {
        // The first type we know counts; no type at all is a normal window.
        if (facts.types.empty())
            return answer("AXStandardWindow");
        // Unknown types are passed over, so a list of an unknown type followed by dialog gives
        // AXDialog. If none is known, the answer is AXUnknown and not a standard window.
        for (const xcb_atom_t type : facts.types) {
            if (type == XCB_ATOM_NONE)
                continue;
            if (type == atoms.netWmWindowTypeNormal)
                return answer("AXStandardWindow");
            if (type == atoms.netWmWindowTypeDialog)
                return answer("AXDialog");
            if (type == atoms.netWmWindowTypeUtility || type == atoms.netWmWindowTypeToolbar || type == atoms.netWmWindowTypeMenu)
                return answer("AXFloatingWindow");
        }
        return answer("AXUnknown");
    }
    if (attribute == QLatin1String("AXTitle"))
        return facts.title ? answer(PValue(*facts.title)) : missing(AXErrorCode::noValue);
    // Position and size are those of the frame, decoration included, which is why
    // setWindowAttribute subtracts the decoration again when it sets a size.
    if (attribute == QLatin1String("AXPosition")) {
        const XGeometry frame = facts.frameGeometry();
        return answer(AXValue::point(frame.x, frame.y));
    }
    if (attribute == QLatin1String("AXSize")) {
        const XGeometry frame = facts.frameGeometry();
        return answer(AXValue::size(frame.width, frame.height));
    }
    if (attribute == QLatin1String("AXMinimized"))
        return answer(facts.hasState(atoms.netWmStateHidden));
    if (attribute == QLatin1String("AXFullScreen"))
        return answer(facts.hasState(atoms.netWmStateFullscreen));
    // With no active window the comparison of the empty optional with an id is false.
    if (attribute == QLatin1String("AXMain") || attribute == QLatin1String("AXFocused"))
        return answer(target.active == facts.window);
    if (attribute == QLatin1String("AXParent"))
        return answer(AXElement {target.pid, 0});
    if (attribute == QLatin1String("AXCloseButton"))
        return answer(buttonElement(self, ButtonKind::close));
    if (attribute == QLatin1String("AXMinimizeButton"))
        return answer(buttonElement(self, ButtonKind::minimize));
    if (attribute == QLatin1String("AXZoomButton"))
        return answer(buttonElement(self, ButtonKind::zoom));
    return missing(AXErrorCode::attributeUnsupported);
}

// Checks in a fixed order: an element that no longer resolves, then a kind without settable
// attributes, then a busy application. Only then are the attribute and its value looked at.
AXError X11Accessibility::setAttributeValue(const AXElement& element, const QString& attribute, const AXAttributeValue& value)
{
    const auto target = resolve(element);
    if (!target)
        return AXErrorCode::invalidElement;
    if (target->kind == Target::Kind::systemWide || target->kind == Target::Kind::button)
        return AXErrorCode::attributeUnsupported;
    if (isBusy(*target, element))
        return AXErrorCode::cannotComplete;
    if (target->kind == Target::Kind::application)
        return setApplicationAttribute(*target, attribute, value);
    return setWindowAttribute(*target, attribute, value);
}

AXError X11Accessibility::setApplicationAttribute(const Target& target, const QString& attribute, const AXAttributeValue& value)
{
    const auto flag = flagOf(value);
    if (attribute == QLatin1String("AXHidden")) {
        if (!flag)
            return AXErrorCode::illegalArgument;
        const bool isDone = *flag ? applications.hide(target.pid) : applications.unhide(target.pid);
        return isDone ? AXErrorCode::success : AXErrorCode::failure;
    }
    if (attribute == QLatin1String("AXFrontmost")) {
        // Nothing on X puts an application behind the others on request.
        if (!flag || !*flag)
            return AXErrorCode::illegalArgument;
        return applications.activate(target.pid) ? AXErrorCode::success : AXErrorCode::failure;
    }
    return AXErrorCode::attributeUnsupported;
}

// For minimising, full screen and geometry, success means that the command was issued, not that
// the window manager followed it. The outcome shows when the picture changes and refresh reports
// it.
AXError X11Accessibility::setWindowAttribute(const Target& target, const QString& attribute, const AXAttributeValue& value)
{
    const XAtoms& atoms = connection.atoms();
    const XWindowFacts& facts = *target.window;
    const xcb_window_t window = facts.window;
    const auto flag = flagOf(value);
    if (attribute == QLatin1String("AXMinimized")) {
        if (!flag)
            return AXErrorCode::illegalArgument;
        // Clearing the flag activates the window, so it also asks for the front and does not
        // merely reappear.
        if (*flag)
            commands.iconify(window);
        else
            commands.activate(window);
        return AXErrorCode::success;
    }
    if (attribute == QLatin1String("AXFullScreen")) {
        if (!flag)
            return AXErrorCode::illegalArgument;
        const auto action = *flag ? XWindowCommands::StateAction::add : XWindowCommands::StateAction::remove;
        commands.changeState(window, action, atoms.netWmStateFullscreen);
        return AXErrorCode::success;
    }
    if (attribute == QLatin1String("AXMain") || attribute == QLatin1String("AXFocused")) {
        // Only another window can take it away.
        if (!flag || !*flag)
            return AXErrorCode::illegalArgument;
        applications.noteActivationRequest(target.pid, window);
        return applications.bringForward(facts) ? AXErrorCode::success : AXErrorCode::failure;
    }
    // A window without known extents counts as undecorated, so frame size and client size are then
    // the same.
    const XFrameExtents extents = facts.frameExtents.value_or(XFrameExtents {});
    // North-west gravity: the position is the frame's top left, wherever the client sits in it.
    // Only the values written go out: a move and a resize sent one after the other must not undo
    // each other with what the window had before the window manager took in the first.
    XMoveResize change;
    change.gravity = XCB_GRAVITY_NORTH_WEST;
    if (attribute == QLatin1String("AXPosition")) {
        const auto point = pairOf(value, AXValue::Type::point);
        if (!point)
            return AXErrorCode::illegalArgument;
        change.x = coordinate(point->first);
        change.y = coordinate(point->second);
    } else if (attribute == QLatin1String("AXSize")) {
        const auto size = pairOf(value, AXValue::Type::size);
        if (!size)
            return AXErrorCode::illegalArgument;
        // The caller gives a frame size, the command takes a client size. With extents of 5 left,
        // 5 right, 25 top and 5 bottom, a size of 800 by 600 asks for a client of 790 by 570.
        change.width = clientLength(size->first, extents.left + extents.right);
        change.height = clientLength(size->second, extents.top + extents.bottom);
    } else {
        return AXErrorCode::attributeUnsupported;
    }
    commands.moveResize(window, change);
    return AXErrorCode::success;
}

AXError X11Accessibility::performAction(const AXElement& element, const QString& action)
{
    const auto target = resolve(element);
    if (!target)
        return AXErrorCode::invalidElement;
    const bool isWindowAction = target->kind == Target::Kind::window && action == QLatin1String("AXRaise");
    const bool isPress = target->kind == Target::Kind::button && action == QLatin1String("AXPress");
    // An action that does not fit the element is refused before the ping, so it costs no waiting.
    // Past this point the target is a window or a button, and its window is set.
    if (!isWindowAction && !isPress)
        return AXErrorCode::actionUnsupported;
    if (isBusy(*target, element))
        return AXErrorCode::cannotComplete;
    const XAtoms& atoms = connection.atoms();
    const xcb_window_t window = target->window->window;
    if (isWindowAction) {
        applications.noteActivationRequest(element.pid, window);
        return applications.bringForward(*target->window) ? AXErrorCode::success : AXErrorCode::failure;
    }
    switch (target->button) {
    case ButtonKind::close:
        commands.close(window);
        break;
    case ButtonKind::minimize:
        commands.iconify(window);
        break;
    case ButtonKind::zoom:
        // The window module enters and leaves full screen through this button, as through the
        // green one of the system it was written for; a maximised window would read as neither.
        commands.changeState(window, XWindowCommands::StateAction::toggle, atoms.netWmStateFullscreen);
        break;
    }
    return AXErrorCode::success;
}

// Checks only that the element resolves and sends no ping. The system-wide element succeeds with
// pid -1.
std::pair<AXError, std::int32_t> X11Accessibility::getPid(const AXElement& element)
{
    if (!resolve(element))
        return {AXErrorCode::invalidElement, 0};
    return {AXErrorCode::success, element.pid};
}

// Only a window element has an answer; applications, buttons and the system-wide element give
// failure.
std::pair<AXError, std::uint32_t> X11Accessibility::getWindow(const AXElement& element)
{
    const auto target = resolve(element);
    if (!target)
        return {AXErrorCode::invalidElement, 0};
    if (target->kind != Target::Kind::window)
        return {AXErrorCode::failure, 0};
    return {AXErrorCode::success, target->window->window};
}

AXError X11Accessibility::setMessagingTimeout(const AXElement& element, float seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return AXErrorCode::illegalArgument;
    // The cap at a million seconds keeps the multiplication and rounding within range. 0.25
    // seconds become 250 ms, while 0.0004 round to 0 and so count as a reset.
    const auto timeout = std::chrono::milliseconds(std::llround(std::min<double>(seconds, 1e6) * 1000));
    // Zero goes back to the default.
    std::optional<std::chrono::milliseconds> chosen;
    if (timeout.count() > 0)
        chosen = std::min(timeout, longestMessagingTimeout);
    std::lock_guard lock(mutex);
    // The system-wide element sets the timeout for the whole process. For other elements a reset
    // erases the entry, so that messagingTimeout falls through to the process value. The element
    // is not resolved, so it need not exist.
    if (element == AXElement {-1, 0})
        processTimeout = chosen;
    else if (chosen)
        elementTimeouts[{element.pid, element.id}] = *chosen;
    else
        elementTimeouts.erase({element.pid, element.id});
    return AXErrorCode::success;
}

std::pair<AXError, AXObserverID> X11Accessibility::createObserver(std::int32_t pid, AXObserverCallback callback)
{
    // The application must have a window at this moment, since it would not resolve otherwise.
    // Failures come with id 0.
    if (!callback || pid <= 0 || !resolve(applicationElement(pid)))
        return {AXErrorCode::illegalArgument, 0};
    std::lock_guard lock(mutex);
    const AXObserverID id = nextObserver++;
    observers.emplace(id, Observer {pid, std::move(callback), {}});
    return {AXErrorCode::success, id};
}

AXError X11Accessibility::addNotification(AXObserverID observer, const AXElement& element, const QString& notification)
{
    std::lock_guard lock(mutex);
    const auto found = observers.find(observer);
    if (found == observers.end())
        return AXErrorCode::invalidObserver;
    // Only the pid is compared, so a registration is accepted for a window that is not there. An
    // id of 0 registers for the application and, through deliver, for all its windows.
    if (element.pid != found->second.pid)
        return AXErrorCode::illegalArgument;
    if (!isSupported(notification))
        return AXErrorCode::notificationUnsupported;
    // The registrations are a set, so a repeated pair of element and notification is not inserted
    // and is reported as a duplicate.
    if (!found->second.registrations.insert({element.id, notification}).second)
        return AXErrorCode::notificationAlreadyRegistered;
    return AXErrorCode::success;
}

AXError X11Accessibility::removeNotification(AXObserverID observer, const AXElement& element, const QString& notification)
{
    std::lock_guard lock(mutex);
    const auto found = observers.find(observer);
    if (found == observers.end())
        return AXErrorCode::invalidObserver;
    return found->second.registrations.erase({element.id, notification}) ? AXErrorCode::success : AXErrorCode::failure;
}

// An unknown id is ignored. Calls that deliver has already collected hold their own copy of the
// callback and still run.
void X11Accessibility::destroyObserver(AXObserverID observer)
{
    std::lock_guard lock(mutex);
    observers.erase(observer);
}

// Compares the picture with the last known windows, collects the differences and delivers them
// together at the end. A null argument means that everything is compared. The order of the steps
// sets the order of the news: destroyed windows, then new and changed ones, then the active
// window, then hidden or shown applications.
void X11Accessibility::refresh(const XDesktopPicture::Changes* changed)
{
    const XAtoms& atoms = connection.atoms();
    const auto state = picture.state();
    // What is there when the picture first settles is the baseline, not news.
    const bool announces = hasBaseline;
    // Set after announces has read the old value, so the pass in which the picture settles still
    // only fills the tables and reports nothing.
    if (state->isSettled)
        hasBaseline = true;
    // Hides the member of the same name, which holds the subscription to the picture.
    std::vector<Change> changes;
    std::set<std::int32_t> touched;
    const auto knownOf = [&](const XWindowFacts& client) {
        // The pid stays 0 when the window names none or one too large for a signed 32-bit number.
        // Such a window is tracked but causes no notification.
        Known seen {0, client.title, client.frameGeometry(), client.hasState(atoms.netWmStateHidden)};
        if (client.pid && *client.pid <= std::uint32_t(std::numeric_limits<std::int32_t>::max()))
            seen.pid = std::int32_t(*client.pid);
        return seen;
    };
    // Only the windows that changed are compared, but the list as a whole when it changed.
    const bool isListChanged = !changed || changed->clients;
    if (isListChanged) {
        for (auto entry = known.begin(); entry != known.end();) {
            if (state->find(entry->first)) {
                ++entry;
                continue;
            }
            if (entry->second.pid > 0) {
                changes.push_back({{entry->second.pid, entry->first}, elementDestroyed});
                // Touched applications get their hidden state worked out again below. A lost
                // window matters there: if the only visible one goes, the application counts as
                // hidden.
                touched.insert(entry->second.pid);
            }
            entry = known.erase(entry);
        }
    }
    const auto compare = [&](const XWindowFacts& client) {
        Known seen = knownOf(client);
        const xcb_window_t window = client.window;
        const auto entry = known.find(window);
        if (entry == known.end()) {
            if (seen.pid > 0) {
                changes.push_back({{seen.pid, window}, windowCreated});
                touched.insert(seen.pid);
            }
            known.emplace(window, std::move(seen));
            return;
        }
        // Stores the new facts and keeps the old ones for the comparison, so each difference is
        // reported once.
        const Known before = std::exchange(entry->second, seen);
        if (seen.pid <= 0)
            return;
        const AXElement element {seen.pid, window};
        if (before.title != seen.title)
            changes.push_back({element, titleChanged});
        if (before.frame.x != seen.frame.x || before.frame.y != seen.frame.y)
            changes.push_back({element, windowMoved});
        if (before.frame.width != seen.frame.width || before.frame.height != seen.frame.height)
            changes.push_back({element, windowResized});
        if (before.isHidden != seen.isHidden) {
            changes.push_back({element, seen.isHidden ? windowMiniaturized : windowDeminiaturized});
            touched.insert(seen.pid);
        }
    };
    if (isListChanged) {
        for (const auto& client : state->clients) {
            // When the list changed, an unchanged window that is already known is skipped. A new
            // one is compared even if the change set does not name it.
            if (!known.contains(client->window) || !changed || changed->windows.contains(client->window))
                compare(*client);
        }
    } else {
        for (const xcb_window_t window : changed->windows) {
            if (const XWindowFacts* client = state->find(window))
                compare(*client);
        }
    }

    // Comes after the comparison, so a window that appeared and became active in one step is
    // already known, and its creation is reported first.
    if (state->active != active) {
        active = state->active;
        const auto entry = active ? known.find(*active) : known.end();
        if (entry != known.end() && entry->second.pid > 0) {
            const AXElement element {entry->second.pid, *active};
            changes.push_back({element, mainWindowChanged});
            changes.push_back({element, focusedWindowChanged});
        }
    }

    // An application counts as hidden when all its known windows are. With two windows, minimising
    // the first changes nothing; minimising the second turns the state from false to true and
    // reports AXApplicationHidden on the application element.
    for (const std::int32_t pid : touched) {
        bool hasClients = false;
        bool isHidden = true;
        for (const auto& [window, client] : known) {
            if (client.pid == pid) {
                hasClients = true;
                isHidden = isHidden && client.isHidden;
            }
        }
        const auto before = hiddenApplications.find(pid);
        if (!hasClients) {
            if (before != hiddenApplications.end())
                hiddenApplications.erase(before);
            continue;
        }
        // An application seen for the first time has no earlier state, so its state is only
        // recorded, even if it starts out hidden.
        if (before != hiddenApplications.end() && before->second != isHidden)
            changes.push_back({{pid, 0}, isHidden ? applicationHidden : applicationShown});
        hiddenApplications[pid] = isHidden;
    }
    if (announces)
        deliver(changes);
}

// First collects the matching calls under the lock, then runs them without it, so that a callback
// may add or remove registrations or destroy its observer.
void X11Accessibility::deliver(const std::vector<Change>& changes)
{
    if (changes.empty())
        return;
    struct Call {
        AXObserverCallback callback;
        // Points into the caller's vector, which outlives the calls because they all run before
        // this method returns.
        const Change* change;
    };
    std::vector<Call> calls;
    {
        std::lock_guard lock(mutex);
        for (const Change& change : changes) {
            for (const auto& [id, observer] : observers) {
                if (observer.pid != change.element.pid)
                    continue;
                // Id 0 is the application element, whose registration also covers its windows. An
                // observer registered for both the window and the application is still called once
                // per change, with the window as the element.
                if (observer.registrations.contains({change.element.id, change.notification})
                    || observer.registrations.contains({0, change.notification}))
                    calls.push_back({observer.callback, &change});
            }
        }
    }
    for (const Call& call : calls)
        call.callback(call.change->element, call.change->notification);
}

} // namespace lumenfly
