#include "panel/OverlayController.h"

#include "model/ConfigurationStore.h"
#include "model/PanelTab.h"
#include "model/RowProvider.h"
#include "model/RowRegistry.h"
#include "model/TabRow.h"
#include "panel/PanelAlert.h"
#include "panel/TabBarModel.h"
#include "platform/Screens.h"
#include "rowviews/TabSymbolPicker.h"
#include "runtime/AppLog.h"
#include "runtime/Awaitables.h"
#include "runtime/Executor.h"
#include "runtime/NotificationCenter.h"
#include "runtime/TextRules.h"
#include "search/AppIndex.h"
#include "services/QuickLookController.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <set>

namespace lumenfly {

QString advanceSelectionNotification()
{
    return QStringLiteral("lumenFly.advanceSelection");
}

QString activateSelectionNotification()
{
    return QStringLiteral("lumenFly.activateSelection");
}

namespace {

constexpr unsigned operator|(OverlayController::Change left, OverlayController::Change right)
{
    return static_cast<unsigned>(left) | static_cast<unsigned>(right);
}

constexpr unsigned operator|(unsigned left, OverlayController::Change right)
{
    return left | static_cast<unsigned>(right);
}

constexpr unsigned bits(OverlayController::Change change)
{
    return static_cast<unsigned>(change);
}

using Change = OverlayController::Change;

bool isRepeatable(TabRowType type)
{
    switch (type) {
    case TabRowType::customItems:
    case TabRowType::folder:
    case TabRowType::shelf:
    case TabRowType::plugins:
    case TabRowType::widgets:
    case TabRowType::launcher:
        return true;
    default:
        return false;
    }
}

// A question about a tab: titled by `key`, answered by `confirmKey` or Cancel.
PanelAlert tabAlert(const Localization& text, const QString& key, const QString& confirmKey)
{
    PanelAlert alert;
    alert.identifier = key;
    alert.title = text.localizedString(key);
    alert.buttons = {text.localizedString(confirmKey), text.localizedString(QStringLiteral("common.cancel"))};
    alert.cancelButton = 1;
    return alert;
}

template <typename Value>
int clamped(Value value, int count)
{
    return count > 0 ? static_cast<int>(std::clamp<Value>(value, 0, count - 1)) : 0;
}

} // namespace

OverlayController::OverlayController(Services services, Callbacks callbacks)
    : services(std::move(services)), callbacks(std::move(callbacks))
{
    auto& store = this->services.store;
    auto& preferences = store.preferences();
    const auto structural = [this](const auto&) { changed(bits(Change::structure)); };
    modelSubscriptions.push_back(store.observeTabs(structural));
    modelSubscriptions.push_back(store.observeActiveTabID(structural));
    modelSubscriptions.push_back(preferences.tabsPlacement.observe(structural));
    modelSubscriptions.push_back(preferences.panelSize.observe(structural));
    modelSubscriptions.push_back(preferences.panelStyle.observe(structural));
    modelSubscriptions.push_back(preferences.typeToSearch.observe(structural));
    modelSubscriptions.push_back(preferences.showTabIcons.observe(structural));
    modelSubscriptions.push_back(this->services.registry.observeProviders([this](const auto&) {
        watchProviders();
        changed(bits(Change::structure));
    }));
    auto& notifications = this->services.notifications;
    modelSubscriptions.push_back(notifications.addObserver(advanceSelectionNotification(), [this](const PValue&) { selectNextItem(); }));
    modelSubscriptions.push_back(notifications.addObserver(activateSelectionNotification(), [this](const PValue&) { handleActivateSelection(); }));
    modelSubscriptions.push_back(notifications.addObserver(searchIndexChanged(), [this](const PValue&) { handleSearchIndexChanged(); }));
    watchProviders();
    // The values Quick Look follows start where they are: only later changes move it.
    followedURLs = quickLookURLsOfSelection();
    followedSource = selectedPreviewSource();

    Executor& executor = this->services.executor;
    tasks.start([this, &executor](CancellationToken cancellation) -> QCoro::Task<> {
        while (!cancellation.isCancelled()) {
            auto sleep = sleepFor(executor, recentsInterval, cancellation);
            co_await sleep;
            if (cancellation.isCancelled())
                co_return;
            AppLog::overlay().debug("recents timer tick");
            // Copied: a refresh may reload the list.
            const auto current = providers();
            for (const auto& provider : current)
                if (provider->id() == TabRowType::recentItems || provider->id() == TabRowType::recentApplications)
                    provider->refresh();
            clampSelection();
        }
    });
}

OverlayController::~OverlayController()
{
    *isAlive = false;
}

void OverlayController::watchProviders()
{
    providerSubscriptions.clear();
    for (const auto& provider : providers())
        providerSubscriptions.push_back(provider->observeContent([this] { changed(0); }));
}

void OverlayController::changed(unsigned changes)
{
    if (changes != 0 && onChange)
        onChange(changes);
    auto urls = quickLookURLsOfSelection();
    auto source = selectedPreviewSource();
    if (urls != followedURLs || source != followedSource) {
        followedURLs = std::move(urls);
        followedSource = std::move(source);
        refreshQuickLook();
    }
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

int OverlayController::positionOf(const QUuid& tabID) const
{
    const auto& list = tabs();
    const auto found = std::ranges::find_if(list, [&](const auto& tab) { return tab->id == tabID; });
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

int OverlayController::activeTabPosition() const
{
    return std::max(positionOf(services.store.activeTabID()), 0);
}

Preferences& OverlayController::preferences() const
{
    return services.store.preferences();
}

bool OverlayController::isSearching() const
{
    return !trimmedBlanks(searchSession.query).isEmpty();
}

OverlayController::LayoutID OverlayController::layoutID() const
{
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
    return PanelMetrics::panelWidth(preferences().panelSize.get(), screen ? std::optional(screen->visibleFrame.size.width) : std::nullopt);
}

std::optional<qreal> OverlayController::panelHeightLimit() const
{
    const std::optional<Screen> screen = panelScreen();
    return PanelMetrics::panelHeightLimit(screen ? std::optional(screen->visibleFrame.size.height) : std::nullopt);
}

bool OverlayController::showsTabHints() const
{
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
    if (position < 0 || position >= static_cast<int>(list.size()))
        return {};
    return lumenfly::tabTitle(*list[position], position, services.localization);
}

QString OverlayController::activeTabTitle() const
{
    return tabTitle(activeTabPosition());
}

std::shared_ptr<TabRow> OverlayController::row(int index) const
{
    const auto tab = activeTab();
    if (!tab || index < 0 || index >= static_cast<int>(tab->rows.get().size()))
        return nullptr;
    return tab->rows.get()[index];
}

std::optional<QString> OverlayController::rowName(int index) const
{
    const auto model = row(index);
    return model ? std::optional(model->name.get()) : std::nullopt;
}

TileSize OverlayController::rowTileSize(int index) const
{
    const auto model = row(index);
    return model ? model->tileSize.get() : TileSize::medium;
}

RowTint OverlayController::rowTint(int index) const
{
    const auto model = row(index);
    return model ? model->tint.get() : RowTint::none;
}

// Selection

OverlayController::Selected OverlayController::selected() const
{
    const auto& list = providers();
    if (rowIndex < 0 || rowIndex >= static_cast<int>(list.size()))
        return {};
    const auto& items = list[rowIndex]->items();
    if (itemIndex < 0 || itemIndex >= static_cast<int>(items.size()))
        return {list[rowIndex], nullptr};
    return {list[rowIndex], &items[itemIndex]};
}

std::optional<QString> OverlayController::selectedItem(int index) const
{
    const auto& list = providers();
    if (index != rowIndex || index < 0 || index >= static_cast<int>(list.size()))
        return std::nullopt;
    const auto& items = list[index]->items();
    if (items.empty())
        return std::nullopt;
    return items[clamped(itemIndex, static_cast<int>(items.size()))].id;
}

void OverlayController::selectItem(const std::optional<QString>& itemID, int index)
{
    const auto& list = providers();
    if (!itemID || index < 0 || index >= static_cast<int>(list.size()))
        return;
    const auto& items = list[index]->items();
    const auto found = std::ranges::find_if(items, [&](const RowItem& item) { return item.id == *itemID; });
    if (found == items.end())
        return;
    rowIndex = index;
    itemIndex = static_cast<int>(found - items.begin());
    changed(bits(Change::selection));
}

void OverlayController::storeMouseAnchor()
{
    if (callbacks.mouseLocation)
        mouseAnchor = callbacks.mouseLocation();
}

void OverlayController::handleKeyPress(Key key, Modifiers modifiers)
{
    if (pickerTabID) {
        if (key == Key::escape)
            dismissSymbolPicker();
        return;
    }
    if (TabSymbolPicker::openCount() > 0)
        return;
    if (isSearching() && handleSearchKey(key, modifiers))
        return;
    const bool command = modifiers.testFlag(Qt::ControlModifier);
    switch (key) {
    case Key::tab:
        if (modifiers.testFlag(Qt::ShiftModifier))
            selectPreviousItem();
        else
            selectNextItem();
        return;
    case Key::escape:
        if (services.quickLook.isVisible())
            services.quickLook.close();
        else
            close();
        return;
    case Key::space:
        if (modifiers == Qt::NoModifier)
            toggleQuickLook();
        return;
    case Key::returnKey:
        if (const auto current = selected(); current.item)
            activateItem(*current.item, current.provider);
        return;
    case Key::leftArrow:
    case Key::rightArrow: {
        const int delta = key == Key::leftArrow ? -1 : 1;
        if (command)
            selectAdjacentTab(delta);
        else
            moveItemSelection(delta);
        return;
    }
    case Key::upArrow:
        moveRowSelection(-1);
        return;
    case Key::downArrow:
        moveRowSelection(1);
        return;
    case Key::deleteKey:
        performItemAction(RowAction::removeFromList);
        return;
    default:
        break;
    }
    const int digit = static_cast<int>(key) - static_cast<int>(Key::digit1) + 1;
    if (digit >= 1 && digit <= 9 && command)
        selectTabNumber(digit);
}

void OverlayController::selectNextItem()
{
    stepWithinRow(1);
}

void OverlayController::selectPreviousItem()
{
    stepWithinRow(-1);
}

void OverlayController::stepWithinRow(int delta)
{
    storeMouseAnchor();
    if (isSearching()) {
        moveSearchSelection(delta, true);
        return;
    }
    const auto& list = providers();
    if (rowIndex < 0 || rowIndex >= static_cast<int>(list.size()))
        return;
    // The selection never leaves the row: after its last item comes its first.
    const int count = static_cast<int>(list[rowIndex]->items().size());
    if (count > 0) {
        itemIndex = ((itemIndex + delta) % count + count) % count;
        changed(Change::selection | Change::revealSelection);
    }
}

void OverlayController::moveItemSelection(int delta)
{
    storeMouseAnchor();
    const auto& list = providers();
    const int rows = static_cast<int>(list.size());
    if (rowIndex < 0 || rowIndex >= rows || list[rowIndex]->items().empty())
        return;
    const int count = static_cast<int>(list[rowIndex]->items().size());
    const int target = itemIndex + delta;
    if (target < 0) {
        if (rowIndex - 1 >= 0 && !list[rowIndex - 1]->items().empty()) {
            --rowIndex;
            itemIndex = static_cast<int>(list[rowIndex]->items().size()) - 1;
        } else {
            itemIndex = 0;
        }
    } else if (target < count) {
        itemIndex = target;
    } else if (rowIndex + 1 < rows && !list[rowIndex + 1]->items().empty()) {
        ++rowIndex;
        itemIndex = 0;
    } else {
        itemIndex = count - 1;
    }
    changed(Change::selection | Change::revealSelection);
}

void OverlayController::moveRowSelection(int delta)
{
    storeMouseAnchor();
    const auto& list = providers();
    const int target = rowIndex + delta;
    if (target < 0 || target >= static_cast<int>(list.size()))
        return;
    rowIndex = target;
    const int count = static_cast<int>(list[rowIndex]->items().size());
    itemIndex = count > 0 ? std::min(itemIndex, count - 1) : 0;
    changed(Change::selection | Change::revealSelection);
}

void OverlayController::clampSelection()
{
    const auto& list = providers();
    if (list.empty()) {
        rowIndex = 0;
        itemIndex = 0;
    } else {
        rowIndex = clamped(rowIndex, static_cast<int>(list.size()));
        itemIndex = clamped(itemIndex, static_cast<int>(list[rowIndex]->items().size()));
    }
    changed(bits(Change::selection));
}

void OverlayController::handleActivateSelection()
{
    if (isSearching()) {
        if (searchIndex >= 0 && searchIndex < static_cast<int>(results.size()))
            launchSearchResult(results[searchIndex]);
        return;
    }
    if (const auto current = selected(); current.item)
        activateItem(*current.item, current.provider);
}

// Activation, item actions, Quick Look

void OverlayController::activateItem(const RowItem& item, const std::shared_ptr<RowProvider>& provider)
{
    // Copied before the panel hides: hiding may release the panel and change the row's items.
    services.executor.main().post([item, provider] { provider->activate(item); });
    // The panel hides first, so what the item brings forward does not land behind it: the block
    // above runs on the next turn.
    close();
}

void OverlayController::performItemAction(RowAction action)
{
    const auto current = selected();
    if (!current.item)
        return;
    const auto offered = current.provider->itemActions(*current.item);
    if (std::ranges::find(offered, action) == offered.end())
        return;
    const RowItem item = *current.item;
    const auto provider = current.provider;
    provider->perform(action, item);
    provider->refresh();
    const int count = static_cast<int>(provider->items().size());
    if (itemIndex >= count)
        itemIndex = count > 0 ? count - 1 : 0;
    changed(bits(Change::selection));
}

void OverlayController::toggleQuickLook()
{
    const auto current = selected();
    if (!current.item)
        return;
    ++previewSignal;
    // The preview opens from the tile: its row must be in sight.
    changed(Change::previewToggle | Change::revealSelection);
    const auto* file = current.item->preview ? current.item->preview->asFile() : nullptr;
    if (!file)
        return;
    const auto urls = quickLookURLs(*current.provider);
    const auto found = std::ranges::find(urls, file->url);
    services.quickLook.toggle(urls, found == urls.end() ? 0 : static_cast<int>(found - urls.begin()));
}

void OverlayController::openSettingsWindow()
{
    if (callbacks.openSettings)
        callbacks.openSettings();
    services.executor.main().post([onClose = callbacks.onClose] {
        if (onClose)
            onClose();
    });
}

void OverlayController::close()
{
    // Last: closing may release the panel.
    if (const auto onClose = callbacks.onClose)
        onClose();
}

std::vector<QUrl> OverlayController::quickLookURLs(const RowProvider& provider) const
{
    std::vector<QUrl> urls;
    for (const auto& item : provider.items())
        if (item.preview)
            if (const auto* file = item.preview->asFile())
                urls.push_back(file->url);
    return urls;
}

std::vector<QUrl> OverlayController::quickLookURLsOfSelection() const
{
    const auto& list = providers();
    if (rowIndex < 0 || rowIndex >= static_cast<int>(list.size()))
        return {};
    return quickLookURLs(*list[rowIndex]);
}

std::optional<QUrl> OverlayController::selectedPreviewSource() const
{
    const auto current = selected();
    if (!current.item || !current.item->preview)
        return std::nullopt;
    const auto* file = current.item->preview->asFile();
    return file ? std::optional(file->url) : std::nullopt;
}

void OverlayController::refreshQuickLook()
{
    auto& quickLook = services.quickLook;
    if (!quickLook.isVisible())
        return;
    if (const auto source = selectedPreviewSource()) {
        const auto urls = quickLookURLsOfSelection();
        const auto found = std::ranges::find(urls, *source);
        quickLook.update(urls, found == urls.end() ? 0 : static_cast<int>(found - urls.begin()));
    } else {
        quickLook.close();
    }
}

// Search

void OverlayController::handleTypedText(const QString& text)
{
    if (pickerTabID || TabSymbolPicker::openCount() > 0)
        return;
    const bool wasSearching = isSearching();
    searchSession.append(text);
    if (!isSearching())
        return;
    if (!wasSearching && services.quickLook.isVisible())
        services.quickLook.close();
    recomputeResults();
    searchIndex = 0;
    changed(bits(Change::search) | (wasSearching ? 0u : bits(Change::structure)));
}

void OverlayController::recomputeResults()
{
    results = searchSession.results(callbacks.searchApps ? callbacks.searchApps() : std::vector<IndexedApp> {});
}

void OverlayController::clearSearch()
{
    const bool wasSearching = isSearching();
    searchSession.query.clear();
    results.clear();
    searchIndex = 0;
    changed(bits(Change::search) | (wasSearching ? Change::structure | Change::revealSelection : 0u));
}

bool OverlayController::handleSearchKey(Key key, Modifiers modifiers)
{
    const bool isDigit = static_cast<int>(key) >= static_cast<int>(Key::digit1) && static_cast<int>(key) <= static_cast<int>(Key::digit9);
    if (modifiers.testFlag(Qt::ControlModifier)) {
        if (isDigit || key == Key::leftArrow || key == Key::rightArrow) {
            clearSearch();
            return false;
        }
        if (key == Key::deleteKey)
            clearSearch();
        return true;
    }
    switch (key) {
    case Key::escape:
        clearSearch();
        break;
    case Key::deleteKey: {
        const bool wasSearching = isSearching();
        if (!searchSession.query.isEmpty()) {
            // One character as the user sees it: an emoji or a letter with its accent goes whole.
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, searchSession.query);
            graphemes.toEnd();
            searchSession.query.truncate(graphemes.toPreviousBoundary());
        }
        recomputeResults();
        searchIndex = 0;
        // The rows come back in place of the hits.
        changed(bits(Change::search) | (wasSearching && !isSearching() ? Change::structure | Change::revealSelection : 0u));
        break;
    }
    case Key::space:
        // Blanks never change the hits.
        searchSession.append(QStringLiteral(" "));
        changed(bits(Change::search));
        break;
    case Key::returnKey:
        if (searchIndex >= 0 && searchIndex < static_cast<int>(results.size()))
            launchSearchResult(results[searchIndex]);
        break;
    case Key::leftArrow:
    case Key::rightArrow:
        moveSearchSelection(key == Key::leftArrow ? -1 : 1, false);
        break;
    case Key::tab:
        moveSearchSelection(modifiers.testFlag(Qt::ShiftModifier) ? -1 : 1, true);
        break;
    default:
        break;
    }
    return true;
}

void OverlayController::moveSearchSelection(int delta, bool wrap)
{
    storeMouseAnchor();
    const int count = static_cast<int>(results.size());
    if (count == 0)
        return;
    const int target = searchIndex + delta;
    searchIndex = wrap ? ((target % count) + count) % count : std::clamp(target, 0, count - 1);
    changed(bits(Change::search));
}

void OverlayController::launchSearchResult(const SearchResult& result)
{
    services.executor.main().post([onLaunch = callbacks.onLaunchApp, url = result.app.url] {
        if (onLaunch)
            onLaunch(url);
    });
    close();
}

void OverlayController::handleSearchIndexChanged()
{
    if (!isSearching())
        return;
    std::optional<QUrl> remembered;
    if (searchIndex >= 0 && searchIndex < static_cast<int>(results.size()))
        remembered = results[searchIndex].app.url;
    recomputeResults();
    searchIndex = 0;
    if (remembered) {
        const auto found = std::ranges::find_if(results, [&](const SearchResult& hit) { return hit.app.url == *remembered; });
        if (found != results.end())
            searchIndex = static_cast<int>(found - results.begin());
    }
    changed(bits(Change::search));
}

// Tabs

Menu OverlayController::tabMenu()
{
    Menu menu;
    const auto& list = tabs();
    const QUuid active = services.store.activeTabID();
    for (int position = 0; position < static_cast<int>(list.size()); ++position) {
        const auto& tab = list[position];
        MenuItem entry;
        entry.title = tabTitle(position);
        entry.identifier = QStringLiteral("panelTab.select.%1").arg(position);
        entry.iconName = displaySymbol(*tab);
        entry.isTemplateImage = true;
        entry.isChecked = tab->id == active;
        if (position < 9)
            entry.shortcut = QStringLiteral("Ctrl+%1").arg(position + 1);
        entry.handler = whileAlive([this, id = tab->id] { selectTab(id); });
        menu.items.push_back(std::move(entry));
    }
    menu.items.push_back(MenuItem::separator());
    const auto& text = services.localization;
    if (list.size() <= 8) {
        MenuItem entry;
        entry.title = text.localizedString(QStringLiteral("panelTab.new"));
        entry.identifier = QStringLiteral("panelTab.new");
        entry.handler = whileAlive([this] { addTab(); });
        menu.items.push_back(std::move(entry));
    }
    MenuItem rename;
    rename.title = text.localizedString(QStringLiteral("panelTab.rename")) + QStringLiteral("…");
    rename.identifier = QStringLiteral("panelTab.rename");
    rename.handler = whileAlive([this] { promptRenameTab(services.store.activeTabID()); });
    menu.items.push_back(std::move(rename));
    MenuItem icon;
    icon.title = text.localizedString(QStringLiteral("panelTab.icon"));
    icon.identifier = QStringLiteral("panelTab.icon");
    icon.handler = whileAlive([this] { openSymbolPickerForActiveTab(); });
    menu.items.push_back(std::move(icon));
    if (list.size() > 1) {
        MenuItem remove;
        remove.title = text.localizedString(QStringLiteral("panelTab.delete"));
        remove.identifier = QStringLiteral("panelTab.delete");
        remove.isDestructive = true;
        remove.handler = whileAlive([this] { confirmDeleteTab(services.store.activeTabID()); });
        menu.items.push_back(std::move(remove));
    }
    return menu;
}

void OverlayController::selectTab(const QUuid& tabID)
{
    if (tabID == services.store.activeTabID())
        return;
    pickerTabID.reset();
    if (isSearching())
        clearSearch();
    storeSelection();
    const int oldIndex = activeTabPosition();
    services.store.selectTab(tabID);
    services.registry.reload();
    restoreSelection();
    slideRowsIn(oldIndex);
    changed(Change::selection | Change::symbolPicker | Change::revealSelection);
}

void OverlayController::addTab()
{
    if (tabs().size() > 8)
        return;
    pickerTabID.reset();
    storeSelection();
    const int oldIndex = activeTabPosition();
    services.store.addTab(QString());
    services.registry.reload();
    slideRowsIn(oldIndex);
    rowIndex = 0;
    itemIndex = 0;
    changed(Change::selection | Change::symbolPicker | Change::revealSelection);
}

void OverlayController::deleteTab(const QUuid& tabID)
{
    pickerTabID.reset();
    rememberedSelections.erase(tabID);
    const int oldIndex = activeTabPosition();
    const bool wasActive = tabID == services.store.activeTabID();
    services.store.removeTab(tabID);
    services.registry.reload();
    restoreSelection();
    if (wasActive)
        slideRowsIn(oldIndex);
    changed(Change::selection | Change::symbolPicker | Change::revealSelection);
}

void OverlayController::storeSelection()
{
    const auto tab = activeTab();
    if (!tab || rowIndex < 0 || rowIndex >= static_cast<int>(tab->rows.get().size()))
        return;
    std::optional<QString> itemID;
    if (const auto current = selected(); current.item)
        itemID = current.item->id;
    rememberedSelections[services.store.activeTabID()] = SelectionMemory {tab->rows.get()[rowIndex]->id, itemID};
}

void OverlayController::restoreSelection()
{
    rowIndex = 0;
    itemIndex = 0;
    const auto memory = rememberedSelections.find(services.store.activeTabID());
    const auto tab = activeTab();
    if (memory == rememberedSelections.end() || !tab)
        return;
    const auto& rows = tab->rows.get();
    const auto found = std::ranges::find_if(rows, [&](const auto& row) { return row->id == memory->second.rowID; });
    if (found == rows.end())
        return;
    rowIndex = static_cast<int>(found - rows.begin());
    const auto& list = providers();
    if (!memory->second.itemID || rowIndex >= static_cast<int>(list.size()))
        return;
    const auto& items = list[rowIndex]->items();
    const auto item = std::ranges::find_if(items, [&](const RowItem& candidate) { return candidate.id == *memory->second.itemID; });
    if (item != items.end())
        itemIndex = static_cast<int>(item - items.begin());
}

void OverlayController::slideRowsIn(int oldIndex)
{
    abandonDrag();
    const int newIndex = activeTabPosition();
    appearance = RowsAppearance {0, newIndex < oldIndex ? -slideDistance : slideDistance, std::nullopt};
    changed(Change::rowsAppearance | Change::drag);
    services.executor.main().post(whileAlive([this] {
        appearance = RowsAppearance {1, 0, slideDuration};
        changed(bits(Change::rowsAppearance));
    }));
}

void OverlayController::selectTabNumber(int number)
{
    const auto& list = tabs();
    if (number >= 1 && number <= static_cast<int>(list.size()))
        selectTab(list[number - 1]->id);
}

void OverlayController::selectAdjacentTab(int delta)
{
    const auto& list = tabs();
    const int count = static_cast<int>(list.size());
    const int position = positionOf(services.store.activeTabID());
    if (count < 2 || position < 0)
        return;
    selectTab(list[(position + delta + count) % count]->id);
}

void OverlayController::promptRenameTab(const QUuid& tabID)
{
    const int position = positionOf(tabID);
    if (position < 0)
        return;
    PanelAlert alert = tabAlert(services.localization, QStringLiteral("panelTab.rename"), QStringLiteral("panelTab.rename.ok"));
    alert.field = PanelAlert::Field {tabs()[position]->name.get(), services.localization.localizedString(QStringLiteral("panelTab.name"))};
    services.alerts.present(alert, whileAlive([this, tabID](const PanelAlertAnswer& answer) {
        if (answer.button == 0)
            renameTab(tabID, answer.fieldText.trimmed());
    }));
}

void OverlayController::confirmDeleteTab(const QUuid& tabID)
{
    const int position = positionOf(tabID);
    if (position < 0)
        return;
    PanelAlert alert = tabAlert(services.localization, QStringLiteral("panelTab.delete"), QStringLiteral("panelTab.delete"));
    alert.informativeText = tabs()[position]->name.get();
    alert.style = PanelAlert::Style::warning;
    services.alerts.present(alert, whileAlive([this, tabID](const PanelAlertAnswer& answer) {
        if (answer.button == 0)
            deleteTab(tabID);
    }));
}

void OverlayController::renameTab(const QUuid& tabID, const QString& name)
{
    services.store.renameTab(tabID, name);
    changed(bits(Change::structure));
}

void OverlayController::setTabSymbol(const QUuid& tabID, const std::optional<QString>& symbol)
{
    services.store.setTabSymbol(tabID, symbol);
    changed(bits(Change::structure));
}

void OverlayController::openSymbolPickerForActiveTab()
{
    services.executor.main().after(symbolPickerDelay, whileAlive([this, id = services.store.activeTabID()] {
        pickerTabID = id;
        changed(bits(Change::symbolPicker));
    }));
}

void OverlayController::dismissSymbolPicker()
{
    if (!pickerTabID)
        return;
    pickerTabID.reset();
    changed(bits(Change::symbolPicker));
}

void OverlayController::applyPickedSymbol(const std::optional<QString>& symbol)
{
    if (!pickerTabID)
        return;
    const QUuid tabID = *pickerTabID;
    pickerTabID.reset();
    services.store.setTabSymbol(tabID, symbol);
    changed(Change::symbolPicker | Change::structure);
}

// Row editing

Menu OverlayController::addRowMenu()
{
    std::set<TabRowType> existing;
    if (const auto tab = activeTab())
        for (const auto& model : tab->rows.get())
            existing.insert(model->type.get());
    const auto& text = services.localization;
    Menu menu;
    for (const TabRowType type : allCases<TabRowType>()) {
        MenuItem entry;
        const QString key = localizationKey(type);
        entry.title = text.localizedString(key);
        entry.subtitle = text.localizedString(key + QStringLiteral(".subtitle"));
        entry.identifier = QStringLiteral("row.add.") + rawValue(type);
        entry.isEnabled = isRepeatable(type) || !existing.contains(type);
        entry.handler = whileAlive([this, type] { addRow(type); });
        menu.items.push_back(std::move(entry));
    }
    return menu;
}

void OverlayController::addRow(TabRowType type)
{
    services.store.addRow(type);
    services.registry.reload();
    const int count = static_cast<int>(providers().size());
    rowIndex = count > 0 ? count - 1 : 0;
    itemIndex = 0;
    clampSelection();
    // The new row is the last: below the others, perhaps below the visible part.
    changed(bits(Change::revealSelection));
    const auto tab = activeTab();
    if (!tab || tab->rows.get().empty())
        return;
    const QUuid id = tab->rows.get().back()->id;
    setHighlight(id, Seconds(0.15));
    services.executor.main().after(highlightDuration, whileAlive([this, id] {
        if (rowHighlight.rowID == id)
            setHighlight(std::nullopt, Seconds(0.6));
    }));
}

void OverlayController::setHighlight(std::optional<QUuid> rowID, Seconds fade)
{
    rowHighlight = Highlight {rowID, fade};
    changed(bits(Change::highlight));
}

void OverlayController::changeRowType(int index, TabRowType type)
{
    const auto model = row(index);
    if (!model)
        return;
    services.store.changeRowType(model->id, type);
    services.registry.reload();
    clampSelection();
}

void OverlayController::editRow(int index, const std::function<void(TabRow&)>& edit)
{
    const auto model = row(index);
    if (!model)
        return;
    edit(*model);
    // Saved even when unchanged: the menu's choice is always written.
    services.store.save();
    changed(bits(Change::structure));
}

void OverlayController::setRowTileSize(int index, TileSize size)
{
    editRow(index, [size](TabRow& model) { model.tileSize.set(size); });
}

void OverlayController::setRowTint(int index, RowTint tint)
{
    editRow(index, [tint](TabRow& model) { model.tint.set(tint); });
}

void OverlayController::applyTintToAllRows(int index)
{
    editRow(index, [this](TabRow& model) {
        for (const auto& tab : tabs())
            for (const auto& each : tab->rows.get())
                each->tint.set(model.tint.get());
    });
}

void OverlayController::removeRow(int index)
{
    const auto model = row(index);
    if (!model)
        return;
    services.store.removeRow(model->id);
    services.registry.reload();
    clampSelection();
}

void OverlayController::setRowFrames(std::map<int, QRectF> newFrames)
{
    frames = std::move(newFrames);
}

void OverlayController::updateRowDrag(int index, QPointF location, qreal translationY)
{
    dragged = index;
    translation = translationY;
    auto target = dropTargetInFrames(index, location.y());
    if (!target)
        target = dropTargetBeyondEdges(index, location.y());
    dropTarget = target;
    changed(bits(Change::drag));
}

void OverlayController::moveRow()
{
    if (dragged && dropTarget && *dragged != *dropTarget) {
        const int from = *dragged;
        const int to = *dropTarget;
        const auto tab = activeTab();
        const int count = tab ? static_cast<int>(tab->rows.get().size()) : 0;
        if (from >= 0 && from < count && to >= 0 && to < count) {
            services.store.moveRow(from, to);
            services.registry.reload();
            rowIndex = to;
            itemIndex = 0;
        }
    }
    abandonDrag();
    changed(Change::drag | Change::selection);
}

void OverlayController::abandonDrag()
{
    dragged.reset();
    dropTarget.reset();
    translation = 0;
}

std::optional<int> OverlayController::dropTargetInFrames(int draggedIndex, qreal y) const
{
    // The map is ordered by index, so a y on the line between two rows picks the upper one.
    for (const auto& [index, frame] : frames)
        if (index != draggedIndex && frame.top() <= y && y <= frame.bottom())
            return index;
    return std::nullopt;
}

std::optional<int> OverlayController::dropTargetBeyondEdges(int draggedIndex, qreal y) const
{
    std::optional<qreal> top;
    std::optional<qreal> bottom;
    for (const auto& [index, frame] : frames) {
        if (index == draggedIndex)
            continue;
        top = top ? std::min(*top, frame.top()) : frame.top();
        bottom = bottom ? std::max(*bottom, frame.bottom()) : frame.bottom();
    }
    if (!top)
        return std::nullopt;
    if (y < *top)
        return frames.begin()->first;
    if (y > *bottom)
        return frames.rbegin()->first;
    return std::nullopt;
}

bool OverlayController::showsDropOutline(int index) const
{
    return dragged && dropTarget && *dropTarget == index && *dragged != index;
}

} // namespace lumenfly
