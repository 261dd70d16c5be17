/*
 * Opens the panel after the pointer has rested in the applied screen corner. Each sample from the
 * installed monitor goes through handlePointerSample to the gate, whose decision starts or cancels
 * a delayed task; when the wait ends, fireIfStillInCorner checks everything again before it calls
 * onOpen.
 */
#include "shell/HotCornerController.h"

#include "platform/Screens.h"
#include "runtime/AppLog.h"
#include "shell/HotCornerMonitorInstalling.h"

namespace lumenfly {

namespace {

constexpr Seconds dwellDuration {0.25};

} // namespace

HotCornerController::HotCornerController(HotCornerMonitorInstalling& installer, Executor& executor, const Screens& screens)
    : screens([&screens] {
        std::vector<RectF> frames;
        for (const auto& screen : screens.screens())
            frames.push_back(screen.frame);
        return frames;
    })
    , mouseLocation([&screens] { return screens.pointerLocation(); })
    , panelVisible([] { return false; })
    , installer(installer)
    , executor(executor)
{
}

HotCornerController::~HotCornerController()
{
    // Released before anything else, so a sample or a dwell that still arrives finds its weak
    // pointer empty and does not touch the members.
    lifetime.reset();
    cancelDwell();
}

void HotCornerController::apply(HotCorner corner)
{
    // A corner without a token is one whose installation failed, so it goes on and tries again.
    if (corner == appliedCorner && (corner == HotCorner::off || token))
        return;
    cancelDwell();
    if (auto installed = std::exchange(token, std::nullopt))
        installer.uninstall(*installed);
    appliedCorner = corner;
    // The token carries on from the old gate instead of starting at 0, so a wait begun for the
    // previous corner cannot match the new one.
    cornerGate = HotCornerGate {.corner = corner, .armed = true, .dwelling = false, .dwellToken = cornerGate.dwellToken + 1};
    if (corner == HotCorner::off)
        return;
    token = installer.install([weak = std::weak_ptr<int>(lifetime), this] {
        if (weak.lock())
            handlePointerSample();
    });
}

void HotCornerController::handlePointerSample()
{
    const auto decision = cornerGate.update(screens(), panelVisible(), mouseLocation());
    if (decision.cancelDwell)
        cancelDwell();
    if (decision.startDwell) {
        cancelDwell();
        dwellTask = dwell(decision.token);
    }
}

WorkItem HotCornerController::dwell(int token)
{
    return executor.main().after(dwellDuration, [weak = std::weak_ptr<int>(lifetime), this, token] {
        if (weak.lock())
            fireIfStillInCorner(token);
    });
}

void HotCornerController::fireIfStillInCorner(int token)
{
    const bool inCorner = HotCornerGate::isInCorner(cornerGate.corner, screens(), mouseLocation());
    const bool isPanelVisible = panelVisible();
    // A late wait ends here: one started with token 5 is stale once the pointer has left and
    // raised the token to 6.
    if (token != cornerGate.dwellToken || !cornerGate.dwelling)
        return;
    cornerGate.dwelling = false;
    dwellTask.reset();
    if (!inCorner) {
        cornerGate.armed = true;
        return;
    }
    // Disarmed even when an open panel keeps it from firing, so the pointer must leave the corner
    // first.
    cornerGate.armed = false;
    if (isPanelVisible)
        return;
    AppLog::hotkey().info("hotCorner fired");
    if (onOpen)
        onOpen();
}

void HotCornerController::cancelDwell()
{
    if (auto task = std::exchange(dwellTask, std::nullopt))
        task->cancel();
}

} // namespace lumenfly
