#include "shell/AppDelegate.h"

#include "shell/CompositionRoot.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OnboardingPresenter.h"
#include "shell/ShortcutRefusalNotice.h"
#include "shell/UpdateManager.h"

#include "model/ConfigurationStore.h"
#include "model/RowRegistry.h"
#include "platform/ApplicationObject.h"
#include "plugins/LumenflyURLHandler.h"
#include "runtime/AppLog.h"
#include "runtime/Executor.h"
#include "services/PermissionsService.h"


namespace lumenfly {

AppDelegate::AppDelegate(const ShellEnvironment& environment, Launch launch)
    : environment(environment)
    , launch(std::move(launch))
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    environment.seams.application.setActivationPolicy(ActivationPolicy::accessory);
    root = std::make_shared<CompositionRoot>(environment,
        CompositionRoot::Launch {launch.bootstrapModelContainer, launch.makeConfigurationStorage, launch.showUpdatesManagedByInstaller,
            // The root may outlive the delegate: the wizard's completion holds it.
            [delegateAlive = std::weak_ptr<bool>(alive), this] {
                if (delegateAlive.lock() && openShortcutSettings)
                    openShortcutSettings();
            }});
    ConfigurationStore& store = root->store();
    PermissionsService& permissions = root->permissions();

    permissions.startMonitoring();
    if (permissions.accessibilityGranted.get()) {
        store.preferences().hasCompletedOnboarding.set(true);
        store.save();
        root->start();
        // The panel's handler listens now, so the shortcut's refusal is known.
        root->shortcuts().check();
        drainPendingURLs();
    } else {
        showOnboarding();
    }
}

void AppDelegate::applicationDidBecomeActive()
{
    if (onboardingShown)
        launch.onboarding.bringToFront();
}

void AppDelegate::showOnboarding()
{
    onboardingShown = true;
    launch.onboarding.show(*this,
        [delegateAlive = std::weak_ptr<bool>(alive), delegate = this, root = root] {
            finishOnboarding(delegateAlive, delegate, root);
        });
}

void AppDelegate::finishOnboarding(std::weak_ptr<bool> delegateAlive, AppDelegate* delegate, std::shared_ptr<CompositionRoot> root)
{
    ConfigurationStore& store = root->store();
    store.preferences().hasCompletedOnboarding.set(true);
    store.save();
    if (delegateAlive.lock() && delegate->onboardingShown) {
        delegate->launch.onboarding.close();
        delegate->onboardingShown = false;
    }
    root->start();
    if (delegateAlive.lock()) {
        root->shortcuts().check();
        delegate->drainPendingURLs();
    }
}

void AppDelegate::openURLs(const QList<QUrl>& urls)
{
    if (hasStarted && root)
        handle(urls);
    else
        pendingURLs += urls;
}

void AppDelegate::reopen()
{
    if (onboardingShown) {
        launch.onboarding.bringToFront();
        return;
    }
    if (root && root->coordinator().isStarted())
        root->coordinator().openFromHotCorner();
}

std::shared_ptr<ModelContext> AppDelegate::container() const
{
    return root ? root->container() : nullptr;
}

ConfigurationStore* AppDelegate::store() const
{
    return root ? &root->store() : nullptr;
}

LumenflyCoordinator* AppDelegate::coordinator() const
{
    return root ? &root->coordinator() : nullptr;
}

UpdateManager* AppDelegate::updateManager() const
{
    return root ? &root->updateManager() : nullptr;
}

PermissionsService& AppDelegate::permissions() const
{
    return root->permissions();
}

GlobalShortcuts& AppDelegate::shortcuts() const
{
    return root->shortcuts();
}

void AppDelegate::drainPendingURLs()
{
    hasStarted = true;
    if (!root) {
        AppLog::coordinator().error("drainPendingURLs без координатора");
        hasStarted = false;
        return;
    }
    handle(std::exchange(pendingURLs, {}));
}

void AppDelegate::handle(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        // Read again for every link: one link may change the rows the next one finds.
        const RowRegistry& registry = root->coordinator().registry();
        std::vector<LumenflyURLHandler::Row> rows;
        for (std::size_t index = 0; index < registry.providers().size() && index < registry.rowIDs().size(); ++index)
            rows.push_back({registry.rowIDs()[index], registry.providers()[index].get()});
        root->urlHandler().handle(url, rows);
    }
}

} // namespace lumenfly
