/*
 * Brings one chosen window to the front, trying the window module first and accessibility after it
 * fails. activateWindow replaces the task group, then tries the captured window's own focus call.
 * activateWindowViaAccessibility picks one of three routes: restoring a minimised window, raising
 * one on another Space by its number, or raising it in place. Delayed and awaited steps run in the
 * current group, so a newer activation cuts them off.
 */
#include "services/WindowActivation.h"

#include "Glassmith/ModuleContext.h"
#include "services/AXWindowFrame.h"
#include "services/SkyLightLoader.h"
#include "services/WindowActivationRegistry.h"

#include <algorithm>
#include <cmath>

namespace lumenfly {

using glassmith::AXUIElement;

namespace {

const QString windowsAttribute = QStringLiteral("AXWindows");
const QString mainAttribute = QStringLiteral("AXMain");
const QString minimizedAttribute = QStringLiteral("AXMinimized");
const QString focusedWindowAttribute = QStringLiteral("AXFocusedWindow");
const QString raiseAction = QStringLiteral("AXRaise");

// Both a failed read and an answer without a list become absent; an empty list is still an answer.
std::optional<std::vector<AXUIElement>> windowsOf(const AXUIElement& application)
{
    auto windows = application.windows();
    if (!windows || !*windows)
        return std::nullopt;
    return std::move(**windows);
}

// An element whose number cannot be read never matches, so callers need a second way to recognise
// it.
bool hasNumber(const AXUIElement& element, std::uint32_t number)
{
    const auto read = element.windowID();
    return read && *read && **read == number;
}

// All four values must differ by less than the tolerance; a difference equal to it already fails.
bool isWithinTolerance(const RectF& a, const RectF& b)
{
    const auto close = [](double x, double y) { return std::abs(x - y) < WindowActivation::frameTolerance; };
    return close(a.origin.x, b.origin.x) && close(a.origin.y, b.origin.y) && close(a.size.width, b.size.width)
        && close(a.size.height, b.size.height);
}

} // namespace

WindowActivation::WindowActivation(glassmith::ModuleContext& context, const SkyLightLoader& loader,
    std::shared_ptr<WindowActivationRegistry> registry)
    : context(context)
    , loader(loader)
    , bruteForce(context, loader)
    , registry(std::move(registry))
{
}

void WindowActivation::activateWindow(const WindowInfo& info, const RunningApplication& app)
{
    registry->recordActivation(info.id);
    // The latest activation wins: what an older one had left to do, a fallback included, ends here.
    tasks = std::make_unique<TaskGroup>();
    // The new group has to exist by now, because the accessibility routes use it for their tasks
    // and delayed steps.
    if (!info.capturedWindow) {
        activateWindowViaAccessibility(info, app);
        return;
    }
    // The window, its info and the application are copied, since the caller's references may be
    // gone when the focus call completes.
    tasks->start([this, window = *info.capturedWindow, info, app](CancellationToken cancellation) mutable -> QCoro::Task<> {
        auto focusing = window.focus(context);
        const auto focused = co_await std::move(focusing);
        // The reason is of no use here: whatever stopped the module, accessibility may still reach
        // the window.
        if (cancellation.isCancelled() || focused)
            co_return;
        activateWindowViaAccessibility(info, app);
    });
}

void WindowActivation::activateWindowViaAccessibility(const WindowInfo& info, const RunningApplication& app)
{
    // Minimised is tested first, so a window that is also on another Space takes the restore
    // route.
    if (info.isMinimized) {
        restoreMinimizedWindow(info, app);
        return;
    }
    const std::int32_t pid = app.pid;
    if (info.isOnAnotherSpace) {
        tasks->start([this, info, pid](CancellationToken cancellation) -> QCoro::Task<> {
            auto raising = raiseWindowOnOtherSpace(info, pid);
            const bool isRaised = co_await std::move(raising);
            // A raise that failed goes on to the ordinary route, which at least activates the
            // application.
            if (cancellation.isCancelled() || isRaised)
                co_return;
            raiseWindowByAccessibility(info, pid);
            activate(pid);
        });
        return;
    }
    raiseWindowByAccessibility(info, pid);
    activate(pid);
    // The second raise repeats the first once the activation has had time to act. It looks the
    // window up again, so one closed meanwhile is simply not found.
    context.executor.main().after(secondRaiseDelay, tasks->guarded([this, info, pid] { raiseWindowByAccessibility(info, pid); }));
}

void WindowActivation::restoreMinimizedWindow(const WindowInfo& info, const RunningApplication& app)
{
    const auto application = AXUIElement::application(context.platform.accessibility, app.pid);
    std::vector<AXUIElement> minimized;
    if (const auto windows = windowsOf(application)) {
        for (const auto& window : *windows) {
            if (glassmith::isTrue(window.isMinimized()))
                minimized.push_back(window);
        }
    }
    // Windows of one title are told apart by their number, so the tile's own window comes back.
    auto chosen = std::ranges::find_if(minimized, [&info](const AXUIElement& window) { return hasNumber(window, info.id); });
    // The title is the second choice, for windows whose number could not be read or did not match.
    // An untitled element matches here, so the first such window in the list may be taken.
    if (chosen == minimized.end())
        chosen = std::ranges::find_if(minimized, [&info](const AXUIElement& window) { return axTitleMatches(window, info.title); });
    // With no minimised window to restore, the application still comes forward.
    if (chosen == minimized.end()) {
        activate(app.pid);
        return;
    }
    const AXUIElement window = *chosen;
    // The window leaves the Dock first; activating and raising wait for the delay, so they act on
    // a window that is already on its way back.
    window.setAttribute(minimizedAttribute, false);
    context.executor.main().after(restoreDelay, tasks->guarded([this, window, pid = app.pid] {
        activate(pid);
        window.setAttribute(mainAttribute, true);
        window.performAction(raiseAction);
    }));
}

QCoro::Task<bool> WindowActivation::raiseWindowOnOtherSpace(WindowInfo info, std::int32_t pid)
{
    // Taken before the await: a newer activation replaces the group, and asking afterwards would
    // give that group's token, which is not cancelled.
    const CancellationToken cancellation = tasks->token();
    auto finding = bruteForce.elementForWindowID(info.id, pid);
    const auto element = co_await std::move(finding);
    if (cancellation.isCancelled() || !element)
        co_return false;
    element->setAttribute(mainAttribute, true);
    element->performAction(raiseAction);
    const auto [status, process] = context.platform.windowServer.getProcessForPID(pid);
    const auto& setFrontProcess = loader.slpsSetFrontProcess();
    // The raise above has already been sent, but without a process or the private call the front
    // process is unchanged, so false sends the caller to the accessibility route.
    if (status != 0 || !setFrontProcess)
        co_return false;
    // Zero is the success status; any other value makes the caller fall back.
    co_return setFrontProcess(&process, info.id, frontProcessOptions) == 0;
}

std::optional<AXUIElement> WindowActivation::applicationWindowElement(const WindowInfo& info, std::int32_t pid) const
{
    const auto windows = windowsOf(AXUIElement::application(context.platform.accessibility, pid));
    if (!windows)
        return std::nullopt;
    return findAXWindowElement(*windows, info);
}

void WindowActivation::raiseWindowByAccessibility(const WindowInfo& info, std::int32_t pid)
{
    const auto window = applicationWindowElement(info, pid);
    if (!window)
        return;
    const auto application = AXUIElement::application(context.platform.accessibility, pid);
    window->setAttribute(mainAttribute, true);
    window->performAction(raiseAction);
    // Main and raise are sent to the window, while the focused window is an attribute of the
    // application and takes the window's handle as its value.
    application.setAttribute(focusedWindowAttribute, window->handle());
}

// All windows are checked by number before any is checked by frame, so an exact match later in the
// list beats an earlier one that just sits in the same place.
std::optional<AXUIElement> WindowActivation::findAXWindowElement(const std::vector<AXUIElement>& windows, const WindowInfo& info)
{
    for (const auto& window : windows) {
        if (hasNumber(window, info.id))
            return window;
    }
    for (const auto& window : windows) {
        const auto frame = axWindowFrame(window);
        if (!frame || !isWithinTolerance(*frame, info.frame))
            continue;
        const auto title = window.title();
        // A missing or empty title leaves the frame to decide. A readable one must equal the
        // wanted title, so of two windows with the same frame, titled A and B, a request for B
        // gets B.
        if (!title || !*title || (*title)->isEmpty() || **title == info.title)
            return window;
    }
    return std::nullopt;
}

bool WindowActivation::axTitleMatches(const AXUIElement& element, const QString& title)
{
    const auto read = element.title();
    const QString elementTitle = read && *read ? **read : QString();
    // An empty title on either side counts as a match, and a failed read is treated as empty. Two
    // titles that are both present must be equal.
    return elementTitle.isEmpty() || title.isEmpty() || elementTitle == title;
}

void WindowActivation::activate(std::int32_t pid)
{
    context.platform.workspace.activate(pid, {});
}

} // namespace lumenfly
