#pragma once

#include "runtime/Subscription.h"
#include "settings/OnboardingCoordinator.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace lumenfly {

class LocalizedTitleWindow;
class OnboardingStepView;
struct SettingsContext;

// The first-run wizard: the page of the coordinator's current step, one at a time. The context
// and the coordinator outlive it.
class OnboardingWizardView : public QWidget {
    Q_OBJECT

public:
    OnboardingWizardView(SettingsContext& context, OnboardingCoordinator& coordinator, QWidget* parent = nullptr);

    static constexpr QSize wizardSize {700, 560};

    // The page shown now.
    OnboardingStepView* page() const;

private:
    void showPage(OnboardingCoordinator::Step step);

    SettingsContext& context;
    OnboardingCoordinator& coordinator;
    QPointer<OnboardingStepView> currentPage;
    Subscription stepObservation;
};

// The wizard's window: fixed at the wizard's size, titled "onboarding.window.title" in the interface
// language, closable but neither minimizable nor resizable, its content rebuilt on a language change.
// Closing it only hides it. Not shown yet, and not yet the coordinator's window.
std::unique_ptr<LocalizedTitleWindow> makeOnboardingWindow(SettingsContext& context, OnboardingCoordinator& coordinator);

} // namespace lumenfly
