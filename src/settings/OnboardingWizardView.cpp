/*
 * Shows the page for the coordinator's current step and builds the window around it. A change of
 * step reaches showPage(), which retires the old page and creates the next. The step lives in the
 * coordinator, so a view created midway opens on the right page.
 */
#include "settings/OnboardingWizardView.h"

#include "settings/LocalizedTitleWindow.h"
#include "settings/OnboardingSteps.h"
#include "settings/SettingsContext.h"
#include "ui/LocalizedRoot.h"

#include <QVBoxLayout>

namespace lumenfly {

OnboardingWizardView::OnboardingWizardView(SettingsContext& context, OnboardingCoordinator& coordinator, QWidget* parent)
    : QWidget(parent), context(context), coordinator(coordinator)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    showPage(coordinator.step.get());
    stepObservation = coordinator.step.observe([this](const OnboardingCoordinator::Step& step) { showPage(step); });
}

OnboardingStepView* OnboardingWizardView::page() const
{
    return currentPage;
}

void OnboardingWizardView::showPage(OnboardingCoordinator::Step step)
{
    if (currentPage) {
        layout()->removeWidget(currentPage);
        // Deletion is deferred, so the old page is still alive for a while. Were it still
        // observing, a permission change in that time could make it rebuild and bring the window
        // to the front.
        currentPage->stopWatching();
        currentPage->hide();
        // Later: the change usually comes from a button on that page.
        currentPage->setParent(nullptr);
        currentPage->deleteLater();
    }
    using Step = OnboardingCoordinator::Step;
    switch (step) {
    case Step::welcome:
        currentPage = new WelcomeStep(context, coordinator);
        break;
    case Step::accessibility:
        currentPage = new AccessibilityStep(context, coordinator);
        break;
    case Step::screenRecording:
        currentPage = new ScreenRecordingStep(context, coordinator);
        break;
    case Step::fullDiskAccess:
        currentPage = new FullDiskAccessStep(context, coordinator);
        break;
    }
    // The new page was created without a parent; adding it to the layout makes this view its
    // owner.
    layout()->addWidget(currentPage);
}

std::unique_ptr<LocalizedTitleWindow> makeOnboardingWindow(SettingsContext& context, OnboardingCoordinator& coordinator)
{
    auto window = std::make_unique<LocalizedTitleWindow>(context.notifications, context.localization, nullptr,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    window->setFixedSize(OnboardingWizardView::wizardSize);
    // Closing hides the window; the wizard and the application go on.
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setTitleKey(QStringLiteral("onboarding.window.title"));
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The factory can run again later, so it holds references to the context and the coordinator,
    // and both have to outlive the window. A new view keeps the step, but its page starts with
    // fresh flags such as didRequest.
    layout->addWidget(new LocalizedRoot(context.notifications, context.localization,
        [&context, &coordinator] { return new OnboardingWizardView(context, coordinator); }));
    return window;
}

} // namespace lumenfly
