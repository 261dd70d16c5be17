#pragma once

#include "model/Menu.h"
#include "model/Preferences.h"
#include "model/RowAction.h"
#include "model/RowItem.h"
#include "model/RowTint.h"
#include "model/TabRowType.h"
#include "model/TileSize.h"
#include "panel/PanelMetrics.h"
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

// Everything the open panel holds and decides: the selection, the search, the tabs, row editing
// and the order in which a key is understood. The widgets draw what it holds and hand it the
// user's input; it never touches pixels, so every decision is tested here. One lives for one
// opening of the panel. Main thread only.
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
        std::function<std::vector<IndexedApp>()> searchApps {};
        std::function<void(const QUrl& application)> onLaunchApp {};
        std::function<void()> openSettings {};
        // Where the pointer is, in the coordinates the row views compare it in.
        std::function<QPointF()> mouseLocation {};
    };

    // What changed since the view last drew, so it redraws only that.
    enum class Change : unsigned {
        // Tabs, rows, providers, the placement or the panel's size and style.
        structure = 1u << 0,
        selection = 1u << 1,
        search = 1u << 2,
        drag = 1u << 3,
        highlight = 1u << 4,
        rowsAppearance = 1u << 5,
        symbolPicker = 1u << 6,
        // Space: the row holding the selected item shows or hides its preview.
        previewToggle = 1u << 7,
        // The selected row is to be scrolled into view: the keyboard moved the selection or opens
        // its preview, or a tab switch, a new row or the end of a search put it on a row that may
        // lie out of sight. A selection the pointer made is in sight already and never scrolls.
        revealSelection = 1u << 8,
    };

    struct SelectionMemory {
        QUuid rowID;
        std::optional<QString> itemID;
        bool operator==(const SelectionMemory&) const = default;
    };

    // The content is rebuilt whenever this changes: the inner views start afresh.
    struct LayoutID {
        Preferences::TabsPlacement placement;
        bool isSearching;
        bool operator==(const LayoutID&) const = default;
    };

    // How the rows are drawn while a tab switch slides them in; with an animation, the view
    // eases from what it shows to these values.
    struct RowsAppearance {
        double opacity = 1;
        qreal offset = 0;
        std::optional<Seconds> animation;
    };

    struct Highlight {
        std::optional<QUuid> rowID;
        // How long the outline takes to appear or fade.
        Seconds fade {0};
    };

    static constexpr Seconds recentsInterval {10};
    static constexpr Seconds highlightDuration {1.2};
    static constexpr Seconds slideDuration {0.2};
    static constexpr qreal slideDistance = 24;
    static constexpr Seconds symbolPickerDelay {0.1};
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
        return [alive = std::weak_ptr<bool>(isAlive), function = std::move(function)](auto&&... arguments) {
            if (alive.lock())
                function(std::forward<decltype(arguments)>(arguments)...);
        };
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
    int selectedRowIndex() const { return rowIndex; }
    int selectedItemIndex() const { return itemIndex; }
    // The item selected in that row; absent in every other row.
    std::optional<QString> selectedItem(int rowIndex) const;
    void selectItem(const std::optional<QString>& itemID, int rowIndex);
    std::optional<QPointF> keyboardSelectionMouseAnchor() const { return mouseAnchor; }
    void clearKeyboardSelectionMouseAnchor() { mouseAnchor.reset(); }
    int togglePreviewSignal() const { return previewSignal; }

    // Keys and text from the keyboard catcher.
    void handleKeyPress(Key key, Modifiers modifiers);
    void handleTypedText(const QString& text);

    void selectNextItem();
    void selectPreviousItem();
    void moveItemSelection(int delta);
    void moveRowSelection(int delta);
    void clampSelection();
    void handleActivateSelection();

    // Activation, item actions, Quick Look.
    void activateItem(const RowItem& item, const std::shared_ptr<RowProvider>& provider);
    void performItemAction(RowAction action);
    void toggleQuickLook();
    void openSettingsWindow();
    // The close button.
    void close();

    // Search.
    const SearchSession& search() const { return searchSession; }
    const std::vector<SearchResult>& searchResults() const { return results; }
    int searchSelectedIndex() const { return searchIndex; }
    // Answers whether the key was consumed.
    bool handleSearchKey(Key key, Modifiers modifiers);
    void moveSearchSelection(int delta, bool wrap);
    void launchSearchResult(const SearchResult& result);
    void handleSearchIndexChanged();

    // Tabs.
    Menu tabMenu();
    void selectTab(const QUuid& tabID);
    void addTab();
    void deleteTab(const QUuid& tabID);
    void selectTabNumber(int number);
    void selectAdjacentTab(int delta);
    void promptRenameTab(const QUuid& tabID);
    void confirmDeleteTab(const QUuid& tabID);
    void renameTab(const QUuid& tabID, const QString& name);
    void setTabSymbol(const QUuid& tabID, const std::optional<QString>& symbol);
    void openSymbolPickerForActiveTab();
    std::optional<QUuid> symbolPickerTabID() const { return pickerTabID; }
    // The picker closed without a pick.
    void dismissSymbolPicker();
    void applyPickedSymbol(const std::optional<QString>& symbol);
    const RowsAppearance& rowsAppearance() const { return appearance; }

    // Row editing.
    Menu addRowMenu();
    void addRow(TabRowType type);
    void changeRowType(int index, TabRowType type);
    void setRowTileSize(int index, TileSize size);
    void setRowTint(int index, RowTint tint);
    void applyTintToAllRows(int index);
    void removeRow(int index);
    // The rows report where they are, in the panel's coordinates, by index.
    void setRowFrames(std::map<int, QRectF> frames);
    const std::map<int, QRectF>& rowFrames() const { return frames; }
    void updateRowDrag(int index, QPointF location, qreal translationY);
    void moveRow();
    std::optional<int> dropTargetInFrames(int draggedIndex, qreal y) const;
    std::optional<int> dropTargetBeyondEdges(int draggedIndex, qreal y) const;
    std::optional<int> draggedRow() const { return dragged; }
    std::optional<int> dropTargetRow() const { return dropTarget; }
    qreal dragTranslation() const { return translation; }
    // Whether the row shows the outline of the place a dragged row would move to.
    bool showsDropOutline(int index) const;
    const Highlight& highlight() const { return rowHighlight; }

    // What Quick Look follows.
    std::vector<QUrl> quickLookURLs(const RowProvider& provider) const;
    std::vector<QUrl> quickLookURLsOfSelection() const;
    std::optional<QUrl> selectedPreviewSource() const;
    void refreshQuickLook();

private:
    struct Selected {
        std::shared_ptr<RowProvider> provider;
        const RowItem* item = nullptr;
    };

    Selected selected() const;
    // The screen the panel is sized for: the one it shows on, else the main screen, else any.
    std::optional<Screen> panelScreen() const;
    void storeSelection();
    void restoreSelection();
    void slideRowsIn(int oldIndex);
    void clearSearch();
    void recomputeResults();
    void storeMouseAnchor();
    // Tab and Shift-Tab: through the search hits, or round the selected row.
    void stepWithinRow(int delta);
    void setHighlight(std::optional<QUuid> rowID, Seconds fade);
    // Changes the row at `index` in place and saves; nothing without such a row.
    void editRow(int index, const std::function<void(TabRow&)>& edit);
    void abandonDrag();
    int positionOf(const QUuid& tabID) const;
    void watchProviders();
    // Tells the view, then lets Quick Look follow the selection.
    void changed(unsigned changes);

    Services services;
    Callbacks callbacks;

    int rowIndex = 0;
    int itemIndex = 0;
    SearchSession searchSession;
    std::vector<SearchResult> results;
    int searchIndex = 0;
    Highlight rowHighlight;
    std::map<int, QRectF> frames;
    std::optional<int> dragged;
    std::optional<int> dropTarget;
    qreal translation = 0;
    int previewSignal = 0;
    std::map<QUuid, SelectionMemory> rememberedSelections;
    RowsAppearance appearance;
    std::optional<QUuid> pickerTabID;
    std::optional<QPointF> mouseAnchor;
    // What Quick Look last followed, so it moves only when these change.
    std::vector<QUrl> followedURLs;
    std::optional<QUrl> followedSource;

    std::vector<Subscription> modelSubscriptions;
    std::vector<Subscription> providerSubscriptions;
    // Deferred steps check it: the panel may close before they run.
    std::shared_ptr<bool> isAlive = std::make_shared<bool>(true);
    // Last: the recents loop ends before what it touches.
    TaskGroup tasks;
};

} // namespace lumenfly
