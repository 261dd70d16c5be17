#include "clipboard/PasteService.h"

#include "platform/Accessibility.h"
#include "platform/Workspace.h"
#include "runtime/AppLog.h"
#include "runtime/Awaitables.h"

namespace lumenfly {

namespace {

// Free of the service, so a paste in flight outlives it.
QCoro::Task<bool> waitForActivation(Executor& executor, Workspace& workspace, std::int32_t pid)
{
    const Seconds deadline = executor.clock().continuous() + PasteService::activationTimeout;
    while (executor.clock().continuous() < deadline) {
        const auto application = workspace.runningApplication(pid);
        if (!application)
            co_return false;
        if (application->isActive)
            co_return true;
        co_await sleepFor(executor, PasteService::activationCheckInterval);
    }
    const auto application = workspace.runningApplication(pid);
    co_return application && application->isActive;
}

QCoro::Task<> pasteWhenActive(Executor& executor, Workspace& workspace, Accessibility& accessibility, KeyStrokePoster& keyStrokes, std::int32_t pid)
{
    const bool isActive = co_await waitForActivation(executor, workspace, pid);
    if (!isActive) {
        AppLog::providers().error("Вставка отменена: приложение %d не стало активным", {pid});
        co_return;
    }
    if (!accessibility.isProcessTrusted()) {
        AppLog::providers().error("Вставка отменена: универсальный доступ отозван");
        co_return;
    }
    keyStrokes.post(pid, PasteService::pasteStroke);
}

} // namespace

PasteService::PasteService(Executor& executor, Workspace& workspace, Accessibility& accessibility, KeyStrokePoster& keyStrokes)
    : executor(executor)
    , workspace(workspace)
    , accessibility(accessibility)
    , keyStrokes(keyStrokes)
{
}

void PasteService::pasteIntoApp(std::int32_t pid)
{
    if (!accessibility.isProcessTrusted()) {
        AppLog::providers().error("Вставка невозможна: нет универсального доступа");
        return;
    }
    if (!workspace.runningApplication(pid))
        return;
    workspace.activate(pid);
    // The task runs on by itself once its handle is dropped.
    executor.main().post([&executor = executor, &workspace = workspace, &accessibility = accessibility, &keyStrokes = keyStrokes, pid] {
        pasteWhenActive(executor, workspace, accessibility, keyStrokes, pid);
    });
}

QCoro::Task<bool> PasteService::waitUntilActive(std::int32_t pid)
{
    return waitForActivation(executor, workspace, pid);
}

} // namespace lumenfly
