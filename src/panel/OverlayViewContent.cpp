/*
 * Builds the widgets inside the panel and decides when they can be used again. `rebuildContent`
 * empties `current`, then either brings back the tabs kept aside during a search or makes a
 * header, a column and, where the placement asks for it, a side strip. The helpers that make
 * header lines and rows record their pieces in `current` or return them, and leave placing them to
 * the caller. `contentKey` and `rowKeys` are the snapshots by which later changes are judged, so
 * they must cover whatever is fixed at building time.
 */
#include "panel/OverlayView.h"

#include "model/PanelTab.h"
#include "model/RowRegistry.h"
#include "panel/PanelChrome.h"
#include "panel/PanelFooterHint.h"
#include "panel/PanelSideTabBar.h"
#include "panel/PanelTabBar.h"
#include "panel/RowsList.h"
#include "panel/RowsScroller.h"
#include "rowviews/GlassStyles.h"
#include "rowviews/KeyboardCatcherView.h"
#include "rowviews/SearchResultsRow.h"
#include "rowviews/TabRowView.h"
#include "rowviews/TabSymbolPicker.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QPainter>

namespace lumenfly {

// The view's content: made for what the controller shows, kept aside through a search, and the
// header's and rows' pieces in it.

namespace {

// The top tab bar leaves room at both ends for the buttons laid over its trailing end.
constexpr int topBarInset = 76;

// Both tab bars report to the panel alike.
template <typename BarInputs>
void connectTabBar(BarInputs& bar, OverlayController& overlay)
{
    // A snapshot for the first display; later tabs and selections reach the bar through
    // `updateHeader`.
    bar.tabs = overlay.tabs();
    bar.activeID = overlay.store().activeTabID();
    // A bar's menu may outlive the panel.
    bar.onSelect = overlay.whileAlive([&overlay](QUuid id) { overlay.selectTab(id); });
    bar.onAdd = overlay.whileAlive([&overlay] { overlay.addTab(); });
    bar.onRename = overlay.whileAlive([&overlay](QUuid id, QString name) { overlay.renameTab(id, name); });
    // One mis-click must not take a tab and its rows: a bar's delete asks as the tab menu's does.
    bar.onDelete = overlay.whileAlive([&overlay](QUuid id) { overlay.confirmDeleteTab(id); });
    bar.onSetSymbol = overlay.whileAlive([&overlay](QUuid id, std::optional<QString> symbol) { overlay.setTabSymbol(id, symbol); });
}

} // namespace

// Takes part in the scroller's height: what the screen allows, less this, is left for rows. With
// margins of 12 and 14, a header of 30, an add button of 24, a footer of 16 and a spacing of 8, it
// gives 26 + 70 + 3 gaps of 8 = 120.
int OverlayView::chromeHeight() const
{
    if (!current.columnLayout)
        return 0;
    const QMargins margins = current.columnLayout->contentsMargins();
    int height = margins.top() + margins.bottom();
    int shown = 0;
    for (int index = 0; index < current.columnLayout->count(); ++index) {
        QLayoutItem* item = current.columnLayout->itemAt(index);
        // A hidden widget's item is empty: the box layout gives it neither height nor gap, and so
        // does this sum.
        if (item->isEmpty())
            continue;
        ++shown;
        // The scroller counts for its gap but not its height, which is the very thing being worked
        // out from this result.
        if (item->widget() != current.scroller)
            height += item->sizeHint().height();
    }
    return height + current.columnLayout->spacing() * std::max(shown - 1, 0);
}

void OverlayView::discard(Pieces& pieces)
{
    // A click on the old content may have led here.
    if (pieces.content)
        pieces.content->deleteLater();
    // The pointers go at once, although the widgets live on until the event loop deletes them, so
    // nothing reaches them through the pieces.
    pieces = {};
}

// Ends in one of three ways: the kept tabs return, a search content is made while the tabs are
// kept, or the old content is dropped for a new one.
void OverlayView::rebuildContent()
{
    // From here until the new pieces are made, the accessors answer null or an empty list.
    Pieces old = std::exchange(current, {});
    if (old.content) {
        layout()->removeWidget(old.content);
        old.content->hide();
    }
    // Shown again under the new dropdown, if there is one.
    closeSymbolPicker();
    // These hits belonged to the old results row; the new one starts its own comparison.
    builtResults.clear();
    const ContentKey key = contentKey();
    // The key includes whether a search is on, so this matches only after it has ended with the
    // other settings as before. If the panel style changes in mid-search, that rebuild lands below
    // and discards the kept tabs, and the end of the search builds new ones.
    if (keptTabs.content && keptTabs.key == key) {
        discard(old);
        current = std::exchange(keptTabs, {});
        fitWidth();
        layout()->addWidget(current.content);
        current.content->show();
        catcher->lower();
        // While aside, the kept content got no updates, as those go to `current` only: its tabs
        // and rows may be out of date.
        updateHeader();
        if (current.rows != rowKeys())
            rebuildRows();
        // Hidden, they heard nothing of the selection and told nothing of where they stand.
        for (TabRowView* row : rows())
            row->selectionChanged();
        if (current.rowsWidget)
            current.rowsWidget->reportFrames();
        updateSymbolPicker();
        update();
        return;
    }
    // Any tabs still kept no longer fit the settings. Below, only the step from tabs to search
    // keeps the old content; a search content is never kept.
    discard(keptTabs);
    // Typing on the tabs: they wait for the search to end, unchanged, rather than be made again.
    if (old.content && !old.key->layout.isSearching && key.layout.isSearching)
        keptTabs = std::move(old);
    else
        discard(old);

    const auto layoutID = overlay.layoutID();
    const auto size = overlay.preferences().panelSize.get();
    const auto style = overlay.preferences().panelStyle.get();
    const qreal chrome = overlay.sizeClass().chromeScale;
    // Set along with the content, since the code above reads `old.key` unchecked whenever there is
    // old content.
    current.key = contentKey();
    fitWidth();

    current.content = new QWidget(this);
    auto* outer = new QHBoxLayout(current.content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(PanelMetrics::sideStripSpacing(style, layoutID.placement));

    auto* column = new QWidget(current.content);
    auto* main = new QVBoxLayout(column);
    // Recorded before the scroller is made, because the scroller's height function goes through
    // `chromeHeight`, which reads it.
    current.columnLayout = main;
    const int padding = PanelMetrics::columnPadding(size);
    main->setSpacing(PanelMetrics::columnSpacing(size));

    // The choice of header also decides which of capsule, top bar and dropdown exists. Side strips
    // come in addition to the dropdown line, not instead of it.
    QWidget* header = nullptr;
    if (layoutID.isSearching)
        header = makeSearchLine(column);
    else if (layoutID.placement == Preferences::TabsPlacement::top)
        header = makeTopTabBar(column);
    else
        header = makeHeaderLine(column);
    // A floating row's card lies inside its shadow: the header lines up with the cards.
    const QMargins rowInsets = style == Preferences::PanelStyle::floating ? GlassStyles::RowSurface::shadowMargins().toMargins() : QMargins();
    header->setContentsMargins(rowInsets.left(), 0, rowInsets.right(), 0);
    main->addWidget(header);

    if (layoutID.isSearching) {
        // With no results row in `current`, this makes one, so it has to run before the row is
        // added to the column.
        updateSearch();
        main->addWidget(current.resultsRow);
    } else {
        current.rowsWidget = new RowsList(overlay, PanelMetrics::rowSpacing(style, chrome), rowInsets, this);
        // The function runs whenever a height is needed, not now, so it also counts the add button
        // and footer that are added further down.
        current.scroller = new RowsScroller(
            current.rowsWidget,
            [this](int rowsHeight) { return PanelMetrics::rowsViewportHeight(rowsHeight, chromeHeight(), overlay.panelHeightLimit()); },
            padding, column);
        main->addWidget(current.scroller);
        // Also records the row keys; without them the next structure change would take the rows
        // for outdated.
        rebuildRows();
        current.addRow = new AddRowButton(overlay.isCompact(), overlay.localization(), column);
        // The menu is asked for at the click, so it shows the state of that moment.
        connect(current.addRow, &QAbstractButton::clicked, this, [this] { showMenu(overlay.addRowMenu(), current.addRow); });
        main->addWidget(current.addRow, 0, Qt::AlignHCenter);
    }
    // The hints are fixed at construction, which is why both flags are part of the content key.
    current.footerHint = new PanelFooterHint(overlay.showsTabHints(), overlay.showsSearchHint(), chrome, overlay.localization(), column);
    main->addWidget(current.footerHint, 0, Qt::AlignHCenter);
    // The footer stands 2 points off the bottom padding.
    main->setContentsMargins(padding, padding, padding, padding + 2);

    // Called at most once, before or after the column is added: that order alone puts the strip on
    // the left or the right.
    const auto addSideBar = [&](Qt::Edge edge) {
        current.sideBar = makeSideTabBar(edge, current.content);
        if (style == Preferences::PanelStyle::floating) {
            // Level with the first row under the header.
            auto* holder = new QWidget(current.content);
            auto* stack = new QVBoxLayout(holder);
            stack->setContentsMargins(0, qRound(PanelMetrics::sideStripTopPadding(size, style, header->sizeHint().height())), 0, 0);
            stack->addWidget(current.sideBar);
            // Takes up the spare height, so the strip stays at the top of its holder.
            stack->addStretch(1);
            outer->addWidget(holder);
        } else {
            outer->addWidget(current.sideBar);
        }
    };
    if (layoutID.placement == Preferences::TabsPlacement::side)
        addSideBar(Qt::LeftEdge);
    outer->addWidget(column, 1);
    if (layoutID.placement == Preferences::TabsPlacement::right)
        addSideBar(Qt::RightEdge);

    layout()->addWidget(current.content);
    // A child made after its parent is on screen stays hidden until it is shown. Doing so last
    // brings the content up complete.
    current.content->show();
    catcher->lower();
    // Needs the new dropdown to stand beside. If the new layout has none, this has the controller
    // dismiss the picker instead.
    updateSymbolPicker();
    update();
}

QWidget* OverlayView::makeHeaderLine(QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(PanelMetrics::headerSpacing(overlay.preferences().panelSize.get()));
    current.dropdown = new TabDropdownButton(overlay.isCompact(), line);
    current.dropdown->setObjectName(QStringLiteral("panel.tabMenu"));
    connect(current.dropdown, &QAbstractButton::clicked, this, [this] { showMenu(overlay.tabMenu(), current.dropdown); });
    row->addWidget(current.dropdown);
    row->addStretch(1);
    addHeaderButtons(row, line);
    // Only the dropdown is filled here: the header is made before any side strip, and this layout
    // has no top bar.
    updateHeader();
    return line;
}

QWidget* OverlayView::makeSearchLine(QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(PanelMetrics::headerSpacing(overlay.preferences().panelSize.get()));
    // Starts without the query, which `updateSearch` fills in once the line is in place.
    current.capsule = new SearchCapsule(overlay.isCompact(), line);
    row->addWidget(current.capsule);
    row->addStretch(1);
    addHeaderButtons(row, line);
    return line;
}

QWidget* OverlayView::makeTopTabBar(QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    PanelTabBar::Inputs bar;
    connectTabBar(bar, overlay);
    // Read once, so a change of this setting has to come through the content key and a new bar.
    bar.showsIcons = overlay.preferences().showTabIcons.get();
    bar.chrome = overlay.sizeClass().chromeScale;
    current.topBar = new PanelTabBar(std::move(bar), overlay.localization(), overlay.executor(), overlay.alerts(), holder);
    auto* barHolder = new QWidget(holder);
    auto* barRow = new QHBoxLayout(barHolder);
    // The same inset on both sides keeps the bar centred although the buttons stand at one end: a
    // holder 400 wide leaves it 400 - 152 = 248.
    barRow->setContentsMargins(topBarInset, 0, topBarInset, 0);
    barRow->addWidget(current.topBar);
    grid->addWidget(barHolder, 0, 0);
    auto* buttons = new QWidget(holder);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(6);
    addHeaderButtons(buttonRow, buttons);
    // Shares the bar's grid cell. Made later, the buttons are stacked above the bar's holder and
    // so get their own clicks.
    grid->addWidget(buttons, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    return holder;
}

PanelSideTabBar* OverlayView::makeSideTabBar(Qt::Edge edge, QWidget* parent)
{
    PanelSideTabBar::Inputs bar;
    connectTabBar(bar, overlay);
    bar.isFloating = overlay.isFloating();
    bar.edge = edge;
    // Beside a painted surface the strip follows its radius of 22; a floating panel paints no
    // surface whose corners it could match.
    bar.outerCornerRadius = overlay.isFloating() ? 0 : surfaceCornerRadius;
    return new PanelSideTabBar(std::move(bar), overlay.localization(), overlay.executor(), overlay.alerts(), parent);
}

// Each kind of header line calls this, so both buttons exist in every finished content, searches
// included.
void OverlayView::addHeaderButtons(QBoxLayout* layout, QWidget* parent)
{
    current.closer = new PanelRoundButton(PanelRoundButton::Kind::close, overlay.localization(), parent);
    connect(current.closer, &QAbstractButton::clicked, this, [this] { overlay.close(); });
    current.settings = new PanelRoundButton(PanelRoundButton::Kind::settings, overlay.localization(), parent);
    connect(current.settings, &QAbstractButton::clicked, this, [this] { overlay.openSettingsWindow(); });
    layout->addWidget(current.closer);
    layout->addWidget(current.settings);
}

// Refreshes whichever tab controls the layout has, without making them again; in a search it finds
// none and does nothing.
void OverlayView::updateHeader()
{
    if (current.dropdown) {
        // There may be no active tab; the dropdown then gets an empty symbol.
        const auto tab = overlay.activeTab();
        current.dropdown->setTab(overlay.activeTabTitle(), tab ? displaySymbol(*tab) : QString(),
            overlay.preferences().tabsPlacement.get() == Preferences::TabsPlacement::hidden);
    }
    if (current.topBar)
        current.topBar->setTabs(overlay.tabs(), overlay.store().activeTabID());
    if (current.sideBar)
        current.sideBar->setTabs(overlay.tabs(), overlay.store().activeTabID());
}

// The callbacks hold the row's index, so a row is right only at the position it was made for. When
// two rows swap places, the row keys no longer match and the rows are made again with their new
// indexes.
TabRowView* OverlayView::makeRow(int index)
{
    const auto& provider = overlay.providers().at(index);
    TabRowView::Inputs row;
    row.provider = provider;
    row.rowIndex = index;
    row.nameOverride = overlay.rowName(index);
    row.tileSize = overlay.rowTileSize(index);
    row.tint = overlay.rowTint(index);
    row.panelTileScale = overlay.sizeClass().tileScale;
    row.chrome = overlay.sizeClass().chromeScale;
    row.isPanelFloating = overlay.isFloating();
    // The callbacks capture the controller and not the view, since a row's menu may call back
    // after the view is gone.
    auto& panel = overlay;
    row.panel.selectedItemID = [&panel, index] { return panel.selectedItem(index); };
    // What a row's menus and deferred steps call may come after the panel closed.
    row.panel.select = panel.whileAlive([&panel, index](const QString& itemID) { panel.selectItem(itemID, index); });
    row.panel.keyboardSelectionMouseAnchor = [&panel] { return panel.keyboardSelectionMouseAnchor(); };
    row.panel.clearKeyboardSelectionMouseAnchor = [&panel] { panel.clearKeyboardSelectionMouseAnchor(); };
    row.panel.mouseLocation = [&panel] { return panel.mouseLocation(); };
    // Holds the provider itself rather than the index, so an item activated late still goes with
    // the provider it came from.
    row.panel.onActivate = panel.whileAlive([&panel, provider](const RowItem& item) { panel.activateItem(item, provider); });
    row.panel.showPreviews = [&panel] { return panel.preferences().showPreviews.get(); };
    row.onChangeType = panel.whileAlive([&panel, index](TabRowType type) { panel.changeRowType(index, type); });
    row.onChangeTileSize = panel.whileAlive([&panel, index](TileSize size) { panel.setRowTileSize(index, size); });
    row.onChangeTint = panel.whileAlive([&panel, index](RowTint tint) { panel.setRowTint(index, tint); });
    row.onApplyTintToAll = panel.whileAlive([&panel, index] { panel.applyTintToAllRows(index); });
    row.onDelete = panel.whileAlive([&panel, index] { panel.removeRow(index); });
    row.onReorderChanged = panel.whileAlive([&panel, index](QPointF location, qreal translationY) { panel.updateRowDrag(index, location, translationY); });
    // No index is passed: the move goes by the drag that `updateRowDrag` has been reporting.
    row.onReorderEnded = panel.whileAlive([&panel] { panel.moveRow(); });
    row.previewService = inputs.previewService;
    row.clipboardLookup = inputs.clipboardLookup;
    row.executor = &overlay.executor();
    row.loaders = inputs.loaders;
    row.localization = overlay.localization();
    return new TabRowView(std::move(row), inputs.isTranslucent);
}

// Holds the values that are read only while building. A setting used there but left out here would
// go unnoticed until something else forced a rebuild.
OverlayView::ContentKey OverlayView::contentKey() const
{
    const auto& preferences = overlay.preferences();
    return {overlay.layoutID(), preferences.panelSize.get(), preferences.panelStyle.get(), overlay.showsTabHints(), overlay.showsSearchHint(),
        preferences.showTabIcons.get()};
}

// Providers are compared by identity, and order and count matter too: adding, removing or moving a
// row makes the lists differ.
std::vector<OverlayView::RowKey> OverlayView::rowKeys() const
{
    std::vector<RowKey> keys;
    for (int index = 0; index < static_cast<int>(overlay.providers().size()); ++index)
        keys.push_back({overlay.providers()[index], overlay.rowName(index), overlay.rowTileSize(index), overlay.rowTint(index)});
    return keys;
}

void OverlayView::rebuildRows()
{
    // Recorded even without a row list, so a search content does not find a difference at every
    // structure change. The kept tabs have their own record and are compared when they return.
    current.rows = rowKeys();
    if (!current.rowsWidget)
        return;
    // Every row is made anew even if only one key changed.
    std::vector<TabRowView*> made;
    for (int index = 0; index < static_cast<int>(overlay.providers().size()); ++index)
        made.push_back(makeRow(index));
    current.rowsWidget->setRows(std::move(made));
}

} // namespace lumenfly
