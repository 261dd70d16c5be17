#pragma once

#include "shell/ShellEnvironment.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

namespace lumenfly {

class CompositionRoot;
class ConfigurationStorage;
class ConfigurationStore;
class GlobalShortcuts;
class LumenflyCoordinator;
class ModelContext;
class OnboardingPresenter;
class PermissionsService;
class UpdateManager;

// Receives the application's launch, activation and link events. At launch it has the
// composition root make the shell and starts it, or shows the first-run wizard first while
// Accessibility is missing. Links that arrive before the coordinator runs wait in arrival order. Made once; lives for the process. Main thread only.
class AppDelegate {
public:
    // What launching opens and shows, replaceable in tests.
    struct Launch {
        std::function<std::shared_ptr<ModelContext>()> bootstrapModelContainer;
        std::function<std::unique_ptr<ConfigurationStorage>()> makeConfigurationStorage;
        OnboardingPresenter& onboarding;
        // Tells the user that updates come from whatever installed the application.
        std::function<void()> showUpdatesManagedByInstaller;
    };

    AppDelegate(const ShellEnvironment& environment, Launch launch);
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
    // Made at launch.
    PermissionsService& permissions() const;
    UpdateManager* updateManager() const;
    const QList<QUrl>& pendingOpenURLs() const { return pendingURLs; }
    bool didStart() const { return hasStarted; }
    // The desktop's shortcuts as the settings and the wizard use them: a refusal of the panel's
    // shortcut is told to the user.
    GlobalShortcuts& shortcuts() const;

    // What the action of the notice that the panel's shortcut is taken does: shows the recorder.
    std::function<void()> openShortcutSettings;

private:
    void handle(const QList<QUrl>& urls);
    static void finishOnboarding(std::weak_ptr<bool> delegateAlive, AppDelegate* delegate, std::shared_ptr<CompositionRoot> root);

    const ShellEnvironment environment;
    Launch launch;
    // Shared with the wizard's completion, which may outlive the delegate.
    std::shared_ptr<CompositionRoot> root;
    bool onboardingShown = false;
    QList<QUrl> pendingURLs;
    bool hasStarted = false;
    // The wizard's completion holds this weakly: it may outlive the delegate.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace lumenfly
