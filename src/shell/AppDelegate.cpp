/*
 * Decides at launch whether the shell starts at once or after the first-run wizard, and holds
 * links back until then. Both paths record onboarding as completed, save, start the root, check
 * the shortcuts and only then drain the waiting links. The drain flips hasStarted, after which
 * openURLs() handles links directly.
 */
#include "shell/AppDelegate.h"

#include "shell/CompositionRoot.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OnboardingPresenter.h"
#include "shell/ShortcutRefusalNotice.h"
#include "shell/UpdateManager.h"

#include "model/ConfigurationStore.h"
#include "model/RowRegistry.h"
#include "plugins/LumenflyURLHandler.h"
#include "services/PermissionsService.h"

namespace lumenfly {

AppDelegate::AppDelegate(CompositionRoot& root, OnboardingPresenter& onboarding)
    : root(root)
    , onboarding(onboarding)
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    ConfigurationStore& store = root.store();
    PermissionsService& permissions = root.permissions();

    permissions.startMonitoring();
    if (permissions.accessibilityGranted.get()) {
        store.preferences().hasCompletedOnboarding.set(true);
        store.save();
        root.start();
        // The panel's handler listens now, so the shortcut's refusal is known.
        root.shortcuts().check();
        drainPendingURLs();
    } else {
        showOnboarding();
    }
}

void AppDelegate::applicationDidBecomeActive()
{
    if (onboardingShown)
        onboarding.bringToFront();
}

void AppDelegate::showOnboarding()
{
    // Set before the wizard shows, so that activation or a completion during show() already finds
    // it.
    onboardingShown = true;
    onboarding.show(*this, [delegateAlive = std::weak_ptr<bool>(alive), this] {
        if (delegateAlive.lock())
            finishOnboarding();
    });
}

// Can also run when the shell is up, since showOnboarding() is public: root.start() then returns
// at once, and the drain handles only what is waiting.
void AppDelegate::finishOnboarding()
{
    ConfigurationStore& store = root.store();
    store.preferences().hasCompletedOnboarding.set(true);
    store.save();
    if (onboardingShown) {
        onboarding.close();
        onboardingShown = false;
    }
    root.start();
    root.shortcuts().check();
    drainPendingURLs();
}

void AppDelegate::openURLs(const QList<QUrl>& urls)
{
    if (hasStarted)
        handle(urls);
    else
        pendingURLs += urls;
}

// Before the coordinator has started and with no wizard showing, this does nothing.
void AppDelegate::reopen()
{
    if (onboardingShown) {
        onboarding.bringToFront();
        return;
    }
    if (root.coordinator().isStarted())
        root.coordinator().openFromHotCorner();
}

std::shared_ptr<ModelContext> AppDelegate::container() const
{
    return root.container();
}

ConfigurationStore* AppDelegate::store() const
{
    return &root.store();
}

LumenflyCoordinator* AppDelegate::coordinator() const
{
    return &root.coordinator();
}

UpdateManager* AppDelegate::updateManager() const
{
    return &root.updateManager();
}

PermissionsService& AppDelegate::permissions() const
{
    return root.permissions();
}

GlobalShortcuts& AppDelegate::shortcuts() const
{
    return root.shortcuts();
}

void AppDelegate::drainPendingURLs()
{
    // The flag goes first, so a link that arrives while the waiting ones are handled isn't queued
    // with nothing left to drain it.
    hasStarted = true;
    handle(std::exchange(pendingURLs, {}));
}

void AppDelegate::handle(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        // Read again for every link: one link may change the rows the next one finds.
        const RowRegistry& registry = root.coordinator().registry();
        std::vector<LumenflyURLHandler::Row> rows;
        // Ids and providers are paired by index up to the shorter list: three providers with two
        // ids give two rows.
        for (std::size_t index = 0; index < registry.providers().size() && index < registry.rowIDs().size(); ++index)
            rows.push_back({registry.rowIDs()[index], registry.providers()[index].get()});
        root.urlHandler().handle(url, rows);
    }
}

} // namespace lumenfly
