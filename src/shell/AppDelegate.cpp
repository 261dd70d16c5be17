#include "shell/AppDelegate.h"

#include "shell/CompositionRoot.h"
#include "shell/LaunchAtLogin.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OnboardingPresenter.h"
#include "shell/PanelShortcut.h"
#include "shell/ShortcutRefusalNotice.h"
#include "shell/UpdateManager.h"

#include "model/ConfigurationStorage.h"
#include "model/ConfigurationStore.h"
#include "model/RowRegistry.h"
#include "platform/ApplicationObject.h"
#include "platform/LoginItem.h"
#include "plugins/LumenflyURLHandler.h"
#include "runtime/AppLog.h"
#include "runtime/Executor.h"
#include "services/PermissionsService.h"
#include "ui/ApplyAppearance.h"

#include <QCoreApplication>

namespace lumenfly {

AppDelegate::AppDelegate(const ShellEnvironment& environment, Launch launch)
    : environment(environment)
    , launch(std::move(launch))
    , shortcutNotice(std::make_unique<ShortcutRefusalNotice>(environment.seams.shortcuts, toggleLumenfly(), environment.seams.notifications,
          environment.localization, [this] {
              if (openShortcutSettings)
                  openShortcutSettings();
          }))
    , permissionsService(std::make_unique<PermissionsService>(environment.executor,
          PermissionsService::Seams {environment.platform.workspace, environment.platform.accessibility,
              environment.platform.windowServer, environment.platform.screenCapture},
          std::int32_t(QCoreApplication::applicationPid()), environment.paths.homeFolder()))
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    environment.seams.application.setActivationPolicy(ActivationPolicy::accessory);
    updates = std::make_unique<UpdateManager>(environment.seams.updater, environment.seams.application);
    updates->onManagedByInstaller = launch.showUpdatesManagedByInstaller;

    auto container = launch.bootstrapModelContainer();
    auto store = std::make_shared<ConfigurationStore>(launch.makeConfigurationStorage(),
        std::shared_ptr<const Clock>(std::shared_ptr<void>(), &environment.executor.clock()));
    syncLaunchAtLogin(store->preferences(), environment.seams.loginItem);
    applyAppearance(store->preferences().appearance.get());
    auto services = std::make_shared<CompositionRoot>(*store, container, environment);

    modelContainer = std::move(container);
    configuration = store;
    root = services;
    urlHandler = std::make_unique<LumenflyURLHandler>(environment.executor.clock());

    permissionsService->startMonitoring();
    if (permissionsService->accessibilityGranted.get()) {
        store->preferences().hasCompletedOnboarding.set(true);
        store->save();
        services->start();
        // The panel's handler listens now, so the shortcut's refusal is known.
        shortcutNotice->check();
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
        [delegateAlive = std::weak_ptr<bool>(alive), delegate = this, store = configuration, root = root] {
            finishOnboarding(delegateAlive, delegate, store, root);
        });
}

void AppDelegate::finishOnboarding(
    std::weak_ptr<bool> delegateAlive, AppDelegate* delegate, std::shared_ptr<ConfigurationStore> store, std::shared_ptr<CompositionRoot> root)
{
    store->preferences().hasCompletedOnboarding.set(true);
    store->save();
    if (delegateAlive.lock() && delegate->onboardingShown) {
        delegate->launch.onboarding.close();
        delegate->onboardingShown = false;
    }
    root->start();
    if (delegateAlive.lock()) {
        delegate->shortcutNotice->check();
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

LumenflyCoordinator* AppDelegate::coordinator() const
{
    return root ? &root->coordinator() : nullptr;
}

GlobalShortcuts& AppDelegate::shortcuts() const
{
    return *shortcutNotice;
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
        urlHandler->handle(url, rows);
    }
}

} // namespace lumenfly
