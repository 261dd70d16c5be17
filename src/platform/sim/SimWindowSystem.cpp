/*
 * Simulates the window server, the accessibility calls, screen capture and private library loading
 * from one in-memory set of windows, Spaces and observers. Test helpers and simulated system calls
 * change the same state under one lock, held through Access, and changes queue notifications that
 * run once the lock is free. An accessibility call is first recorded, then checked for a hung
 * process or an injected error, and then answered from the window's spec. Window lists are cached
 * until something invalidates them. The library part at the end stands apart, with its own mutex.
 */
#include "platform/sim/SimWindowSystem.h"

#include "platform/sim/SimScreens.h"
#include "platform/sim/SimWorkspace.h"
#include "runtime/ManualExecutor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumenfly {
namespace {

// Bit 32 marks an element id as a button. Window element numbers must stay below 2^30, or the
// shift in buttonOf would run into this bit.
constexpr std::uint64_t buttonBase = std::uint64_t(1) << 32;
constexpr std::uint32_t tokenMarker = 0x636F636F;
constexpr CGError cgIllegalArgument = 1001;

// The kinds fill the two low bits of a button id, so they must stay within 1 to 3; kindOf treats 0
// as unknown.
enum ButtonKind : std::uint64_t { closeKind = 1, minimizeKind = 2, zoomKind = 3 };

AXElement buttonOf(const AXElement& window, ButtonKind kind)
{
    // Packs the window and the kind into one id that kindOf can take apart again. The close button
    // of window element 3 gets 2^32 + (3 << 2) + 1 = 2^32 + 13.
    return {window.pid, buttonBase | (window.id << 2) | kind};
}

PValue boundsDictionary(const RectF& frame)
{
    return PValue::Dictionary {
        {QStringLiteral("X"), frame.origin.x},
        {QStringLiteral("Y"), frame.origin.y},
        {QStringLiteral("Width"), frame.size.width},
        {QStringLiteral("Height"), frame.size.height},
    };
}

} // namespace

// Holds the lock for one public call. What the call tells others waits until the outermost call on
// this thread has let go of the lock, so nobody called out to finds it held.
class SimWindowSystem::Access {
public:
    explicit Access(const SimWindowSystem& system) : system(system)
    {
        // Public calls use one another while holding the lock, so the same thread may lock it
        // several times; depth tells the outermost hold from the nested ones.
        system.mutex.lock();
        ++system.depth;
    }
    ~Access()
    {
        std::vector<std::function<void()>> due;
        // The queue is moved out while the lock is still held, so another thread can neither add
        // to it nor run the same calls a second time.
        if (--system.depth == 0)
            due = std::exchange(system.deferred, {});
        system.mutex.unlock();
        // By now depth is back to 0, so a call that enters the system again starts a new outermost
        // hold and flushes whatever it queues itself.
        for (auto& call : due)
            call();
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

private:
    const SimWindowSystem& system;
};

// Listens to the workspace in two ways. A termination event closes the windows of the process and
// tells observers, while a vanishing drops them without a notification.
SimWindowSystem::SimWindowSystem(SimWorkspace& workspace, SimScreens& screens)
    : workspace(workspace)
    , screens(screens)
    , workspaceEvents(workspace.notifications().subscribe([this](const WorkspaceEvent& event) { onWorkspaceEvent(event); }))
    , vanishings(workspace.onVanish([this](std::int32_t pid) { forgetWindowsOf(pid); }))
{
}

SimWindowSystem::~SimWindowSystem() = default;

void SimWindowSystem::attachExecutor(Executor* executor)
{
    Access access(*this);
    attached = executor;
    // Null for any other kind of executor. A call to a hung process then fails at once without
    // moving a clock.
    virtualTime = dynamic_cast<ManualExecutor*>(executor);
}

std::uint32_t SimWindowSystem::createWindow(const WindowSpec& spec)
{
    Access access(*this);
    invalidate();
    const std::uint32_t number = nextWindow++;
    // Without a Space in its spec, the window opens on the one shown now.
    Window window {number, spec, spec.space.value_or(shownSpace), false, false, std::nullopt};
    // Element numbers count up separately for each process. They start at 1 because an id of 0
    // means the application itself.
    auto& next = nextElement[spec.pid];
    if (next == 0)
        next = 1;
    if (!window.spec.elementNumber)
        window.spec.elementNumber = next;
    // Keeps automatic numbers clear of explicit ones. After an explicit 7 the next automatic
    // number is 8, and a later explicit 3 leaves it at 8 because of the max.
    next = std::max(next, *window.spec.elementNumber + 1);
    byElement[{spec.pid, *window.spec.elementNumber}] = number;
    const AXElement element {spec.pid, *window.spec.elementNumber};
    // From here on the stored spec has an element number, which is why other methods dereference
    // it without a check.
    windows.emplace(number, std::move(window));
    // The front of stacking is the front-most window, so a new window opens above the others.
    stacking.insert(stacking.begin(), number);
    // This queues the main and focus notifications ahead of the creation one below.
    if (spec.isMain)
        setMain(number);
    notify(element, QStringLiteral("AXWindowCreated"));
    return number;
}

std::uint32_t SimWindowSystem::makeGhostWindow(const WindowSpec& spec)
{
    // Holding the lock across createWindow keeps its notifications back until the ghost flag is
    // set, so no observer sees the window as an ordinary one first.
    Access access(*this);
    const auto number = createWindow(spec);
    find(number)->isGhost = true;
    return number;
}

void SimWindowSystem::closeWindow(std::uint32_t number)
{
    Access access(*this);
    auto* window = find(number);
    if (!window)
        return;
    // Built before the window is forgotten, because the notification is sent when the window's
    // data is already gone.
    const AXElement element {window->spec.pid, *window->spec.elementNumber};
    // Must come before forget: it needs the window's return record to remove the Space that full
    // screen created and, if that Space was showing, to go back to another.
    dropFullScreenSpace(*window, true);
    forget(number);
    notify(element, QStringLiteral("AXUIElementDestroyed"));
}

void SimWindowSystem::minimize(std::uint32_t window, bool isMinimized)
{
    Access access(*this);
    auto* found = find(window);
    // Setting the state the window already has is silent, so observers hear of real changes alone.
    if (!found || found->spec.isMinimized == isMinimized)
        return;
    found->spec.isMinimized = isMinimized;
    notify(*windowElement(window), isMinimized ? QStringLiteral("AXWindowMiniaturized") : QStringLiteral("AXWindowDeminiaturized"));
}

void SimWindowSystem::setFullScreen(std::uint32_t number, bool isFullScreen)
{
    Access access(*this);
    auto* window = find(number);
    if (!window || window->spec.isFullScreen == isFullScreen)
        return;
    window->spec.isFullScreen = isFullScreen;
    if (isFullScreen) {
        // Full screen gets a Space of its own. It has to be in the list before showSpace runs,
        // since that ignores Spaces it does not know.
        const std::uint64_t own = nextSpace++;
        spaces.push_back(own);
        // Saves the old frame and Space before the next two lines overwrite them; leaving full
        // screen restores from here.
        window->fullScreenReturn = FullScreenReturn {window->spec.frame, window->space, own};
        window->space = own;
        // Fills the display that the window overlaps most, judged by its frame from before the
        // change.
        changeFrame(*window, displayFrame(displayIndexOf(window->spec.frame)));
        showSpace(own, true);
    } else if (window->fullScreenReturn) {
        // A window made full screen from the start has no earlier place to go back to.
        const RectF frame = window->fullScreenReturn->frame;
        // The frame was copied out first because this call clears fullScreenReturn.
        const auto earlier = leaveFullScreenSpace(*window);
        changeFrame(*window, frame);
        showSpace(earlier, true);
    }
}

void SimWindowSystem::move(std::uint32_t window, const RectF& frame)
{
    Access access(*this);
    if (auto* found = find(window))
        changeFrame(*found, frame);
}

void SimWindowSystem::retitle(std::uint32_t window, std::optional<QString> title)
{
    Access access(*this);
    if (auto* found = find(window)) {
        // An empty optional takes the title away. Reading AXTitle then answers noValue, and the
        // window list entry has no name key.
        found->spec.title = std::move(title);
        notify(*windowElement(window), QStringLiteral("AXTitleChanged"));
    }
}

void SimWindowSystem::setMain(std::uint32_t window)
{
    Access access(*this);
    auto* found = find(window);
    if (!found)
        return;
    // Main is a property per application, so windows of other processes keep their flag.
    for (auto& [number, other] : windows) {
        if (other.spec.pid == found->spec.pid)
            other.spec.isMain = number == window;
    }
    // Becoming main also raises the window to the front of the stacking order across applications.
    std::erase(stacking, window);
    stacking.insert(stacking.begin(), window);
    const auto element = *windowElement(window);
    notify(element, QStringLiteral("AXMainWindowChanged"));
    notify(element, QStringLiteral("AXFocusedWindowChanged"));
}

void SimWindowSystem::setRefusesClose(std::uint32_t window, bool refuses)
{
    Access access(*this);
    if (auto* found = find(window))
        found->refusesClose = refuses;
}

std::uint64_t SimWindowSystem::addSpace()
{
    Access access(*this);
    spaces.push_back(nextSpace++);
    return spaces.back();
}

void SimWindowSystem::switchSpace(std::uint64_t space)
{
    // Switching this way sends no workspace event, unlike the switches caused by full screen.
    Access access(*this);
    showSpace(space, false);
}

std::uint64_t SimWindowSystem::currentSpace() const
{
    Access access(*this);
    return shownSpace;
}

void SimWindowSystem::moveToSpace(std::uint32_t window, std::uint64_t space)
{
    Access access(*this);
    // The Space is not checked against the known ones. A window put on an unknown Space stays off
    // screen, because showSpace never shows such a Space.
    if (auto* found = find(window))
        found->space = space;
}

void SimWindowSystem::hangApp(std::int32_t pid, bool isHung)
{
    Access access(*this);
    // While a process is in this set, calls that consult fault() answer cannotComplete for its
    // elements.
    if (isHung)
        hung.insert(pid);
    else
        hung.erase(pid);
}

void SimWindowSystem::removeWindowsOf(std::int32_t pid)
{
    Access access(*this);
    // The numbers are gathered first because closeWindow erases from the map being walked.
    std::vector<std::uint32_t> gone;
    for (const auto& [number, window] : windows) {
        if (window.spec.pid == pid)
            gone.push_back(number);
    }
    for (auto number : gone)
        closeWindow(number);
    hung.erase(pid);
}

void SimWindowSystem::silenceObservers()
{
    Access access(*this);
    // Marks the observers that exist now. Notifications already queued are still delivered, since
    // the flag is read when notify runs.
    for (auto& [id, observer] : observers)
        observer.isSilenced = true;
}

std::optional<AXElement> SimWindowSystem::windowElement(std::uint32_t window) const
{
    Access access(*this);
    const auto found = windows.find(window);
    if (found == windows.end())
        return std::nullopt;
    return AXElement {found->second.spec.pid, *found->second.spec.elementNumber};
}

std::optional<AXElement> SimWindowSystem::closeButtonElement(std::uint32_t window) const
{
    Access access(*this);
    const auto element = windowElement(window);
    if (!element || !windows.at(window).spec.hasCloseButton)
        return std::nullopt;
    return buttonOf(*element, closeKind);
}

bool SimWindowSystem::hasWindow(std::uint32_t window) const
{
    Access access(*this);
    return windows.contains(window);
}

bool SimWindowSystem::isOnScreen(std::uint32_t number) const
{
    Access access(*this);
    const auto found = windows.find(number);
    // The window's own state is not enough: a hidden application takes its windows off screen as
    // well, so the running applications are fetched too.
    return found != windows.end() && isOnScreen(found->second, applicationsByPid());
}

// The applications come in as a map so that a caller checking many windows asks the workspace
// once. A window whose process is not in the map counts as not hidden.
bool SimWindowSystem::isOnScreen(const Window& window, const std::map<std::int32_t, RunningApplication>& applications) const
{
    const auto application = applications.find(window.spec.pid);
    const bool isHidden = application != applications.end() && application->second.isHidden;
    return !window.isGhost && !window.spec.isMinimized && !isHidden && window.space == shownSpace;
}

std::map<std::int32_t, RunningApplication> SimWindowSystem::applicationsByPid() const
{
    std::map<std::int32_t, RunningApplication> byPid;
    for (auto& application : workspace.runningApplications())
        byPid.emplace(application.pid, std::move(application));
    return byPid;
}

void SimWindowSystem::injectError(const AXElement& element, const QString& attribute, AXError error)
{
    Access access(*this);
    // The third part of the key is whatever name the call hands to fault(): an attribute, an
    // action, a notification, or "#pid" and "#window" for getPid and getWindow. An error here wins
    // over an injected value for the same key.
    injectedErrors[{element.pid, element.id, attribute}] = error;
}

void SimWindowSystem::injectValue(const AXElement& element, const QString& attribute, AXAttributeValue value)
{
    Access access(*this);
    // Read by copyAttributeValue and, under "#window", by getWindow. The element need not exist
    // for the value to be returned.
    injectedValues[{element.pid, element.id, attribute}] = std::move(value);
}

void SimWindowSystem::clearInjections()
{
    Access access(*this);
    injectedErrors.clear();
    injectedValues.clear();
}

void SimWindowSystem::editWindowInfo(std::uint32_t window, std::function<void(PValue::Dictionary&)> edit)
{
    Access access(*this);
    // A list cached before the edit was set would otherwise go on being served without it.
    invalidate();
    // Stays in force until it is replaced or the window is forgotten. It runs when a list is
    // built, not on each request, as its result is cached with the list.
    infoEdits[window] = std::move(edit);
}

void SimWindowSystem::setWindowListAvailable(bool isAvailable)
{
    Access access(*this);
    isWindowListAvailable = isAvailable;
}

void SimWindowSystem::setRemoteTokensAvailable(bool isAvailable)
{
    Access access(*this);
    remoteTokens = isAvailable;
}

bool SimWindowSystem::hasRemoteTokens() const
{
    Access access(*this);
    return remoteTokens;
}

void SimWindowSystem::setTrusted(bool isTrusted)
{
    Access access(*this);
    trusted = isTrusted;
}

void SimWindowSystem::setPermissionsFixed(bool isFixed)
{
    Access access(*this);
    // One flag answers for both the accessibility and the screen capture permission.
    permissionsFixed = isFixed;
}

bool SimWindowSystem::isTrustFixed() const
{
    Access access(*this);
    return permissionsFixed;
}

bool SimWindowSystem::isScreenCaptureAccessFixed() const
{
    Access access(*this);
    return permissionsFixed;
}

void SimWindowSystem::setScreenCaptureAllowed(bool isAllowed)
{
    Access access(*this);
    captureAllowed = isAllowed;
}

void SimWindowSystem::setShareableContentLatency(Seconds latency)
{
    Access access(*this);
    contentLatency = latency;
}

void SimWindowSystem::setShareableContentError(std::optional<QString> error)
{
    Access access(*this);
    contentError = std::move(error);
}

void SimWindowSystem::editShareableContent(std::function<void(ShareableContent&)> edit)
{
    Access access(*this);
    // Applied to content built by later requests, outside the lock and before the completion gets
    // it.
    contentEdit = std::move(edit);
}

int SimWindowSystem::shareableContentRequests() const
{
    Access access(*this);
    return contentRequests;
}

std::vector<std::vector<std::uint32_t>> SimWindowSystem::captureRequests() const
{
    Access access(*this);
    return captures;
}

int SimWindowSystem::screenCaptureRegistrations() const
{
    Access access(*this);
    return captureRegistrations;
}

int SimWindowSystem::trustPrompts() const
{
    Access access(*this);
    return prompts;
}

std::vector<SimWindowSystem::AXCall> SimWindowSystem::callLog() const
{
    Access access(*this);
    return calls;
}

void SimWindowSystem::clearCallLog()
{
    Access access(*this);
    calls.clear();
}

void SimWindowSystem::setCallLogEnabled(bool isEnabled)
{
    Access access(*this);
    isLogging = isEnabled;
}

void SimWindowSystem::setCallHook(std::function<void(const AXCall&)> hook)
{
    Access access(*this);
    callHook = std::move(hook);
}

QImage SimWindowSystem::imageFor(std::uint32_t window)
{
    QImage image(4, 4, QImage::Format_RGB32);
    // Paints the window number into the colour so a test can tell whose image it holds. Window
    // 9001 is 0x2329, giving the pixel 0xff002329; only the low 24 bits survive.
    image.fill(QColor::fromRgb(QRgb(0xff000000u | (window & 0xffffffu))));
    return image;
}

std::optional<std::uint32_t> SimWindowSystem::windowNumberIn(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    // Masks off the alpha byte that imageFor set, so 0xff002329 reads back as 9001. An image from
    // elsewhere yields a number too, just a meaningless one.
    return std::uint32_t(image.pixel(0, 0) & 0xffffffu);
}

// Accessibility

bool SimWindowSystem::isProcessTrusted()
{
    Access access(*this);
    return trusted;
}

bool SimWindowSystem::isProcessTrustedWithPrompt(bool prompt)
{
    Access access(*this);
    if (prompt)
        ++prompts;
    // The prompt is counted and nothing more; the answer changes through setTrusted alone.
    return trusted;
}

std::optional<AXElement> SimWindowSystem::createWithRemoteToken(const QByteArray& token)
{
    // The layout read here is the process id in bytes 0 to 3, the marker in 8 to 11 and the
    // element id in 12 to 19. Bytes 4 to 7 are not looked at.
    if (token.size() != 20)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(token.constData());
    auto little = [bytes](int offset, int size) {
        std::uint64_t value = 0;
        // Goes from the last byte to the first, so the first ends up lowest: the bytes 2A 01 00 00
        // give 0x012A, which is 298.
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | bytes[offset + i];
        return value;
    };
    if (little(8, 4) != tokenMarker)
        return std::nullopt;
    const AXElement element {std::int32_t(std::uint32_t(little(0, 4))), little(12, 8)};
    // A malformed token returns before this and leaves no trace in the log, while a well-formed
    // one is logged even when tokens are switched off.
    record("createWithRemoteToken", element, {});
    if (!hasRemoteTokens())
        return std::nullopt;
    // Nothing checks that the element exists. A stale id shows up at the next call on it, as
    // invalidElement from copyAttributeValue for example.
    return element;
}

AXAnswer SimWindowSystem::copyAttributeValue(const AXElement& element, const QString& attribute)
{
    // Recorded before the lock is taken, so the hook runs without it and can change the world that
    // the rest of this call then reads. The other accessibility calls keep the same order.
    record("copyAttributeValue", element, attribute);
    Access access(*this);
    // The order matters: a hung process beats an injected error, which beats an injected value,
    // which beats the simulated state.
    if (const auto error = fault(element, attribute))
        return {*error, {}};
    const auto injected = injectedValues.find({element.pid, element.id, attribute});
    if (injected != injectedValues.end())
        return {AXErrorCode::success, injected->second};
    // attributeOf writes the error on failure and leaves it alone otherwise, so it has to start
    // out as success.
    AXError error = AXErrorCode::success;
    auto value = attributeOf(element, attribute, error);
    return {error, error == AXErrorCode::success ? std::move(value) : AXAttributeValue {}};
}

AXAttributeValue SimWindowSystem::attributeOf(const AXElement& element, const QString& attribute, AXError& error) const
{
    const Window* window = nullptr;
    const auto kind = kindOf(element, &window);
    // Lets each failing branch set the error and return an empty value in one expression.
    auto missing = [&error](AXError code) {
        error = code;
        return AXAttributeValue {};
    };
    switch (kind) {
    case ElementKind::unknown:
        return missing(AXErrorCode::invalidElement);
    case ElementKind::systemWide:
        if (attribute == QLatin1String("AXRole"))
            return "AXSystemWide";
        return missing(AXErrorCode::attributeUnsupported);
    case ElementKind::application: {
        // kindOf has already found the application, but this second lookup is checked as well
        // before it is dereferenced.
        const auto application = workspace.runningApplication(element.pid);
        if (!application)
            return missing(AXErrorCode::invalidElement);
        if (attribute == QLatin1String("AXRole"))
            return "AXApplication";
        if (attribute == QLatin1String("AXTitle"))
            return application->localizedName ? AXAttributeValue(PValue(*application->localizedName)) : missing(AXErrorCode::noValue);
        if (attribute == QLatin1String("AXHidden"))
            return application->isHidden;
        if (attribute == QLatin1String("AXWindows") || attribute == QLatin1String("AXChildren")) {
            std::vector<AXElement> listed;
            // Follows the stacking order, so the front-most window comes first. Windows that
            // isListed rejects are left out even though their elements still answer.
            for (const Window* candidate : windowsInOrder()) {
                if (candidate->spec.pid == element.pid && isListed(*candidate))
                    listed.push_back({element.pid, *candidate->spec.elementNumber});
            }
            return AXAttributeValue::elements(listed);
        }
        // Both attributes give the same window, the one flagged main. It is found even if it sits
        // on another Space and is missing from AXWindows.
        if (attribute == QLatin1String("AXFocusedWindow") || attribute == QLatin1String("AXMainWindow")) {
            for (const Window* candidate : windowsInOrder()) {
                if (candidate->spec.pid == element.pid && candidate->spec.isMain)
                    return AXElement {element.pid, *candidate->spec.elementNumber};
            }
            return missing(AXErrorCode::noValue);
        }
        return missing(AXErrorCode::attributeUnsupported);
    }
    case ElementKind::closeButton:
    case ElementKind::minimizeButton:
    case ElementKind::zoomButton:
        if (attribute == QLatin1String("AXRole"))
            return "AXButton";
        // A button id carries its window's element number, so the parent comes from the window
        // that kindOf found.
        if (attribute == QLatin1String("AXParent"))
            return AXElement {element.pid, *window->spec.elementNumber};
        return missing(AXErrorCode::attributeUnsupported);
    case ElementKind::window:
        break;
    }

    const WindowSpec& spec = window->spec;
    const AXElement self {element.pid, *spec.elementNumber};
    if (attribute == QLatin1String("AXRole"))
        return PValue(spec.role);
    if (attribute == QLatin1String("AXSubrole"))
        return spec.subrole ? AXAttributeValue(PValue(*spec.subrole)) : missing(AXErrorCode::noValue);
    if (attribute == QLatin1String("AXTitle"))
        return spec.title ? AXAttributeValue(PValue(*spec.title)) : missing(AXErrorCode::noValue);
    if (attribute == QLatin1String("AXPosition"))
        return AXValue::point(spec.frame.origin.x, spec.frame.origin.y);
    if (attribute == QLatin1String("AXSize"))
        return AXValue::size(spec.frame.size.width, spec.frame.size.height);
    if (attribute == QLatin1String("AXMinimized"))
        return spec.isMinimized;
    if (attribute == QLatin1String("AXFullScreen"))
        return spec.isFullScreen;
    if (attribute == QLatin1String("AXMain"))
        return spec.isMain;
    // An id of 0 with the window's pid is the application element.
    if (attribute == QLatin1String("AXParent"))
        return AXElement {element.pid, 0};
    if (attribute == QLatin1String("AXCloseButton"))
        return spec.hasCloseButton ? AXAttributeValue(buttonOf(self, closeKind)) : missing(AXErrorCode::noValue);
    if (attribute == QLatin1String("AXMinimizeButton"))
        return spec.hasMinimizeButton ? AXAttributeValue(buttonOf(self, minimizeKind)) : missing(AXErrorCode::noValue);
    if (attribute == QLatin1String("AXZoomButton"))
        return AXAttributeValue(buttonOf(self, zoomKind));
    return missing(AXErrorCode::attributeUnsupported);
}

// Writes and presses go through the helpers a test calls, so they tell the observers the same.
AXError SimWindowSystem::setAttributeValue(const AXElement& element, const QString& attribute, const AXAttributeValue& value)
{
    record("setAttributeValue", element, attribute);
    Access access(*this);
    if (const auto error = fault(element, attribute))
        return *error;
    const Window* window = nullptr;
    const auto kind = kindOf(element, &window);
    // Null when the value is not a plain one, such as a point or a size. The flag then stays empty
    // and the boolean attributes below are refused.
    const PValue* plain = value.plain();
    const std::optional<bool> flag = plain ? plain->toBool() : std::nullopt;
    if (kind == ElementKind::application) {
        if (attribute != QLatin1String("AXHidden") || !flag)
            return AXErrorCode::attributeUnsupported;
        // The workspace tells its subscribers at once, so it hears of this once the lock is let go.
        defer([this, pid = element.pid, hides = *flag] {
            if (hides)
                workspace.hideApp(pid);
            else
                workspace.unhideApp(pid);
        });
        return AXErrorCode::success;
    }
    if (kind != ElementKind::window)
        return AXErrorCode::attributeUnsupported;
    // Number and frame are copied because the helpers look the window up again and change it; the
    // frame supplies whichever half the caller does not set.
    const std::uint32_t number = window->number;
    const RectF frame = window->spec.frame;
    double numbers[4] {};
    if (attribute == QLatin1String("AXMinimized") && flag)
        minimize(number, *flag);
    else if (attribute == QLatin1String("AXFullScreen") && flag)
        setFullScreen(number, *flag);
    else if (attribute == QLatin1String("AXMain") && flag.value_or(false))
        setMain(number);
    else if (attribute == QLatin1String("AXPosition") && value.value() && value.value()->getValue(AXValue::Type::point, numbers))
        move(number, {PointF {numbers[0], numbers[1]}, frame.size});
    else if (attribute == QLatin1String("AXSize") && value.value() && value.value()->getValue(AXValue::Type::size, numbers))
        move(number, {frame.origin, SizeF {numbers[0], numbers[1]}});
    else
        return AXErrorCode::attributeUnsupported;
    return AXErrorCode::success;
}

AXError SimWindowSystem::performAction(const AXElement& element, const QString& action)
{
    record("performAction", element, action);
    Access access(*this);
    if (const auto error = fault(element, action))
        return *error;
    const Window* window = nullptr;
    const auto kind = kindOf(element, &window);
    if (kind == ElementKind::window && action == QLatin1String("AXRaise")) {
        // Raising does everything setMain does, including the main flag and both notifications.
        setMain(window->number);
        return AXErrorCode::success;
    }
    if (action == QLatin1String("AXPress")) {
        switch (kind) {
        case ElementKind::closeButton:
            // A refused close still reports success, so the caller has to check whether the window
            // is really gone.
            if (!window->refusesClose)
                closeWindow(window->number);
            return AXErrorCode::success;
        case ElementKind::minimizeButton:
            minimize(window->number, true);
            return AXErrorCode::success;
        case ElementKind::zoomButton:
            // The zoom button toggles full screen, so pressing it twice brings the window back.
            setFullScreen(window->number, !window->spec.isFullScreen);
            return AXErrorCode::success;
        default:
            break;
        }
    }
    // Reached for elements that exist but do not know the action, and for elements that do not
    // exist; the error tells the two apart.
    return kind == ElementKind::unknown ? AXErrorCode::invalidElement : AXErrorCode::actionUnsupported;
}

std::pair<AXError, std::int32_t> SimWindowSystem::getPid(const AXElement& element)
{
    record("getPid", element, {});
    Access access(*this);
    // This call names no attribute, so a made-up key lets injectError reach it.
    if (const auto error = fault(element, QStringLiteral("#pid")))
        return {*error, 0};
    if (kindOf(element, nullptr) == ElementKind::unknown)
        return {AXErrorCode::invalidElement, 0};
    return {AXErrorCode::success, element.pid};
}

std::pair<AXError, std::uint32_t> SimWindowSystem::getWindow(const AXElement& element)
{
    record("getWindow", element, {});
    Access access(*this);
    if (const auto error = fault(element, QStringLiteral("#window")))
        return {*error, 0};
    const auto injected = injectedValues.find({element.pid, element.id, QStringLiteral("#window")});
    if (injected != injectedValues.end()) {
        const PValue* plain = injected->second.plain();
        // An injected value that is not a number yields window 0 together with success.
        return {AXErrorCode::success, plain ? std::uint32_t(plain->toInt().value_or(0)) : 0};
    }
    const Window* window = nullptr;
    // Applications and buttons fail here in the same way as unknown elements.
    if (kindOf(element, &window) != ElementKind::window)
        return {AXErrorCode::failure, 0};
    return {AXErrorCode::success, window->number};
}

AXError SimWindowSystem::setMessagingTimeout(const AXElement& element, float seconds)
{
    record("setMessagingTimeout", element, {});
    Access access(*this);
    if (seconds < 0)
        return AXErrorCode::illegalArgument;
    // A timeout set on the system-wide element applies to elements without one of their own;
    // fault() looks them up in that order.
    if (element == systemWideElement())
        processTimeout = seconds;
    else
        elementTimeouts[{element.pid, element.id}] = seconds;
    return AXErrorCode::success;
}

std::pair<AXError, AXObserverID> SimWindowSystem::createObserver(std::int32_t pid, AXObserverCallback callback)
{
    record("createObserver", applicationElement(pid), {});
    Access access(*this);
    // The process has to be running, but a hung one still gets its observer, because fault() is
    // not consulted. The hang shows when a notification is added.
    if (!workspace.runningApplication(pid))
        return {AXErrorCode::illegalArgument, 0};
    const auto id = nextObserver++;
    observers.emplace(id, Observer {pid, std::move(callback), {}});
    return {AXErrorCode::success, id};
}

AXError SimWindowSystem::addNotification(AXObserverID observer, const AXElement& element, const QString& notification)
{
    record("addNotification", element, notification);
    Access access(*this);
    const auto found = observers.find(observer);
    if (found == observers.end())
        return AXErrorCode::invalidObserver;
    if (const auto error = fault(element, notification))
        return *error;
    // The registration keeps just the element id; notify compares the process with the observer's
    // own. Registering the same pair twice is reported and changes nothing.
    if (!found->second.registrations.insert({element.id, notification}).second)
        return AXErrorCode::notificationAlreadyRegistered;
    return AXErrorCode::success;
}

AXError SimWindowSystem::removeNotification(AXObserverID observer, const AXElement& element, const QString& notification)
{
    record("removeNotification", element, notification);
    Access access(*this);
    const auto found = observers.find(observer);
    if (found == observers.end())
        return AXErrorCode::invalidObserver;
    // Works for a hung process too, as fault() is not asked. Removing something that was never
    // registered is a failure.
    return found->second.registrations.erase({element.id, notification}) ? AXErrorCode::success : AXErrorCode::failure;
}

void SimWindowSystem::destroyObserver(AXObserverID observer)
{
    // The process is looked up in a short hold of its own, so the lock is free again when record
    // runs the hook.
    std::optional<std::int32_t> pid;
    {
        Access access(*this);
        if (const auto found = observers.find(observer); found != observers.end())
            pid = found->second.pid;
    }
    // An unknown observer has no process to name, but the call was still made.
    record("destroyObserver", pid ? applicationElement(*pid) : AXElement {}, {});
    Access access(*this);
    observers.erase(observer);
}

// Window server

SimWindowSystem::WindowList SimWindowSystem::copyWindowList(std::uint32_t options, std::uint32_t)
{
    std::vector<PValue::Dictionary> entries;
    // Pairs each edit with an index, not a pointer, because entries may reallocate while it grows.
    std::vector<std::pair<std::size_t, std::function<void(PValue::Dictionary&)>>> edits;
    std::uint64_t version = 0;
    {
        Access access(*this);
        // Checked before the cache, so a list built earlier is not handed out while lists are
        // switched off.
        if (!isWindowListAvailable)
            return nullptr;
        if (const auto cached = listCache.find(options); cached != listCache.end())
            return cached->second;
        // Remembers which state the list is built from, since the lock is let go before the list
        // is finished.
        version = worldVersion;
        const auto applications = applicationsByPid();
        for (const Window* window : windowsInOrder()) {
            // The onScreenOnly option drops windows that are off screen; without it they are
            // listed with isOnscreen set to false.
            const bool onScreen = isOnScreen(*window, applications);
            if ((options & WindowListOption::onScreenOnly) && !onScreen)
                continue;
            PValue::Dictionary entry {
                {WindowInfoKey::number, window->number},
                {WindowInfoKey::bounds, boundsDictionary(window->spec.frame)},
                {WindowInfoKey::ownerPID, window->spec.pid},
                {WindowInfoKey::layer, window->spec.layer},
                {WindowInfoKey::alpha, window->spec.alpha},
                {WindowInfoKey::isOnscreen, onScreen},
            };
            if (window->spec.title)
                entry[WindowInfoKey::name] = *window->spec.title;
            if (const auto application = applications.find(window->spec.pid);
                application != applications.end() && application->second.localizedName)
                entry[WindowInfoKey::ownerName] = *application->second.localizedName;
            if (const auto edit = infoEdits.find(window->number); edit != infoEdits.end())
                edits.emplace_back(entries.size(), edit->second);
            entries.push_back(std::move(entry));
        }
    }
    // Runs outside the lock because an edit is test code and may call back into the system.
    for (auto& [index, edit] : edits)
        edit(entries[index]);
    PValue::Array list;
    list.reserve(entries.size());
    for (auto& entry : entries)
        list.emplace_back(std::move(entry));
    auto built = std::make_shared<const PValue>(std::move(list));
    Access access(*this);
    // If anything changed while the edits ran, the list is returned but not kept. Built at version
    // 7 with the world now at 8, it would be stale for the next caller.
    if (worldVersion == version)
        listCache[options] = built;
    return built;
}

std::int32_t SimWindowSystem::windowLevelForKey(std::int32_t key)
{
    // Only the normal level matters to the window lists; the others sit above it.
    return key == 4 ? 0 : key;
}

std::optional<PValue> SimWindowSystem::copySpacesForWindows(std::int32_t, std::uint32_t, const PValue& numbers)
{
    if (!numbers.array())
        return std::nullopt;
    Access access(*this);
    std::vector<std::uint64_t> found;
    for (const auto& number : *numbers.array()) {
        const auto window = windows.find(std::uint32_t(number.toInt().value_or(0)));
        // Each Space is reported once, in the order first met: windows on Spaces 1, 3 and 1 give
        // 1, 3. Unknown windows and those on Space 0 add nothing.
        if (window != windows.end() && window->second.space != 0 && std::ranges::find(found, window->second.space) == found.end())
            found.push_back(window->second.space);
    }
    PValue::Array result;
    for (auto space : found)
        result.emplace_back(static_cast<long long>(space));
    return PValue(std::move(result));
}

std::optional<PValue> SimWindowSystem::copyManagedDisplaySpaces(std::int32_t)
{
    Access access(*this);
    // A Space counts as full screen while some window has it recorded as its own. A window whose
    // spec was full screen from the start has no such record.
    std::set<std::uint64_t> fullScreenSpaces;
    for (const auto& [number, window] : windows) {
        if (window.fullScreenReturn)
            fullScreenSpaces.insert(window.fullScreenReturn->ownSpace);
    }
    PValue::Array list;
    for (auto space : spaces) {
        // A full-screen Space is of type 4, a desktop of type 0.
        list.emplace_back(PValue::Dictionary {{QStringLiteral("id64"), static_cast<long long>(space)},
            {QStringLiteral("type"), fullScreenSpaces.contains(space) ? 4 : 0}});
    }
    // The result holds a single display entry with all Spaces under it, however many screens there
    // are.
    return PValue(PValue::Array {PValue(PValue::Dictionary {
        {QStringLiteral("Display Identifier"), "Main"},
        {QStringLiteral("Current Space"), PValue::Dictionary {{QStringLiteral("id64"), static_cast<long long>(shownSpace)}}},
        {QStringLiteral("Spaces"), std::move(list)},
    })});
}

std::pair<CGError, std::int32_t> SimWindowSystem::getWindowLevel(std::int32_t, std::uint32_t window)
{
    Access access(*this);
    const auto found = windows.find(window);
    if (found == windows.end())
        return {cgIllegalArgument, 0};
    return {0, found->second.spec.level};
}

std::pair<CGError, PValue> SimWindowSystem::copyWindowProperty(std::int32_t, std::uint32_t window, const QString& key)
{
    Access access(*this);
    const auto found = windows.find(window);
    // A window without a title gives the same error as an unknown window or another key.
    if (found == windows.end() || key != QLatin1String("kCGSWindowTitle") || !found->second.spec.title)
        return {cgIllegalArgument, {}};
    return {0, PValue(*found->second.spec.title)};
}

std::optional<std::vector<QImage>> SimWindowSystem::hardwareCaptureWindowList(std::int32_t,
    const std::vector<std::uint32_t>& requested, std::uint32_t)
{
    Access access(*this);
    // Logged before the permission check, so refused requests show up in captureRequests as well.
    captures.push_back(requested);
    if (!captureAllowed)
        return std::nullopt;
    std::vector<QImage> images;
    for (auto window : requested) {
        // Windows that are gone are skipped, so the result can be shorter than the request: asking
        // for 5, 99 and 7 with 99 closed returns two images, for 5 and 7.
        if (windows.contains(window))
            images.push_back(imageFor(window));
    }
    return images;
}

std::optional<QImage> SimWindowSystem::createWindowListImage(const RectF&, std::uint32_t, std::uint32_t window, std::uint32_t)
{
    Access access(*this);
    captures.push_back({window});
    if (!captureAllowed || !windows.contains(window))
        return std::nullopt;
    return imageFor(window);
}

bool SimWindowSystem::preflightScreenCaptureAccess()
{
    Access access(*this);
    return captureAllowed;
}

void SimWindowSystem::registerForScreenCapture()
{
    Access access(*this);
    ++captureRegistrations;
}

std::pair<std::int32_t, ProcessSerialNumber> SimWindowSystem::getProcessForPID(std::int32_t pid)
{
    // procNotFound for a process that is not running.
    if (!workspace.runningApplication(pid))
        return {-600, {}};
    // Carries the process id in the second field, so the serial number can be traced back to its
    // process.
    return {0, {0, std::uint32_t(pid)}};
}

RectF SimWindowSystem::displayFrame(std::size_t index) const
{
    const auto all = screens.screens();
    if (all.empty())
        return {0, 0, 1440, 900};
    // The window server counts y downwards from the top of the main display.
    const double mainTop = all.front().frame.maxY();
    // The index must be below displayCount(). With no screens that count is 1, and the fallback
    // above answers for any index.
    const RectF& frame = all[index].frame;
    // Flips the axis by measuring from the main top to the frame's top edge. With a main display
    // 900 high, a 1080 high one directly above it has maxY 1980 and so y = 900 - 1980 = -1080.
    return {frame.minX(), mainTop - frame.maxY(), frame.width(), frame.height()};
}

std::size_t SimWindowSystem::displayCount() const
{
    return std::max<std::size_t>(1, screens.screens().size());
}

std::size_t SimWindowSystem::displayIndexOf(const RectF& frame) const
{
    std::size_t best = 0;
    double bestArea = 0;
    for (std::size_t index = 0; index < displayCount(); ++index) {
        const RectF overlap = displayFrame(index).intersected(frame);
        // The comparison is strict, so equal overlaps go to the earlier display. A frame that
        // touches no display ends up on index 0.
        if (!overlap.isNull() && overlap.width() * overlap.height() > bestArea) {
            best = index;
            bestArea = overlap.width() * overlap.height();
        }
    }
    return best;
}

std::pair<CGError, std::vector<std::uint32_t>> SimWindowSystem::getDisplaysWithRect(const RectF& rect, std::uint32_t maxDisplays)
{
    Access access(*this);
    std::vector<std::uint32_t> found;
    const std::size_t count = displayCount();
    // Stops once maxDisplays are found, so a limit of 0 gives an empty list with no error.
    for (std::size_t index = 0; index < count && found.size() < maxDisplays; ++index) {
        // Display ids are the index plus one, which leaves 0 unused.
        if (displayFrame(index).intersects(rect))
            found.push_back(std::uint32_t(index + 1));
    }
    return {0, found};
}

// Screen capture

void SimWindowSystem::getShareableContent(bool, bool onScreenWindowsOnly, ContentCompletion completion)
{
    // Everything the answer needs is copied out under the lock below, so the edit and the
    // completion can run without it.
    std::optional<ShareableContent> content;
    std::optional<QString> error;
    std::function<void(ShareableContent&)> edit;
    Executor* executor = nullptr;
    Seconds latency {0};
    {
        Access access(*this);
        ++contentRequests;
        error = contentError;
        // An error set by a test takes precedence over the one for missing permission.
        if (!captureAllowed && !error)
            error = QStringLiteral("The user declined TCCs for application, window, display capture");
        if (!error) {
            content.emplace();
            const auto applications = applicationsByPid();
            for (const Window* window : windowsInOrder()) {
                const bool onScreen = isOnScreen(*window, applications);
                if (onScreenWindowsOnly && !onScreen)
                    continue;
                ShareableWindow shareable {window->number, window->spec.frame, window->spec.title, window->spec.layer,
                    onScreen, std::nullopt};
                if (const auto found = applications.find(window->spec.pid); found != applications.end()) {
                    const auto& application = found->second;
                    shareable.owningApplication = ShareableApplication {application.localizedName.value_or(QString()),
                        application.pid, application.bundleIdentifier.value_or(QString())};
                }
                // The content is fixed at the time of the request. Changes made during the latency
                // do not show up in what the completion receives.
                content->windows.push_back(std::move(shareable));
            }
            edit = contentEdit;
        }
        executor = attached;
        latency = contentLatency;
    }
    if (content && edit)
        edit(*content);
    // With no executor the completion runs before this call returns and the latency is ignored.
    if (!executor) {
        completion(std::move(content), std::move(error));
        return;
    }
    executor->pool().after(latency, [completion = std::move(completion), content = std::move(content),
                                        error = std::move(error)]() mutable {
        completion(std::move(content), std::move(error));
    });
}

void SimWindowSystem::captureWindowImage(std::uint32_t windowID, ImageCompletion completion)
{
    // The decision is taken under the lock and the completion called after it, always before this
    // method returns.
    bool isCaptured = false;
    {
        Access access(*this);
        captures.push_back({windowID});
        isCaptured = captureAllowed && windows.contains(windowID);
    }
    if (isCaptured)
        completion(imageFor(windowID), std::nullopt);
    else
        completion(std::nullopt, QStringLiteral("The window could not be captured"));
}

// Internals

SimWindowSystem::ElementKind SimWindowSystem::kindOf(const AXElement& element, const Window** window) const
{
    // Has to come before the test for id 0, which would otherwise take the system-wide element for
    // an application with pid -1.
    if (element == AXElement {-1, 0})
        return ElementKind::systemWide;
    if (element.id == 0)
        return workspace.runningApplication(element.pid) ? ElementKind::application : ElementKind::unknown;
    const bool isButton = element.id & buttonBase;
    // Undoes buttonOf: for 2^32 + 13 the low part is 13, 13 >> 2 gives window element 3, and 13 &
    // 3 gives kind 1, the close button.
    const auto number = isButton ? (element.id & (buttonBase - 1)) >> 2 : element.id;
    const Window* found = windowByElement(element.pid, number);
    if (!found)
        return ElementKind::unknown;
    // For a button this is the window it belongs to. Callers that need just the kind pass null.
    if (window)
        *window = found;
    if (!isButton)
        return ElementKind::window;
    switch (element.id & 3) {
    case closeKind:
        // A window without this button makes its id unknown, even if the id was built correctly.
        return found->spec.hasCloseButton ? ElementKind::closeButton : ElementKind::unknown;
    case minimizeKind:
        return found->spec.hasMinimizeButton ? ElementKind::minimizeButton : ElementKind::unknown;
    case zoomKind:
        return ElementKind::zoomButton;
    default:
        return ElementKind::unknown;
    }
}

const SimWindowSystem::Window* SimWindowSystem::windowByElement(std::int32_t pid, std::uint64_t number) const
{
    const auto found = byElement.find({pid, number});
    // at() throws for a number that is missing, so byElement must not name a window that has gone;
    // forget removes both entries together.
    return found == byElement.end() ? nullptr : &windows.at(found->second);
}

SimWindowSystem::Window* SimWindowSystem::find(std::uint32_t window)
{
    // Whoever asks for a window to change may change the list.
    invalidate();
    const auto found = windows.find(window);
    return found == windows.end() ? nullptr : &found->second;
}


bool SimWindowSystem::isListed(const Window& window) const
{
    // An application lists its windows of the shown Space and its minimised ones; the others are
    // reached only by remote token.
    return window.spec.isListedInAXWindows && (window.space == shownSpace || window.spec.isMinimized);
}

std::vector<const SimWindowSystem::Window*> SimWindowSystem::windowsInOrder() const
{
    std::vector<const Window*> ordered;
    ordered.reserve(stacking.size());
    // Relies on stacking naming existing windows only, and the pointers hold until a window is
    // forgotten, so callers keep the lock while using them.
    for (auto number : stacking)
        ordered.push_back(&windows.at(number));
    return ordered;
}

void SimWindowSystem::record(const char* call, const AXElement& element, const QString& attribute)
{
    AXCall made;
    std::function<void(const AXCall&)> hook;
    {
        Access access(*this);
        // The hook needs the call even when logging is off, so both have to be absent to skip the
        // work.
        if (!isLogging && !callHook)
            return;
        // Notes the queue the call came from, so a test can check where work runs. The name stays
        // empty off any queue or without an executor.
        const Queue* queue = attached ? attached->currentQueue() : nullptr;
        made = {QString::fromLatin1(call), element, attribute, queue ? queue->name() : QString()};
        hook = callHook;
    }
    // Runs on a copy outside the lock, and before the call is appended, so a hook that reads
    // callLog() does not find the current call there yet.
    if (hook)
        hook(made);
    Access access(*this);
    // Asked again because the hook may have switched logging in between.
    if (isLogging)
        calls.push_back(std::move(made));
}

void SimWindowSystem::defer(std::function<void()> call)
{
    // Call this with an Access held: it takes no lock itself, and the queue is emptied when the
    // outermost Access ends.
    deferred.push_back(std::move(call));
}

std::optional<AXError> SimWindowSystem::fault(const AXElement& element, const QString& attribute)
{
    if (hung.contains(element.pid)) {
        double timeout = defaultMessagingTimeout;
        // The element's own timeout comes first, then the process-wide one, then the default.
        if (const auto own = elementTimeouts.find({element.pid, element.id}); own != elementTimeouts.end())
            timeout = own->second;
        else if (processTimeout)
            timeout = *processTimeout;
        // Simulates the wait by moving the virtual clock instead of sleeping. With a timeout of 2
        // the call returns at once, but the clock is two seconds later.
        if (virtualTime)
            virtualTime->manualClock().advance(Seconds(timeout));
        return AXErrorCode::cannotComplete;
    }
    const auto injected = injectedErrors.find({element.pid, element.id, attribute});
    if (injected != injectedErrors.end())
        return injected->second;
    return std::nullopt;
}

void SimWindowSystem::notify(const AXElement& element, const QString& notification)
{
    for (const auto& [id, observer] : observers) {
        if (observer.pid != element.pid || observer.isSilenced || !observer.callback)
            continue;
        // A registration on id 0, the application element, hears the notification for any element
        // of that process.
        if (!observer.registrations.contains({element.id, notification}) && !observer.registrations.contains({0, notification}))
            continue;
        // The callback is copied, so a notification already queued is delivered even if the
        // observer is destroyed before it runs.
        defer([executor = attached, callback = observer.callback, element, notification] {
            // With an executor the callback arrives on its main queue in a later task; without one
            // it runs as soon as the lock is let go.
            if (executor)
                executor->main().post([callback, element, notification] { callback(element, notification); });
            else
                callback(element, notification);
        });
    }
}

void SimWindowSystem::onWorkspaceEvent(const WorkspaceEvent& event)
{
    Access access(*this);
    // Comes before the check for an application because window lists depend on the workspace too,
    // through owner names and hidden state.
    invalidate();
    if (!event.application)
        return;
    const AXElement application {event.application->pid, 0};
    switch (event.kind) {
    case WorkspaceEvent::Kind::didTerminateApplication:
        // Goes through closeWindow, so observers of the ended process still get a destroyed
        // notification for each window.
        removeWindowsOf(application.pid);
        break;
    case WorkspaceEvent::Kind::didHideApplication:
        notify(application, QStringLiteral("AXApplicationHidden"));
        break;
    case WorkspaceEvent::Kind::didUnhideApplication:
        notify(application, QStringLiteral("AXApplicationShown"));
        break;
    default:
        break;
    }
}

void SimWindowSystem::invalidate()
{
    listCache.clear();
    // Clearing the cache is not enough, because a list may be half built outside the lock; the new
    // version stops copyWindowList from storing it.
    ++worldVersion;
}

void SimWindowSystem::changeFrame(Window& window, const RectF& frame)
{
    invalidate();
    // A copy, since the next line overwrites the original. Comparing the two halves separately
    // lets one change send a move, a resize, both or neither.
    const RectF before = window.spec.frame;
    window.spec.frame = frame;
    const AXElement element {window.spec.pid, *window.spec.elementNumber};
    if (before.origin != frame.origin)
        notify(element, QStringLiteral("AXWindowMoved"));
    if (before.size != frame.size)
        notify(element, QStringLiteral("AXWindowResized"));
}

void SimWindowSystem::showSpace(std::uint64_t space, bool announces)
{
    invalidate();
    // Showing the current Space again or an unknown one does nothing, so no event goes out for it.
    if (space == shownSpace || std::ranges::find(spaces, space) == spaces.end())
        return;
    shownSpace = space;
    if (announces) {
        // Deferred because this class subscribes to the same notifications: the event comes back
        // through onWorkspaceEvent and should not be sent with the lock held.
        defer([this] { workspace.notifications().send({WorkspaceEvent::Kind::activeSpaceDidChange, std::nullopt}); });
    }
}

std::uint64_t SimWindowSystem::leaveFullScreenSpace(Window& window)
{
    invalidate();
    // Copied because the reset on the next line destroys the original. The caller must have made
    // sure that there is one.
    const FullScreenReturn back = *window.fullScreenReturn;
    window.fullScreenReturn.reset();
    // With Spaces 1, 2 and 5, where 5 belongs to this window and it came from 1, this leaves 1 and
    // 2, and the window returns to 1.
    std::erase(spaces, back.ownSpace);
    // The earlier Space may have gone meanwhile.
    const bool isKept = back.space == 0 || std::ranges::find(spaces, back.space) != spaces.end();
    window.space = isKept ? back.space : spaces.front();
    // The caller shows the returned Space, so it cannot be 0; a window that belongs to no Space
    // leads back to the first one. This needs at least one Space to remain.
    return window.space != 0 ? window.space : spaces.front();
}

void SimWindowSystem::dropFullScreenSpace(Window& window, bool announces)
{
    if (!window.fullScreenReturn)
        return;
    // Has to be read before the next call, which clears the record. Closing a full-screen window
    // in the background must not switch the Space the user sees.
    const bool wasShown = shownSpace == window.fullScreenReturn->ownSpace;
    const auto earlier = leaveFullScreenSpace(window);
    if (wasShown)
        showSpace(earlier, announces);
}

void SimWindowSystem::forget(std::uint32_t window)
{
    invalidate();
    const auto found = windows.find(window);
    if (found == windows.end())
        return;
    // The key is read from the window's spec, so this comes before the window is erased. Callers
    // drop its full-screen Space beforehand, as that is not done here.
    byElement.erase({found->second.spec.pid, *found->second.spec.elementNumber});
    windows.erase(found);
    std::erase(stacking, window);
    infoEdits.erase(window);
}

void SimWindowSystem::forgetWindowsOf(std::int32_t pid)
{
    Access access(*this);
    std::vector<std::uint32_t> gone;
    for (auto& [number, window] : windows) {
        if (window.spec.pid == pid) {
            // Changes the window and the Spaces but not the map, so it can run inside the loop;
            // the erasing waits until the loop is done.
            dropFullScreenSpace(window, false);
            gone.push_back(number);
        }
    }
    for (auto number : gone)
        forget(number);
    // A later process with the same pid must not start out hung.
    hung.erase(pid);
}

// Private libraries

void SimPrivateLibraries::addLibrary(const QString& path)
{
    std::lock_guard lock(mutex);
    // The index operator creates an empty entry, so the library opens but has no symbols. One
    // already added keeps its symbols.
    libraries[path];
}

void SimPrivateLibraries::addSymbol(const QString& path, const QString& symbol, std::any function)
{
    std::lock_guard lock(mutex);
    libraries[path][symbol] = std::move(function);
}

void SimPrivateLibraries::failNextOpens(int count)
{
    std::lock_guard lock(mutex);
    failuresLeft = count;
}

int SimPrivateLibraries::openAttempts() const
{
    std::lock_guard lock(mutex);
    return attempts;
}

std::optional<PrivateLibraries::Handle> SimPrivateLibraries::open(const QString& path, int)
{
    std::lock_guard lock(mutex);
    // Counts failed opens as well, which lets a test see retries.
    ++attempts;
    // Planned failures come before the lookup and are used up by any path. After failNextOpens(2)
    // two opens fail, and the third depends on whether the library exists.
    if (failuresLeft > 0) {
        --failuresLeft;
        return std::nullopt;
    }
    if (!libraries.contains(path))
        return std::nullopt;
    opened.push_back(path);
    // A handle is the one-based position in the opened list, so 0 never names a library. Opening
    // the same path twice gives two handles to the same symbols.
    return Handle(opened.size());
}

std::any SimPrivateLibraries::lookup(Handle library, const QString& symbol)
{
    std::lock_guard lock(mutex);
    if (library == 0 || library > opened.size())
        return {};
    // Goes by path at the time of the call, so a symbol added after the library was opened is
    // found too.
    const auto& symbols = libraries[opened[library - 1]];
    const auto found = symbols.find(symbol);
    // An empty any stands for a symbol that was not added, as it does for an invalid handle.
    return found == symbols.end() ? std::any() : found->second;
}

} // namespace lumenfly
