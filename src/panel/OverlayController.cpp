/*
 * Wires the parts of the open panel together and answers questions about its layout, tabs and rows
 * from the store and the preferences. Changes in the model, the provider list and the parts reach
 * changed(), which passes the change bits to onChange and then lets Quick Look follow.
 * Subscriptions to single providers are kept apart from the rest, because they are rebuilt
 * whenever the provider list changes. A timed loop refreshes the recents rows for as long as the
 * panel is open.
 */
#include "panel/OverlayController.h"

#include "model/ConfigurationStore.h"
#include "model/PanelTab.h"
#include "model/RowProvider.h"
#include "model/RowRegistry.h"
#include "model/TabRow.h"
#include "panel/TabBarModel.h"
#include "platform/Screens.h"
#include "runtime/AppLog.h"
#include "runtime/Awaitables.h"
#include "runtime/Executor.h"
#include "runtime/NotificationCenter.h"
#include "search/AppIndex.h"

namespace lumenfly {

QString advanceSelectionNotification()
{
    return QStringLiteral("lumenFly.advanceSelection");
}

QString activateSelectionNotification()
{
    return QStringLiteral("lumenFly.activateSelection");
}

// The parameters share their names with the members and are moved from first. Everything after
// that must read this->services and this->callbacks, since the bare name would mean the emptied
// parameter.
OverlayController::OverlayController(Services services, Callbacks callbacks)
    : services(std::move(services)), callbacks(std::move(callbacks)),
      panelSelection(this->services.registry, this->callbacks.mouseLocation, [this](unsigned changes) { changed(changes); }),
      panelQuickLook(panelSelection, this->services.quickLook, [this](unsigned changes) { changed(changes); }),
      panelSearch(panelSelection, this->services.quickLook, this->callbacks.searchApps, [this](unsigned changes) { changed(changes); }),
      panelActivation(panelSelection, this->services.executor,
          PanelActivation::Callbacks {this->callbacks.onClose, this->callbacks.onLaunchApp, this->callbacks.openSettings},
          [this](unsigned changes) { changed(changes); }),
      panelRows(PanelRowEditing::Services {this->services.store, this->services.registry, this->services.executor, this->services.localization},
          panelSelection, lifetime, [this](unsigned changes) { changed(changes); }),
      panelTabs(PanelTabs::Services {this->services.store, this->services.registry, this->services.executor, this->services.alerts,
                    this->services.localization},
          PanelTabs::Parts {panelSelection, panelSearch, panelRows}, lifetime, [this](unsigned changes) { changed(changes); }),
      panelKeys(PanelKeys::Parts {panelSelection, panelSearch, panelTabs, panelQuickLook, panelActivation})
{
    auto& store = this->services.store;
    auto& preferences = store.preferences();
    // Generic in its argument because the observed values differ in type; the value itself is
    // ignored, as the view reads the current state again.
    const auto structural = [this](const auto&) { changed(bits(Change::structure)); };
    modelSubscriptions.push_back(store.observeTabs(structural));
    modelSubscriptions.push_back(store.observeActiveTabID(structural));
    modelSubscriptions.push_back(preferences.tabsPlacement.observe(structural));
    modelSubscriptions.push_back(preferences.panelSize.observe(structural));
    modelSubscriptions.push_back(preferences.panelStyle.observe(structural));
    modelSubscriptions.push_back(preferences.typeToSearch.observe(structural));
    modelSubscriptions.push_back(preferences.showTabIcons.observe(structural));
    // The providers are watched anew before the view is told, so that what the view does in
    // response already meets subscriptions to the new list.
    modelSubscriptions.push_back(this->services.registry.observeProviders([this](const auto&) {
        watchProviders();
        changed(bits(Change::structure));
    }));
    auto& notifications = this->services.notifications;
    // These two notifications take the same path as selectNextItem() and
    // handleActivateSelection(), so the hot key and direct calls behave alike.
    modelSubscriptions.push_back(notifications.addObserver(advanceSelectionNotification(), [this](const PValue&) { panelKeys.selectNextItem(); }));
    modelSubscriptions.push_back(
        notifications.addObserver(activateSelectionNotification(), [this](const PValue&) { panelKeys.handleActivateSelection(); }));
    modelSubscriptions.push_back(notifications.addObserver(searchIndexChanged(), [this](const PValue&) { panelSearch.indexChanged(); }));
    // Covers the providers that are already there; the observer above handles later lists.
    watchProviders();

    Executor& executor = this->services.executor;
    // Sleeps before it works: with an interval of 10 seconds the first refresh comes 10 seconds
    // after opening, not at once.
    tasks.start([this, &executor](CancellationToken cancellation) -> QCoro::Task<> {
        while (!cancellation.isCancelled()) {
            auto sleep = sleepFor(executor, recentsInterval, cancellation);
            co_await sleep;
            // Cancellation may have come during the sleep, when the loop condition was already
            // behind us; no provider may be touched after it.
            if (cancellation.isCancelled())
                co_return;
            AppLog::overlay().debug("recents timer tick");
            // Copied: a refresh may reload the list.
            const auto current = providers();
            for (const auto& provider : current)
                if (provider->id() == TabRowType::recentItems || provider->id() == TabRowType::recentApplications)
                    provider->refresh();
            // A refreshed row may hold fewer items than it did when the selection was made.
            panelSelection.clamp();
        }
    });
}

OverlayController::~OverlayController()
{
    // Comes before any member is destroyed, so functions wrapped by whileAlive() stop running
    // while the parts they use still exist.
    lifetime.end();
}

void OverlayController::watchProviders()
{
    // Drops the subscriptions to the previous providers; without this a provider that stays in the
    // list would report each change twice.
    providerSubscriptions.clear();
    for (const auto& provider : providers())
        providerSubscriptions.push_back(provider->observeContent([this] { changed(0); }));
    // A provider renames its own row (a folder row after another folder is chosen): the header
    // follows at once, not at the next opening.
    for (int index = 0; index < static_cast<int>(providers().size()); ++index)
        if (const auto model = row(index))
            providerSubscriptions.push_back(model->name.observe([this](const QString&) { changed(bits(Change::structure)); }));
}

// Zero stands for a change in a provider's content: onChange is not called, but Quick Look still
// has to follow, since the selected item may now be another one.
void OverlayController::changed(unsigned changes)
{
    if (changes != 0 && onChange)
        onChange(changes);
    panelQuickLook.follow();
}

// Model and layout

const std::vector<std::shared_ptr<RowProvider>>& OverlayController::providers() const
{
    return services.registry.providers();
}

const std::vector<std::shared_ptr<PanelTab>>& OverlayController::tabs() const
{
    return services.store.tabs();
}

std::shared_ptr<PanelTab> OverlayController::activeTab() const
{
    return services.store.activeTab();
}

int OverlayController::activeTabPosition() const
{
    return panelTabs.activeTabPosition();
}

Preferences& OverlayController::preferences() const
{
    return services.store.preferences();
}

bool OverlayController::isSearching() const
{
    return panelSearch.isSearching();
}

OverlayController::LayoutID OverlayController::layoutID() const
{
    // Starting or ending a search gives a different value, and so does moving the tabs.
    return {preferences().tabsPlacement.get(), isSearching()};
}

PanelMetrics::SizeClass OverlayController::sizeClass() const
{
    return PanelMetrics::sizeClass(preferences().panelSize.get());
}

bool OverlayController::isCompact() const
{
    return preferences().panelSize.get() == Preferences::PanelSize::compact;
}

bool OverlayController::isFloating() const
{
    return preferences().panelStyle.get() == Preferences::PanelStyle::floating;
}

std::optional<Screen> OverlayController::panelScreen() const
{
    // A missing callback and one that returns no screen are treated the same: the main screen is
    // tried next, then the first in the list. The result is empty only when there is no screen at
    // all.
    std::optional<Screen> screen = callbacks.screenProvider ? callbacks.screenProvider() : std::nullopt;
    if (!screen)
        screen = services.screens.mainScreen();
    if (!screen) {
        const auto all = services.screens.screens();
        if (!all.empty())
            screen = all.front();
    }
    return screen;
}

qreal OverlayController::panelWidth() const
{
    const std::optional<Screen> screen = panelScreen();
    // Measured against the visible frame rather than the whole screen; without a screen the
    // metrics get no width to limit the panel by.
    return PanelMetrics::panelWidth(preferences().panelSize.get(), screen ? std::optional(screen->visibleFrame.size.width) : std::nullopt);
}

std::optional<qreal> OverlayController::panelHeightLimit() const
{
    const std::optional<Screen> screen = panelScreen();
    return PanelMetrics::panelHeightLimit(screen ? std::optional(screen->visibleFrame.size.height) : std::nullopt);
}

bool OverlayController::showsTabHints() const
{
    // With a single tab there is no other to switch to.
    return tabs().size() >= 2;
}

bool OverlayController::showsSearchHint() const
{
    return preferences().typeToSearch.get() && !isSearching();
}

bool OverlayController::handlesTypedText() const
{
    return preferences().typeToSearch.get();
}

QString OverlayController::tabTitle(int position) const
{
    const auto& list = tabs();
    // activeTabTitle() passes its position on unchecked, so the bounds are kept here: with three
    // tabs 0 to 2 are accepted, while -1 and 3 give an empty title.
    if (position < 0 || position >= static_cast<int>(list.size()))
        return {};
    // Qualified because the member of the same name hides the free function.
    return lumenfly::tabTitle(*list[position], position, services.localization);
}

QString OverlayController::activeTabTitle() const
{
    return tabTitle(activeTabPosition());
}

std::shared_ptr<TabRow> OverlayController::row(int index) const
{
    return panelRows.row(index);
}

std::optional<QString> OverlayController::rowName(int index) const
{
    const auto model = row(index);
    // No value means there is no such row; an empty string means the row exists but has no title
    // of its own.
    return model ? std::optional(model->name.get()) : std::nullopt;
}

TileSize OverlayController::rowTileSize(int index) const
{
    const auto model = row(index);
    // The fallback equals the size a new TabRow starts with, so a missing row is laid out like a
    // fresh one.
    return model ? model->tileSize.get() : TileSize::medium;
}

RowTint OverlayController::rowTint(int index) const
{
    const auto model = row(index);
    return model ? model->tint.get() : RowTint::none;
}

} // namespace lumenfly
