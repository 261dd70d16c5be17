#pragma once

#include "shell/OnboardingPresenter.h"
#include "shell/ShellEnvironment.h"

#include <memory>
#include <optional>

namespace lumenfly {

class LocalizedTitleWindow;
class OnboardingCoordinator;
struct SettingsContext;

// Shows the first-run wizard in its own window, floating, centred, in front of other applications;
// closing the window with its close button only hides it until the application is active again.
class OnboardingWindowPresenter final : public OnboardingPresenter {
public:
    explicit OnboardingWindowPresenter(const ShellEnvironment& environment);
    ~OnboardingWindowPresenter() override;

    void show(AppDelegate& delegate, std::function<void()> onComplete) override;
    void bringToFront() override;
    void close() override;

    // While shown.
    LocalizedTitleWindow* window() const { return wizardWindow.get(); }
    OnboardingCoordinator* coordinator() const { return wizard.get(); }

private:
    const ShellEnvironment environment;
    std::unique_ptr<SettingsContext> context;
    std::unique_ptr<OnboardingCoordinator> wizard;
    std::unique_ptr<LocalizedTitleWindow> wizardWindow;
};

} // namespace lumenfly
