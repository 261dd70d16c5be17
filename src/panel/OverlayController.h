#pragma once

#include "model/Menu.h"
#include "model/Preferences.h"
#include "model/RowAction.h"
#include "model/RowItem.h"
#include "model/RowTint.h"
#include "model/TabRowType.h"
#include "model/TileSize.h"
#include "panel/PanelActivation.h"
#include "panel/PanelChange.h"
#include "panel/PanelKeys.h"
#include "panel/PanelLifetime.h"
#include "panel/PanelMetrics.h"
#include "panel/PanelQuickLook.h"
#include "panel/PanelRowEditing.h"
#include "panel/PanelSearch.h"
#include "panel/PanelSelection.h"
#include "panel/PanelTabs.h"
#include "platform/Screens.h"
#include "rowviews/KeyboardCatcher.h"
#include "runtime/Clock.h"
#include "runtime/Localization.h"
#include "runtime/Subscription.h"
#include "runtime/TaskGroup.h"
#include "search/SearchSession.h"

#include <QPointF>
#include <QRectF>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace lumenfly {

class ConfigurationStore;
class Executor;
class NotificationCenter;
class PanelAlertPresenter;
class PanelTab;
class QuickLookController;
class RowProvider;
class RowRegistry;
class TabRow;

// Posted by whoever opens the panel: the hot key pressed again while the panel is open, and the
// release of the hot key's modifiers.
QString advanceSelectionNotification();
QString activateSelectionNotification();

// Everything the open panel holds and decides, the one object its view and the shell talk to. It
// owns a part for each concern (the selection, the search, the tabs, row editing, Quick Look, what
// is handed out, and the order in which a key is understood) and forwards to them. The widgets
// draw what it holds and hand it the user's input; it never touches pixels, so every decision is
// tested without a screen. One lives for one opening of the panel. Main thread only.
class OverlayController {
public:
    using Key = KeyboardCatcher::Key;
    using Modifiers = KeyboardCatcher::Modifiers;

    struct Services {
        ConfigurationStore& store;
        RowRegistry& registry;
        // Its main queue runs the deferred steps and its clock the timers.
        Executor& executor;
        NotificationCenter& notifications;
        QuickLookController& quickLook;
        PanelAlertPresenter& alerts;
        const Screens& screens;
        Localization localization;
    };

    // What the opener of the panel hands in.
    struct Callbacks {
        // The screen the panel shows on; absent: the main screen.
        std::function<std::optional<Screen>()> screenProvider {};
        // Hides the panel. It may release the panel, but only once the event that closed it has
        // been handled (deleteLater): the key or click that called it is still on the stack.
        std::function<void()> onClose {};
        // The installed applications to search.
        std::function<const std::vector<IndexedApp>&()> searchApps {};
        std::function<void(const QUrl& application)> onLaunchApp {};
        std::function<void()> openSettings {};
        // Where the pointer is, in the coordinates the row views compare it in.
        std::function<QPointF()> mouseLocation {};
    };

    using Change = PanelChange;

    // The content is rebuilt whenever this changes: the inner views start afresh.
    struct LayoutID {
        Preferences::TabsPlacement placement;
        bool isSearching;
        bool operator==(const LayoutID&) const = default;
    };

    using RowsAppearance = PanelTabs::RowsAppearance;
    using Highlight = PanelRowEditing::Highlight;

    static constexpr Seconds recentsInterval {10};
    static constexpr Seconds highlightDuration = PanelRowEditing::highlightDuration;
    static constexpr Seconds slideDuration = PanelTabs::slideDuration;
    static constexpr qreal slideDistance = PanelTabs::slideDistance;
    static constexpr Seconds symbolPickerDelay = PanelTabs::symbolPickerDelay;
    static constexpr int tabLimit = 9;

    OverlayController(Services services, Callbacks callbacks);
    ~OverlayController();
    OverlayController(const OverlayController&) = delete;
    OverlayController& operator=(const OverlayController&) = delete;

    // Told after every change, with what changed.
    std::function<void(unsigned changes)> onChange;

    // The function, run only while the panel lives: for callbacks that menus may keep after it closed.
    template <typename Function>
    auto whileAlive(Function function) const
    {
        return lifetime.whileAlive(std::move(function));
    }

    // Model and layout.
    ConfigurationStore& store() const { return services.store; }
    RowRegistry& registry() const { return services.registry; }
    Executor& executor() const { return services.executor; }
    PanelAlertPresenter& alerts() const { return services.alerts; }
    const Localization& localization() const { return services.localization; }
    QPointF mouseLocation() const { return callbacks.mouseLocation ? callbacks.mouseLocation() : QPointF(); }
    const std::vector<std::shared_ptr<RowProvider>>& providers() const;
    const std::vector<std::shared_ptr<PanelTab>>& tabs() const;
    std::shared_ptr<PanelTab> activeTab() const;
    int activeTabPosition() const;
    Preferences& preferences() const;
    bool isSearching() const;
    LayoutID layoutID() const;
    PanelMetrics::SizeClass sizeClass() const;
    bool isCompact() const;
    bool isFloating() const;
    qreal panelWidth() const;
    // The tallest the panel may be on its screen; absent without any screen.
    std::optional<qreal> panelHeightLimit() const;
    // The footer's optional hints.
    bool showsTabHints() const;
    bool showsSearchHint() const;
    // Without type-to-search typed letters are not the panel's.
    bool handlesTypedText() const;
    QString tabTitle(int position) const;
    QString activeTabTitle() const;

    // One row's model, by its index among the providers; defaults when the model has no such row.
    std::shared_ptr<TabRow> row(int index) const;
    std::optional<QString> rowName(int index) const;
    TileSize rowTileSize(int index) const;
    RowTint rowTint(int index) const;

    // Selection.
    int selectedRowIndex() const { return panelSelection.rowIndex(); }
    int selectedItemIndex() const { return panelSelection.itemIndex(); }
    // The item selected in that row; absent in every other row.
    std::optional<QString> selectedItem(int rowIndex) const { return panelSelection.selectedItem(rowIndex); }
    void selectItem(const std::optional<QString>& itemID, int rowIndex) { panelSelection.selectItem(itemID, rowIndex); }
    std::optional<QPointF> keyboardSelectionMouseAnchor() const { return panelSelection.mouseAnchor(); }
    void clearKeyboardSelectionMouseAnchor() { panelSelection.clearMouseAnchor(); }
    int togglePreviewSignal() const { return panelQuickLook.togglePreviewSignal(); }

    // Keys and text from the keyboard catcher.
    void handleKeyPress(Key key, Modifiers modifiers) { panelKeys.handleKeyPress(key, modifiers); }
    void handleTypedText(const QString& text) { panelKeys.handleTypedText(text); }

    void selectNextItem() { panelKeys.selectNextItem(); }
    void selectPreviousItem() { panelKeys.selectPreviousItem(); }
    void moveItemSelection(int delta) { panelSelection.moveItemSelection(delta); }
    void moveRowSelection(int delta) { panelSelection.moveRowSelection(delta); }
    void clampSelection() { panelSelection.clamp(); }
    void handleActivateSelection() { panelKeys.handleActivateSelection(); }

    // Activation, item actions, Quick Look.
    void activateItem(const RowItem& item, const std::shared_ptr<RowProvider>& provider) { panelActivation.activate(item, provider); }
    void performItemAction(RowAction action) { panelActivation.perform(action); }
    void toggleQuickLook() { panelQuickLook.toggle(); }
    void openSettingsWindow() { panelActivation.openSettingsWindow(); }
    // The close button.
    void close() { panelActivation.close(); }

    // Search.
    const SearchSession& search() const { return panelSearch.session(); }
    const std::vector<SearchResult>& searchResults() const { return panelSearch.results(); }
    int searchSelectedIndex() const { return panelSearch.selectedIndex(); }
    // Answers whether the key was consumed.
    bool handleSearchKey(Key key, Modifiers modifiers) { return panelKeys.handleSearchKey(key, modifiers); }
    void moveSearchSelection(int delta, bool wrap) { panelSearch.moveSelection(delta, wrap); }
    void launchSearchResult(const SearchResult& result) { panelActivation.launch(result); }
    void handleSearchIndexChanged() { panelSearch.indexChanged(); }

    // Tabs.
    Menu tabMenu() { return panelTabs.tabMenu(); }
    void selectTab(const QUuid& tabID) { panelTabs.selectTab(tabID); }
    void addTab() { panelTabs.addTab(); }
    void deleteTab(const QUuid& tabID) { panelTabs.deleteTab(tabID); }
    void selectTabNumber(int number) { panelTabs.selectTabNumber(number); }
    void selectAdjacentTab(int delta) { panelTabs.selectAdjacentTab(delta); }
    void promptRenameTab(const QUuid& tabID) { panelTabs.promptRenameTab(tabID); }
    void confirmDeleteTab(const QUuid& tabID) { panelTabs.confirmDeleteTab(tabID); }
    void renameTab(const QUuid& tabID, const QString& name) { panelTabs.renameTab(tabID, name); }
    void setTabSymbol(const QUuid& tabID, const std::optional<QString>& symbol) { panelTabs.setTabSymbol(tabID, symbol); }
    void openSymbolPickerForActiveTab() { panelTabs.openSymbolPickerForActiveTab(); }
    std::optional<QUuid> symbolPickerTabID() const { return panelTabs.symbolPickerTabID(); }
    // The picker closed without a pick.
    void dismissSymbolPicker() { panelTabs.dismissSymbolPicker(); }
    void applyPickedSymbol(const std::optional<QString>& symbol) { panelTabs.applyPickedSymbol(symbol); }
    const RowsAppearance& rowsAppearance() const { return panelTabs.rowsAppearance(); }

    // Row editing.
    Menu addRowMenu() { return panelRows.addRowMenu(); }
    void addRow(TabRowType type) { panelRows.addRow(type); }
    void changeRowType(int index, TabRowType type) { panelRows.changeRowType(index, type); }
    void setRowTileSize(int index, TileSize size) { panelRows.setRowTileSize(index, size); }
    void setRowTint(int index, RowTint tint) { panelRows.setRowTint(index, tint); }
    void applyTintToAllRows(int index) { panelRows.applyTintToAllRows(index); }
    void removeRow(int index) { panelRows.removeRow(index); }
    // The rows report where they are, in the panel's coordinates, by index.
    void setRowFrames(std::map<int, QRectF> frames) { panelRows.setRowFrames(std::move(frames)); }
    const std::map<int, QRectF>& rowFrames() const { return panelRows.rowFrames(); }
    void updateRowDrag(int index, QPointF location, qreal translationY) { panelRows.updateRowDrag(index, location, translationY); }
    void moveRow() { panelRows.moveRow(); }
    std::optional<int> dropTargetInFrames(int draggedIndex, qreal y) const { return panelRows.dropTargetInFrames(draggedIndex, y); }
    std::optional<int> dropTargetBeyondEdges(int draggedIndex, qreal y) const { return panelRows.dropTargetBeyondEdges(draggedIndex, y); }
    std::optional<int> draggedRow() const { return panelRows.draggedRow(); }
    std::optional<int> dropTargetRow() const { return panelRows.dropTargetRow(); }
    qreal dragTranslation() const { return panelRows.dragTranslation(); }
    // Whether the row shows the outline of the place a dragged row would move to.
    bool showsDropOutline(int index) const { return panelRows.showsDropOutline(index); }
    const Highlight& highlight() const { return panelRows.highlight(); }

    // What Quick Look follows.
    std::vector<QUrl> quickLookURLs(const RowProvider& provider) const { return panelQuickLook.urls(provider); }
    std::vector<QUrl> quickLookURLsOfSelection() const { return panelQuickLook.urlsOfSelection(); }
    std::optional<QUrl> selectedPreviewSource() const { return panelQuickLook.selectedPreviewSource(); }
    void refreshQuickLook() { panelQuickLook.refresh(); }

private:
    // The screen the panel is sized for: the one it shows on, else the main screen, else any.
    std::optional<Screen> panelScreen() const;
    void watchProviders();
    // Tells the view, then lets Quick Look follow the selection.
    void changed(unsigned changes);

    Services services;
    Callbacks callbacks;
    PanelLifetime lifetime;

    // Each part holds its own state; those made later use those made before them.
    PanelSelection panelSelection;
    PanelQuickLook panelQuickLook;
    PanelSearch panelSearch;
    PanelActivation panelActivation;
    PanelRowEditing panelRows;
    PanelTabs panelTabs;
    PanelKeys panelKeys;

    std::vector<Subscription> modelSubscriptions;
    std::vector<Subscription> providerSubscriptions;
    // Last: the recents loop ends before what it touches.
    TaskGroup tasks;
};

} // namespace lumenfly
