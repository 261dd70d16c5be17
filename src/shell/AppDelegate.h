#pragma once

#include <QList>
#include <QUrl>

#include <memory>

namespace lumenfly {

class CompositionRoot;
class ConfigurationStore;
class GlobalShortcuts;
class LumenflyCoordinator;
class ModelContext;
class OnboardingPresenter;
class PermissionsService;
class UpdateManager;

// Receives the application's launch, activation and link events. At launch it starts the shell
// the composition root made, or shows the first-run wizard first while Accessibility is missing.
// Links that arrive before the coordinator runs wait in arrival order. Main thread only.
class AppDelegate {
public:
    AppDelegate(CompositionRoot& root, OnboardingPresenter& onboarding);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    // Links handed to the application ("lumenfly://..."), in the order given.
    void openURLs(const QList<QUrl>& urls);
    // The application was started again, with no link: the panel opens (an open one stays open),
    // or the first-run wizard comes to the front while it shows.
    void reopen();
    void drainPendingURLs();
    void showOnboarding();

    std::shared_ptr<ModelContext> container() const;
    ConfigurationStore* store() const;
    LumenflyCoordinator* coordinator() const;
    PermissionsService& permissions() const;
    UpdateManager* updateManager() const;
    const QList<QUrl>& pendingOpenURLs() const { return pendingURLs; }
    bool didStart() const { return hasStarted; }
    // The desktop's shortcuts as the settings and the wizard use them: a refusal of the panel's
    // shortcut is told to the user.
    GlobalShortcuts& shortcuts() const;

private:
    void finishOnboarding();
    void handle(const QList<QUrl>& urls);

    CompositionRoot& root;
    OnboardingPresenter& onboarding;
    bool onboardingShown = false;
    QList<QUrl> pendingURLs;
    bool hasStarted = false;
    // The wizard's completion holds this weakly: it may outlive the delegate.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace lumenfly
