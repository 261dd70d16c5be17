#include "Glassmith/CapturedWindow.h"
#include "Glassmith/ModuleContext.h"
#include "Glassmith/actions/FocusEventRecord.h"
#include "Glassmith/actions/OffMain.h"
#include "Glassmith/discovery/WindowServerBridge.h"

#include <cmath>

namespace glassmith {

namespace {

using lumenfly::Workspace;

constexpr std::uint32_t frontProcessOptions = 0x200;

ActionResult<> carried(const AXStatus& status)
{
    if (!status)
        return std::unexpected(status.error());
    return {};
}

ActionResult<> fail(WindowManipulationError error)
{
    return std::unexpected(error);
}

ActionResult<> press(const AXUIElement& element)
{
    return carried(element.performAction(QStringLiteral("AXPress")));
}

void activate(Workspace& workspace, std::int32_t pid)
{
    if (workspace.runningApplication(pid))
        workspace.activate(pid, {});
}

// With a target of minimised, the minimise button when there is one, so the window goes to the Dock
// the way the user would send it.
ActionResult<> minimisingStep(const AXUIElement& window, bool minimised)
{
    if (minimised) {
        const auto button = window.minimizeButton();
        if (button && *button)
            return press(**button);
    }
    return carried(window.setAttribute(QStringLiteral("AXMinimized"), minimised));
}

ActionResult<> hidingStep(const AXUIElement& application, bool hidden)
{
    return carried(application.setAttribute(QStringLiteral("AXHidden"), hidden));
}

ActionResult<> setFullScreen(const AXUIElement& window, bool isFullScreen)
{
    return carried(window.setAttribute(QStringLiteral("AXFullScreen"), isFullScreen));
}

// Absent when the read failed or found no button.
std::optional<AXUIElement> zoomButton(const AXUIElement& window)
{
    const auto button = window.zoomButton();
    if (!button || !*button)
        return std::nullopt;
    return **button;
}

} // namespace

QCoro::Task<ActionResult<>> CapturedWindow::focus(ModuleContext& context)
{
    const auto application = ownerApplication(context.platform.workspace);
    if (!application)
        co_return fail(WindowManipulationError::applicationNotFound);
    const std::uint64_t request = ++context.latestFocus;
    auto body = [&context, application = *application, window = axElement, pid = ownerPID, number = id, request]() -> ActionResult<> {
        const auto isSuperseded = [&context, request] { return context.latestFocus.load() != request; };
        if (isSuperseded())
            return std::unexpected(AccessibilityError::operationFailed);
        auto& workspace = context.platform.workspace;
        if (application.isHidden)
            workspace.unhide(pid);
        if (isTrue(window.isMinimized())) {
            if (auto restored = carried(window.setAttribute(QStringLiteral("AXMinimized"), false)); !restored)
                return restored;
        }
        // A process that ended since it was looked up has no number; zero would name another one.
        const auto [status, process] = context.platform.windowServer.getProcessForPID(pid);
        if (status == 0) {
            const WindowServerBridge bridge(context);
            bridge.loadSkyLight();
            const SkyLight skyLight = bridge.skyLight();
            if (skyLight.setFrontProcessWithOptions)
                skyLight.setFrontProcessWithOptions(&process, number, frontProcessOptions);
            if (skyLight.postEventRecordTo) {
                auto record = focusEventRecord(number);
                skyLight.postEventRecordTo(&process, record.data());
                record[0x08] = 0x02;
                skyLight.postEventRecordTo(&process, record.data());
            }
        }
        if (isSuperseded())
            return std::unexpected(AccessibilityError::operationFailed);
        if (auto raised = carried(window.performAction(QStringLiteral("AXRaise"))); !raised)
            return raised;
        // It came forward; the rest would only take it back from the window asked for since.
        if (isSuperseded())
            return {};
        if (auto main = carried(window.setAttribute(QStringLiteral("AXMain"), true)); !main)
            return main;
        if (isSuperseded())
            return {};
        workspace.activate(pid, {});
        return {};
    };
    // Beside the manipulation queue rather than on it: a focus that waits for its window would
    // hold up the next one, which must win.
    auto pending = lumenfly::runOn(context.executor, context.executor.blockingPool(), std::move(body));
    auto result = co_await std::move(pending);
    if (!result)
        co_return result;
    isOwnerHidden = false;
    isMinimized = false;
    co_return result;
}

QCoro::Task<ActionResult<>> CapturedWindow::close(ModuleContext& context) const
{
    std::optional<AXUIElement> button = closeButton;
    if (!button) {
        const auto read = axElement.closeButton();
        if (read && *read)
            button = **read;
    }
    if (!button)
        co_return fail(WindowManipulationError::closeButtonNotFound);
    auto pending = offMain(context, [button = *button] { return press(button); });
    co_return co_await std::move(pending);
}

QCoro::Task<ActionResult<bool>> CapturedWindow::toggleMinimize(ModuleContext& context)
{
    const bool wasMinimized = isMinimized;
    auto pending = wasMinimized ? restore(context) : minimize(context);
    const auto result = co_await std::move(pending);
    if (!result)
        co_return std::unexpected(result.error());
    co_return !wasMinimized;
}

QCoro::Task<ActionResult<>> CapturedWindow::minimize(ModuleContext& context)
{
    if (isMinimized)
        co_return ActionResult<>();
    auto pending = offMain(context, [window = axElement] { return minimisingStep(window, true); });
    auto result = co_await std::move(pending);
    if (result)
        isMinimized = true;
    co_return result;
}

QCoro::Task<ActionResult<>> CapturedWindow::restore(ModuleContext& context)
{
    if (!isMinimized)
        co_return ActionResult<>();
    auto& workspace = context.platform.workspace;
    if (const auto application = ownerApplication(workspace); application && application->isHidden)
        workspace.unhide(ownerPID);
    auto restoring = offMain(context, [window = axElement] { return minimisingStep(window, false); });
    auto result = co_await std::move(restoring);
    if (!result)
        co_return result;
    activate(workspace, ownerPID);
    auto focusing = focus(context);
    result = co_await std::move(focusing);
    if (result)
        isMinimized = false;
    co_return result;
}

QCoro::Task<ActionResult<bool>> CapturedWindow::toggleApplicationHidden(ModuleContext& context)
{
    const bool wasHidden = isOwnerHidden;
    auto hiding = offMain(context, [application = appAxElement, hidden = !wasHidden] { return hidingStep(application, hidden); });
    const auto hidden = co_await std::move(hiding);
    if (!hidden)
        co_return std::unexpected(hidden.error());
    if (wasHidden) {
        activate(context.platform.workspace, ownerPID);
        auto focusing = focus(context);
        const auto focused = co_await std::move(focusing);
        if (!focused)
            co_return std::unexpected(focused.error());
    }
    isOwnerHidden = !wasHidden;
    co_return isOwnerHidden;
}

QCoro::Task<ActionResult<>> CapturedWindow::hideApplication(ModuleContext& context)
{
    if (isOwnerHidden)
        co_return ActionResult<>();
    auto pending = offMain(context, [application = appAxElement] { return hidingStep(application, true); });
    auto result = co_await std::move(pending);
    if (result)
        isOwnerHidden = true;
    co_return result;
}

QCoro::Task<ActionResult<>> CapturedWindow::unhideApplication(ModuleContext& context)
{
    if (!isOwnerHidden)
        co_return ActionResult<>();
    auto unhiding = offMain(context, [application = appAxElement] { return hidingStep(application, false); });
    auto result = co_await std::move(unhiding);
    if (!result)
        co_return result;
    activate(context.platform.workspace, ownerPID);
    auto focusing = focus(context);
    result = co_await std::move(focusing);
    if (result)
        isOwnerHidden = false;
    co_return result;
}

QCoro::Task<ActionResult<>> CapturedWindow::toggleFullScreen(ModuleContext& context) const
{
    auto pending = offMain(context, [window = axElement]() -> ActionResult<> {
        if (const auto button = zoomButton(window))
            return press(*button);
        const auto isFullScreen = window.isFullScreen();
        if (isFullScreen && *isFullScreen)
            return setFullScreen(window, !**isFullScreen);
        return setFullScreen(window, true);
    });
    co_return co_await std::move(pending);
}

QCoro::Task<ActionResult<>> CapturedWindow::enterFullScreen(ModuleContext& context) const
{
    auto pending = offMain(context, [window = axElement]() -> ActionResult<> {
        const auto button = zoomButton(window);
        if (!button)
            return setFullScreen(window, true);
        if (isTrue(window.isFullScreen()))
            return setFullScreen(window, true);
        return press(*button);
    });
    co_return co_await std::move(pending);
}

QCoro::Task<ActionResult<>> CapturedWindow::exitFullScreen(ModuleContext& context) const
{
    auto pending = offMain(context, [window = axElement]() -> ActionResult<> {
        const auto button = zoomButton(window);
        if (button && isTrue(window.isFullScreen()))
            return press(*button);
        return setFullScreen(window, false);
    });
    co_return co_await std::move(pending);
}

void CapturedWindow::terminateApplication(ModuleContext& context, bool force) const
{
    auto& workspace = context.platform.workspace;
    if (!ownerApplication(workspace))
        return;
    if (force)
        workspace.forceTerminate(ownerPID);
    else
        workspace.terminate(ownerPID);
}

QCoro::Task<ActionResult<>> CapturedWindow::move(ModuleContext& context, lumenfly::PointF point) const
{
    // The accessibility value cannot carry a coordinate that is not a number.
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        co_return fail(WindowManipulationError::invalidValue);
    const auto value = lumenfly::AXValue::point(point.x, point.y);
    auto pending = offMain(context, [window = axElement, value] {
        return carried(window.setAttribute(QStringLiteral("AXPosition"), value));
    });
    co_return co_await std::move(pending);
}

QCoro::Task<ActionResult<>> CapturedWindow::resize(ModuleContext& context, lumenfly::SizeF size) const
{
    if (!std::isfinite(size.width) || !std::isfinite(size.height))
        co_return fail(WindowManipulationError::invalidValue);
    const auto value = lumenfly::AXValue::size(size.width, size.height);
    auto pending = offMain(context, [window = axElement, value] {
        return carried(window.setAttribute(QStringLiteral("AXSize"), value));
    });
    co_return co_await std::move(pending);
}

QCoro::Task<ActionResult<>> CapturedWindow::setFrame(ModuleContext& context, lumenfly::RectF frame) const
{
    auto moving = move(context, frame.origin);
    auto moved = co_await std::move(moving);
    if (!moved)
        co_return moved;
    auto resizing = resize(context, frame.size);
    co_return co_await std::move(resizing);
}

} // namespace glassmith
