#pragma once

#include "runtime/CancellationToken.h"
#include "runtime/Clock.h"
#include "runtime/Observable.h"
#include "runtime/Subscription.h"
#include "runtime/TaskGroup.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

namespace lumenfly {

class ApplicationObject;
class Executor;
class PermissionsService;

// The first-run wizard's state: the page shown, the way from one page to the next, and how its
// window stands towards the system's own prompts. Main thread only.
class OnboardingCoordinator {
public:
    enum class Step { welcome = 0, accessibility = 1, screenRecording = 2, fullDiskAccess = 3 };
    static constexpr std::array<Step, 4> allSteps {Step::welcome, Step::accessibility, Step::screenRecording, Step::fullDiskAccess};
    // Nothing for a number no step has.
    static std::optional<Step> fromRaw(int rawValue);

    // The delay between an Accessibility grant and the page moving on by itself.
    static constexpr Seconds autoAdvanceDelay {0.6};

    // The permissions, executor and application outlive the coordinator.
    OnboardingCoordinator(PermissionsService& permissions, std::function<void()> onComplete, Executor& executor,
        ApplicationObject& application);
    ~OnboardingCoordinator();
    OnboardingCoordinator(const OnboardingCoordinator&) = delete;
    OnboardingCoordinator& operator=(const OnboardingCoordinator&) = delete;

    Observable<Step> step {Step::welcome};
    PermissionsService& permissions;
    // Runs once, when the user finishes the last page.
    const std::function<void()> onComplete;
    // The wizard's window, set by whoever shows it.
    QPointer<QWidget> window;
    Executor& executor;
    // Brings up the system's Accessibility prompt; its answer arrives through the permissions.
    std::function<void()> promptAccessibility;

    // The next page, or the end of the wizard on its last page.
    void advance();
    // Moves on after autoAdvanceDelay, unless the page changed or Accessibility went away by then.
    void advanceAfterAccessibilityGrant();
    // Keeps the window above other windows, shows it with the keyboard, and activates the application.
    void bringToFront();
    // Lets the system's prompts and settings come in front of the window.
    void setNormalLevel();

private:
    void complete();
    void setFloating(bool isFloating);

    ApplicationObject& application;
    bool hasCompleted = false;
    // Cancelled whenever the page changes.
    CancellationSource pageChange;
    Subscription stepObservation;
    // Last, so its tasks are cancelled before anything they use goes.
    TaskGroup tasks;
};

} // namespace lumenfly
