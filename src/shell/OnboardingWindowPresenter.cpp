/*
 * Builds the first-run wizard from a settings context, centres its window on the primary screen
 * and brings it forward. The context comes first, as the wizard and the window are both made from
 * it; closing hides the window at once and hands all three to the main queue to be destroyed.
 */
#include "shell/OnboardingWindowPresenter.h"

#include "shell/SettingsRoot.h"

#include "runtime/Executor.h"
#include "settings/LocalizedTitleWindow.h"
#include "settings/OnboardingCoordinator.h"
#include "settings/OnboardingWizardView.h"

#include <QGuiApplication>
#include <QScreen>

namespace lumenfly {

OnboardingWindowPresenter::OnboardingWindowPresenter(const ShellEnvironment& environment) : environment(environment) {}

OnboardingWindowPresenter::~OnboardingWindowPresenter() = default;

void OnboardingWindowPresenter::show(AppDelegate& delegate, std::function<void()> onComplete)
{
    context = std::make_unique<SettingsContext>(settingsContext(environment, delegate));
    wizard = std::make_unique<OnboardingCoordinator>(context->permissions, std::move(onComplete), context->executor, context->application);
    wizard->promptAccessibility = context->promptForAccessibility;
    wizardWindow = makeOnboardingWindow(*context, *wizard);
    wizard->window = wizardWindow.get();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = wizardWindow->frameGeometry();
        // Centres the frame with its title bar, within the area that panels and docks leave free.
        frame.moveCenter(screen->availableGeometry().center());
        wizardWindow->move(frame.topLeft());
    }
    wizard->bringToFront();
}

void OnboardingWindowPresenter::bringToFront()
{
    if (wizard)
        wizard->bringToFront();
}

void OnboardingWindowPresenter::close()
{
    if (!wizardWindow)
        return;
    wizardWindow->hide();
    // The completion that closes the wizard runs inside one of its own buttons: what it is made
    // of goes on the next turn of the main queue, the window first.
    struct Leftovers {
        // Members are destroyed in reverse order of declaration: the window, then the wizard, then
        // the context they were made from.
        std::unique_ptr<SettingsContext> context;
        std::unique_ptr<OnboardingCoordinator> wizard;
        std::unique_ptr<LocalizedTitleWindow> window;
    };
    // The moves leave the presenter's pointers null, so a second close or a later bringToFront
    // does nothing.
    auto leftovers = std::make_shared<Leftovers>(std::move(context), std::move(wizard), std::move(wizardWindow));
    environment.executor.main().post([leftovers] {});
}

} // namespace lumenfly
