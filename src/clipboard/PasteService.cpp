/*
 * Brings another application to the front and posts a paste keystroke to it once it is active.
 * Checks that can fail at once run before activation; the rest runs in a task that polls for the
 * active state, repeats the access check, then picks the stroke. The coroutines are free functions
 * holding references to the collaborators instead of the service, so they must test the
 * cancellation token after each suspension, before using those references again.
 */
#include "clipboard/PasteService.h"

#include "platform/Accessibility.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "runtime/AppLog.h"
#include "runtime/Awaitables.h"
#include "runtime/Observation.h"

namespace lumenfly {

namespace {

// Free of the service: once its token is cancelled, it touches nothing the service was given.
QCoro::Task<bool> waitForActivation(Executor& executor, Workspace& workspace, std::int32_t pid, CancellationToken cancellation)
{
    // With a 0.5 s limit and 0.02 s pauses, the loop makes about 25 checks at most.
    const Seconds deadline = executor.clock().continuous() + PasteService::activationTimeout;
    while (executor.clock().continuous() < deadline) {
        const auto application = workspace.runningApplication(pid);
        // A process that has exited cannot become active, so the wait ends early.
        if (!application)
            co_return false;
        if (application->isActive)
            co_return true;
        auto pause = sleepFor(executor, PasteService::activationCheckInterval, cancellation);
        if (!co_await pause)
            co_return false;
    }
    // The last pause may end past the deadline, so an activation during it is still noticed here.
    const auto application = workspace.runningApplication(pid);
    co_return application && application->isActive;
}

QCoro::Task<> pasteWhenActive(Executor& executor, Workspace& workspace, Accessibility& accessibility, KeyStrokePoster& keyStrokes,
    Pasteboard& pasteboard, std::int32_t pid, CancellationToken cancellation)
{
    // The first check comes in a turn of its own, once the activation request has gone out.
    auto nextTurn = resumeOnMain(executor);
    co_await nextTurn;
    if (cancellation.isCancelled())
        co_return;
    auto activation = waitForActivation(executor, workspace, pid, cancellation);
    const bool isActive = co_await std::move(activation);
    // A cancelled wait also yields false; testing the token first keeps it from being logged as a
    // failed activation.
    if (cancellation.isCancelled())
        co_return;
    if (!isActive) {
        AppLog::providers().error("Вставка отменена: приложение %d не стало активным", {pid});
        co_return;
    }
    // Access was checked before activation, but it can be withdrawn during the wait.
    if (!accessibility.isProcessTrusted()) {
        AppLog::providers().error("Вставка отменена: универсальный доступ отозван");
        co_return;
    }
    KeyStroke stroke = PasteService::pasteStroke;
    if (keyStrokes.pasteKeysOf(pid) == PasteKeys::terminal) {
        // Shift+Insert pastes whatever the selection holds, which may be anything the user selected.
        if (!pasteboard.copyToPrimarySelection()) {
            AppLog::providers().error("Paste failed: the entry could not be put in the primary selection for the terminal of application %d", {pid});
            co_return;
        }
        stroke = PasteService::terminalPasteStroke;
    }
    // The callback holds only a copy of the pid, so it does not depend on this coroutine's frame.
    keyStrokes.post(pid, stroke, [pid](const KeyStrokePoster::Result& result) {
        if (!result)
            AppLog::providers().error("Paste failed: the paste keystroke could not be sent to application %d: %{public}s", {pid, result.error()});
    });
}

} // namespace

PasteService::PasteService(Executor& executor, Workspace& workspace, Accessibility& accessibility, KeyStrokePoster& keyStrokes, Pasteboard& pasteboard)
    : executor(executor)
    , workspace(workspace)
    , accessibility(accessibility)
    , keyStrokes(keyStrokes)
    , pasteboard(pasteboard)
{
    assertOnMainThread();
}

void PasteService::pasteIntoApp(std::int32_t pid)
{
    assertOnMainThread();
    // Both checks precede activate(), so a paste refused here leaves the front application
    // unchanged.
    if (!accessibility.isProcessTrusted()) {
        AppLog::providers().error("Вставка невозможна: нет универсального доступа");
        return;
    }
    if (!workspace.runningApplication(pid)) {
        AppLog::providers().error("Paste failed: application %d is no longer running", {pid});
        return;
    }
    workspace.activate(pid);
    // The captures bind to the collaborators themselves, not to the service's members. The lambda
    // is no coroutine: it passes everything on as arguments.
    tasks.start([&executor = executor, &workspace = workspace, &accessibility = accessibility, &keyStrokes = keyStrokes,
                    &pasteboard = pasteboard, pid](CancellationToken cancellation) {
        return pasteWhenActive(executor, workspace, accessibility, keyStrokes, pasteboard, pid, std::move(cancellation));
    });
}

QCoro::Task<bool> PasteService::waitUntilActive(std::int32_t pid)
{
    return waitForActivation(executor, workspace, pid, tasks.token());
}

} // namespace lumenfly
