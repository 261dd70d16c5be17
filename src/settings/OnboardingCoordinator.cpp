#include "settings/OnboardingCoordinator.h"

#include "platform/ApplicationObject.h"
#include "runtime/Awaitables.h"
#include "runtime/Observation.h"
#include "services/PermissionsService.h"

#include <QWindow>

namespace lumenfly {

std::optional<OnboardingCoordinator::Step> OnboardingCoordinator::fromRaw(int rawValue)
{
    for (const Step candidate : allSteps)
        if (static_cast<int>(candidate) == rawValue)
            return candidate;
    return std::nullopt;
}

OnboardingCoordinator::OnboardingCoordinator(PermissionsService& permissions, std::function<void()> onComplete,
    Executor& executor, ApplicationObject& application)
    : permissions(permissions)
    , onComplete(std::move(onComplete))
    , executor(executor)
    , application(application)
{
    assertOnMainThread();
    stepObservation = step.observe([this](const Step&) {
        pageChange.cancel();
        pageChange = CancellationSource();
    });
}

OnboardingCoordinator::~OnboardingCoordinator()
{
    // Wakes a pending delayed advance so it ends without touching this object.
    pageChange.cancel();
}

void OnboardingCoordinator::advance()
{
    assertOnMainThread();
    switch (step.get()) {
    case Step::welcome:
        step = Step::accessibility;
        break;
    case Step::accessibility:
        step = Step::screenRecording;
        break;
    case Step::screenRecording:
        // The page has no way forward without the permission, whoever calls.
        if (!permissions.screenRecordingGranted.get())
            return;
        permissions.refreshRecentItemsReadable();
        if (permissions.recentItemsReadable.get())
            complete();
        else
            step = Step::fullDiskAccess;
        break;
    case Step::fullDiskAccess:
        complete();
        break;
    }
}

void OnboardingCoordinator::advanceAfterAccessibilityGrant()
{
    tasks.start([this, page = pageChange.token()](CancellationToken alive) -> QCoro::Task<> {
        auto pause = sleepFor(executor, autoAdvanceDelay, page);
        co_await pause;
        if (alive.isCancelled() || page.isCancelled())
            co_return;
        // A grant taken back within the delay leaves the user on the page, as it has no way on then.
        if (step.get() == Step::accessibility && permissions.accessibilityGranted.get())
            advance();
    });
}

void OnboardingCoordinator::complete()
{
    if (hasCompleted)
        return;
    hasCompleted = true;
    // A copy: the completion may end this coordinator.
    if (auto completion = onComplete)
        completion();
}

void OnboardingCoordinator::bringToFront()
{
    assertOnMainThread();
    if (window) {
        setFloating(true);
        window->show();
        window->raise();
        window->activateWindow();
    }
    application.activate();
}

void OnboardingCoordinator::setNormalLevel()
{
    assertOnMainThread();
    if (window)
        setFloating(false);
}

void OnboardingCoordinator::setFloating(bool isFloating)
{
    // Through the native window once there is one: QWidget::setWindowFlag would re-create it.
    window->overrideWindowFlags(isFloating ? window->windowFlags() | Qt::WindowStaysOnTopHint
                                           : window->windowFlags() & ~Qt::WindowStaysOnTopHint);
    if (QWindow* handle = window->windowHandle())
        handle->setFlag(Qt::WindowStaysOnTopHint, isFloating);
}

} // namespace lumenfly
