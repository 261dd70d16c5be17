/*
 * Puts one row together and keeps it in step with its provider: a header, a strip of tiles, drop
 * targets behind the tiles and a surface above them that lets the mouse through. Input from the
 * strip and the targets goes to the row controller, which answers with a preview to show, a tile
 * to scroll to or a menu to pop up. Item and host changes run rebuildStrip(), content changes run
 * updateTiles(), and selectionChanged() has to be called after the panel's selection moves. Tiles
 * and folder targets are found by item id, so they survive a reordering.
 */
#include "rowviews/TabRowView.h"

#include "rowviews/AccessibleValue.h"
#include "rowviews/FileDropTarget.h"
#include "rowviews/FolderTileDropTarget.h"
#include "rowviews/GlassStyles.h"
#include "rowviews/PreviewPopoverWidget.h"
#include "rowviews/RowItemActions.h"
#include "rowviews/TabRowHeader.h"
#include "rowviews/TileStrip.h"
#include "rowviews/TileView.h"
#include "rowviews/ViewColors.h"
#include "rowviews/ViewMetrics.h"
#include "ui/MenuPresenter.h"
#include "ui/Symbols.h"
#include "widgets/WidgetHosts.h"
#if LUMENFLY_WEB_WIDGETS
#include "rowviews/WidgetTile.h"
#endif

#include <QCursor>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace lumenfly {

namespace {

constexpr qreal rowOutlineRadius = 18;
constexpr qreal tileOutlineRadius = 14;
constexpr qreal outlineWidth = 2;
constexpr qreal badgeSize = 16;
constexpr qreal badgeInset = 3;

// There is no default case, so a compiler can warn when a style is added and not mapped here.
RowItemView::Style styleOf(TabRowController::TileStyle style)
{
    switch (style) {
    case TabRowController::TileStyle::window:
        return RowItemView::Style::window;
    case TabRowController::TileStyle::clipboard:
        return RowItemView::Style::clipboard;
    case TabRowController::TileStyle::icon:
        break;
    }
    return RowItemView::Style::icon;
}

// An outline stroked inside the rectangle's edge.
void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color)
{
    painter.setPen(QPen(color, outlineWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so a stroke 2 wide needs the path moved in by 1. The radius
    // shrinks with it, 18 to 17, which leaves the outer edge at the radius asked for.
    const qreal half = outlineWidth / 2;
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), radius - half, radius - half);
}

// The symbol's glyph is cut out of its disc; a white disc under the coloured symbol shows the
// glyph white on the colour.
void paintBadge(QPainter& painter, const QRectF& tile, FolderDrop::Operation operation, const QPalette& palette, qreal ratio)
{
    const bool isCopy = operation == FolderDrop::Operation::copy;
    const QString name = isCopy ? QStringLiteral("plus.circle.fill") : QStringLiteral("arrow.down.circle.fill");
    // Checked before any drawing, so a missing symbol does not leave a bare white disc.
    if (!Symbols::exists(name))
        return;
    const QColor disc = ViewColors::system(isCopy ? SystemColor::green : SystemColor::red, palette);
    // For a tile whose right edge is at 100 and top at 0, the badge starts at 100 - 3 - 16 = 81
    // and 3, and so ends 3 short of the edge.
    const QRectF box(tile.right() - badgeInset - badgeSize, tile.top() + badgeInset, badgeSize, badgeSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // 12 wide under a symbol of 16, so no white rim shows around the coloured disc.
    painter.drawEllipse(box.adjusted(2, 2, -2, -2));
    painter.drawPixmap(box.topLeft(), Symbols::pixmap(name, badgeSize, disc, ratio));
}

// Qt's dialog chooses either files or one folder; this one takes any mix of existing entries on
// Open. A folder is entered only by opening it from the list.
class ItemChooser : public QFileDialog {
public:
    explicit ItemChooser(QWidget* parent) : QFileDialog(parent)
    {
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFiles);
    }

    // When every chosen path exists the dialog closes through QDialog, past QFileDialog's own
    // handling, which would enter a chosen folder. Otherwise QFileDialog decides, and chosenURLs
    // stays as it was.
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        const bool allExist = !chosen.isEmpty()
            && std::all_of(chosen.begin(), chosen.end(), [](const QString& path) { return QFileInfo::exists(path); });
        if (!allExist) {
            QFileDialog::accept();
            return;
        }
        QList<QUrl> urls;
        for (const QString& path : chosen)
            urls.push_back(QUrl::fromLocalFile(path));
        // Stored before closing, because the accepted signal is sent from inside the next call and
        // its handler reads this list.
        chosenURLs = urls;
        QDialog::accept();
    }

    QList<QUrl> chosenURLs;
};

} // namespace

// Over the whole row: the surface's top layer and the outline of a drop onto the row.
class TabRowView::Surface : public QWidget {
public:
    // It covers the whole row, so without this attribute the header and the tiles would get no
    // mouse events.
    explicit Surface(TabRowView* row) : QWidget(row), row(row) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF rect = row->surfaceRect();
        GlassStyles::RowSurface {row->inputs.tint, row->inputs.isPanelFloating}.paintOver(painter, rect, palette());
        if (row->rowController->isDropTargeted())
            strokeInside(painter, rect, rowOutlineRadius, ViewColors::accent(palette()));
    }

private:
    TabRowView* row;
};

namespace {

// Whether a kept tile shows `host`: a widget's tile its one host, any other tile none.
bool tileShows(TileView* tile, const std::shared_ptr<WidgetHost>& host)
{
#if LUMENFLY_WEB_WIDGETS
    if (const auto* widgetTile = dynamic_cast<WidgetTile*>(tile))
        return widgetTile->host() == host;
#endif
    // A plain tile fits as long as there is no host; once the item has one, the answer is no and
    // the tile is replaced.
    return !host;
}

} // namespace

// The order matters: the controller comes before the header and the targets that ask it, the
// surface after the other children so that it lies on top, and the selection before the first
// rebuildStrip(), which marks the selected tile.
TabRowView::TabRowView(Inputs given, bool isTranslucent, QWidget* parent)
    : QWidget(parent), inputs(std::move(given)), isTranslucent(isTranslucent)
{
    Q_ASSERT(inputs.executor);
    rowController = std::make_unique<TabRowController>(inputs.provider, inputs.rowIndex, inputs.panel, *inputs.executor);
    // A second view of the same provider object, null when it has no widget hosts. It stays valid
    // because the inputs hold the provider.
    widgetHosts = dynamic_cast<WidgetHosts*>(inputs.provider.get());
    // A member and not a direct call, so that how menus are shown can be replaced. The tiles'
    // menus and the click's menu both go through it.
    popUpMenu = [](const Menu& menu) { MenuPresenter::popUp(menu, QCursor::pos()); };
    const qreal s = inputs.chrome;

    auto* column = new QVBoxLayout(this);
    // A floating row keeps room for its shadow inside the widget. surfaceRect() takes the same
    // margins off again, so the two have to agree.
    const QMarginsF shadow = inputs.isPanelFloating ? GlassStyles::RowSurface::shadowMargins() : QMarginsF();
    column->setContentsMargins(shadow.toMargins());
    column->setSpacing(ViewMetrics::scaled(6, s));

    TabRowHeader::Fields fields;
    fields.displayNameKey = inputs.provider->displayNameKey();
    fields.rowIndex = inputs.rowIndex;
    fields.chrome = s;
    fields.currentType = inputs.provider->id();
    fields.nameOverride = inputs.nameOverride;
    fields.tileSize = inputs.tileSize;
    fields.onChangeType = inputs.onChangeType;
    fields.onChangeTileSize = inputs.onChangeTileSize;
    fields.tint = inputs.tint;
    fields.onChangeTint = inputs.onChangeTint;
    fields.onApplyTintToAll = inputs.onApplyTintToAll;
    fields.rowMenuActions = inputs.provider->rowMenuActions();
    // Held weakly: a menu still open neither keeps the provider alive nor acts on one that is
    // gone.
    fields.onRowMenuAction = [provider = std::weak_ptr(inputs.provider)](const RowMenuAction& action) {
        if (const auto held = provider.lock())
            RowItemActions::handleRowMenuAction(*held, action);
    };
    fields.onDelete = inputs.onDelete;
    fields.onReorderChanged = inputs.onReorderChanged;
    fields.onReorderEnded = inputs.onReorderEnded;
    if (rowController->offersAddingItems()) {
        fields.onAdd = [self = QPointer<TabRowView>(this)] {
            if (self)
                self->chooseCustomItems();
        };
    }
    rowHeader = new TabRowHeader(std::move(fields), inputs.localization, this);
    column->addWidget(rowHeader);

    tileStrip = new TileStrip(this);
    tileStrip->setInsets(ViewMetrics::scaled(12, s), ViewMetrics::scaled(6, s));
    column->addWidget(tileStrip);

    hint = new QLabel(tileStrip->content());
    hint->setContentsMargins(ViewMetrics::scaled(12, s), 0, ViewMetrics::scaled(12, s), 0);
    QFont hintFont = hint->font();
    hintFont.setPixelSize(ViewMetrics::scaled(11, s));
    hint->setFont(hintFont);
    QPalette hintPalette = hint->palette();
    hintPalette.setColor(QPalette::WindowText, ViewColors::tertiary(palette()));
    hint->setPalette(hintPalette);
    hint->hide();

    // Asked once, at construction; a row that takes no drops then has no target at all.
    if (rowController->acceptsDrops()) {
        rowTarget = new FileDropTarget(tileStrip->content());
        rowTarget->setTypes(inputs.provider->acceptedDropTypes());
        rowTarget->setOnTargeted([this](bool isTargeted) {
            rowController->rowDropTargeted(isTargeted);
            // The outline of a drop is drawn by the surface, so that is the widget to repaint.
            surface->update();
        });
        rowTarget->setOnDrop([this](FileDropTarget::ItemProviders items) {
            tasks.start([provider = inputs.provider, items = std::move(items)](CancellationToken) -> QCoro::Task<> {
                auto drop = provider->acceptDrop(items);
                co_await std::move(drop);
            });
        });
    }

    tileStrip->onHover = [this](int index, bool isInside) {
        if (const RowItem* item = itemAt(index)) {
            // itemAt() points into the provider's list, and selecting by hover calls out to the
            // panel. The copy stays good if the list changes meanwhile.
            const RowItem hovered = *item;
            rowController->handleHover(hovered, isInside);
        }
    };
    tileStrip->onClick = [this](int index) { tileClicked(index); };
    tileStrip->onSecondaryClick = [this](int index) { tileMenuRequested(index); };
    tileStrip->onDragStart = [this](int index) { dragTile(index); };
    tileStrip->paintOver = [this](QPainter& painter) { paintDropMarks(painter); };
    tileStrip->onRelayout = [this] { placeDropTargets(); };

    rowController->onPreviewChanged = [this](const std::optional<QString>& itemID) { showPreview(itemID); };
    rowController->onScrollTo = [this](const QString& itemID) {
        // The strip scrolls by position, so the id is turned into an index through the tile it
        // belongs to. An id without a tile scrolls nowhere.
        const auto shown = tiles();
        for (std::size_t index = 0; index < shown.size(); ++index) {
            if (shown[index] == tile(itemID))
                tileStrip->scrollToCentre(int(index), true);
        }
    };

    surface = new Surface(this);
    shownSelection = inputs.panel.selectedItemID ? inputs.panel.selectedItemID() : std::nullopt;
    rebuildStrip();
    // The list handed over is ignored; rebuildStrip() reads the provider itself, so all three
    // subscriptions work from the same source.
    itemsSubscription = inputs.provider->observeItems([this](const std::vector<RowItem>&) { rebuildStrip(); });
    contentSubscription = inputs.provider->observeContent([this] { updateTiles(); });
    if (widgetHosts)
        hostsSubscription = widgetHosts->observeHosts([this] { rebuildStrip(); });
}

// Tears down by hand what could still call in. The popover's callback is cleared first, so that
// deleting it is not reported as a dismissal.
TabRowView::~TabRowView()
{
    if (popover) {
        popover->onClose = nullptr;
        delete popover;
    }
    // The strip's and the targets' callbacks reach the controller, which goes before the children.
    delete tileStrip;
    // Goes while the members are still whole, instead of being left to QWidget's destructor.
    delete rowHeader;
}

std::vector<TileView*> TabRowView::tiles() const
{
    return tileStrip->tiles();
}

// Null for an id that has no tile now; callers have to check.
TileView* TabRowView::tile(const QString& itemID) const
{
    return tilesByID.value(itemID);
}

PreviewPopoverWidget* TabRowView::previewPopover() const
{
    return popover;
}

FolderTileDropTarget* TabRowView::folderDropTarget(const QString& itemID) const
{
    return folderTargets.value(itemID);
}

// The single place where an item and the state of the row become what a tile draws, so a rebuild,
// an update in place and a selection change agree on the look.
RowItemView TabRowView::viewOf(const RowItem& item, bool isSelected) const
{
    RowItemView view;
    view.item = item;
    view.isSelected = isSelected;
    view.style = styleOf(rowController->tileStyle());
    view.scale = ViewMetrics::tileScale(inputs.tileSize, inputs.panelTileScale);
    view.chrome = inputs.chrome;
    view.window = rowController->windowInfo(item);
    if (const auto entryID = rowController->clipboardEntryID(item); entryID && inputs.clipboardLookup)
        view.clipboardEntry = inputs.clipboardLookup(*entryID);
    view.loadsFileThumbnail = rowController->loadsFileThumbnail();
    return view;
}

// Null outside the list, which covers an index from the strip that no longer fits. The pointer
// holds only until the provider changes its items.
const RowItem* TabRowView::itemAt(int index) const
{
    const auto& items = inputs.provider->items();
    if (index < 0 || std::size_t(index) >= items.size())
        return nullptr;
    return &items[std::size_t(index)];
}

// Matches old tiles to the new list by id. Going from a, b, c to c, a, d takes c and a out of the
// old map, makes d, and leaves b behind to be deleted. Kept tiles get fresh contents and their new
// place.
void TabRowView::rebuildStrip()
{
    const auto& items = inputs.provider->items();
    QHash<QString, TileView*> kept;
    QHash<QString, FolderTileDropTarget*> keptTargets;
    std::vector<TileView*> ordered;
    ordered.reserve(items.size());
    const QString running = inputs.localization.localizedString(QStringLiteral("launcher.running"));
    for (std::size_t index = 0; index < items.size(); ++index) {
        const RowItem& item = items[index];
        // An absent selection equals no id, so no tile is marked while the selection is in another
        // row.
        RowItemView view = viewOf(item, shownSelection == item.id);
        const std::shared_ptr<WidgetHost> host = widgetHosts ? widgetHosts->host(item.id) : nullptr;
        TileView* tileView = tilesByID.take(item.id);
        // A widget's tile shows one host; an item that gained or lost its host gets a new tile.
        if (tileView && !tileShows(tileView, host)) {
            delete tileView;
            tileView = nullptr;
        }
        if (tileView)
            tileView->setView(std::move(view));
        else
            tileView = makeTile(std::move(view), host);
        // Set on kept tiles too, since the position in the name, such as "row.2.tile.0", changes
        // with the order.
        tileView->setObjectName(QStringLiteral("row.%1.tile.%2").arg(inputs.rowIndex).arg(index));
        AccessibleValue::set(tileView, item.isRunning ? running : QString());
        tileView->setAccessibleName(item.title);
        kept.insert(item.id, tileView);
        ordered.push_back(tileView);

        FolderTileDropTarget* target = folderTargets.take(item.id);
        if (TabRowController::hasFolderDropTarget(item) && inputs.executor) {
            if (!target) {
                target = new FolderTileDropTarget(*inputs.executor, tileStrip->content());
                // Captures the id and not the item, because the target is kept across rebuilds
                // while the item behind it may be replaced.
                target->setOnTargetedOperation([this, itemID = item.id](std::optional<FolderDrop::Operation> operation) {
                    rowController->folderTileTargeted(itemID, operation);
                    // The mark on a folder tile is painted through the strip's paintOver, so the
                    // strip's content and its viewport are asked to repaint.
                    tileStrip->content()->update();
                    tileStrip->viewport()->update();
                });
            }
            target->setItem(item);
            keptTargets.insert(item.id, target);
        } else {
            // Also reached when an item stays but stops being a place to drop files; with no
            // target before, this deletes null and does nothing.
            delete target;
        }
    }
    // What was not taken out above belongs to items that are gone. The maps are then replaced
    // whole, before the strip gets its new order.
    qDeleteAll(tilesByID);
    qDeleteAll(folderTargets);
    tilesByID = std::move(kept);
    folderTargets = std::move(keptTargets);
    hint->setText(inputs.localization.localizedString(rowController->emptyHintKey()));
    tileStrip->setTiles(ordered, hint);

    updateGeometry();
}

TileView* TabRowView::makeTile(RowItemView view, const std::shared_ptr<WidgetHost>& host)
{
#if LUMENFLY_WEB_WIDGETS
    if (!host)
        return new TileView(std::move(view), inputs.loaders, inputs.localization, tileStrip->content());
    // The menu of the item as it is when asked for, while the provider stands.
    auto menuItems = [provider = std::weak_ptr(inputs.provider), itemID = view.item.id, localization = inputs.localization] {
        const auto held = provider.lock();
        if (!held)
            return Menu {};
        for (const RowItem& item : held->items()) {
            if (item.id == itemID)
                return RowItemActions::itemMenu(held, item, localization);
        }
        return Menu {};
    };
    auto* widgetTile = new WidgetTile(std::move(view), host, std::move(menuItems), *inputs.executor, inputs.loaders, inputs.localization,
        tileStrip->content());
    // Looks up the row's popUpMenu at the time of the call, so replacing it later also reaches
    // tiles already made. The position offered by the tile is not used.
    widgetTile->popUpMenu = [this](const Menu& menu, const QPoint&) { popUpMenu(menu); };
    return widgetTile;
#else
    // Without a web engine no row has widget hosts.
    Q_ASSERT(!host);
    return new TileView(std::move(view), inputs.loaders, inputs.localization, tileStrip->content());
#endif
}

// Behind the tiles, so the deepest target under the pointer is the tile's, then the row's.
void TabRowView::placeDropTargets()
{
    // Each lower() puts a widget beneath all its siblings, so the row's target has to be lowered
    // after the folders' targets to end up below them.
    const auto shown = tiles();
    for (std::size_t index = 0; index < shown.size(); ++index) {
        const RowItem* item = itemAt(int(index));
        FolderTileDropTarget* target = item ? folderTargets.value(item->id) : nullptr;
        if (!target)
            continue;
        target->setGeometry(tileStrip->tileRect(int(index)));
        target->show();
        target->lower();
    }
    if (rowTarget) {
        rowTarget->setGeometry(tileStrip->content()->rect());
        rowTarget->show();
        rowTarget->lower();
    }
}

// Returns at once with the open dialog, or null for a row that takes no chosen items. The dialog
// deletes itself on closing, so a caller must not keep the pointer.
QFileDialog* TabRowView::chooseCustomItems()
{
    if (!rowController->offersAddingItems())
        return nullptr;
    auto* dialog = new ItemChooser(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setLabelText(QFileDialog::Accept, inputs.localization.localizedString(QStringLiteral("customItems.add.prompt")));
    // Above the floating panel.
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // chosenURLs is empty when QFileDialog itself accepted the choice; its own selection is
        // used then.
        rowController->addChosenItems(dialog->chosenURLs.isEmpty() ? dialog->selectedUrls() : dialog->chosenURLs);
    });
    dialog->open();
    return dialog;
}

// Refreshes tiles where they stand, without touching their order. An item that has no tile yet is
// skipped.
void TabRowView::updateTiles()
{
    const QString running = inputs.localization.localizedString(QStringLiteral("launcher.running"));
    bool resized = false;
    for (const RowItem& item : inputs.provider->items()) {
        TileView* tileView = tilesByID.value(item.id);
        if (!tileView)
            continue;
        // Taken before the new view is set, to notice a tile whose contents now need another size.
        const QSize before = tileView->sizeHint();
        tileView->setView(viewOf(item, shownSelection == item.id));
        AccessibleValue::set(tileView, item.isRunning ? running : QString());
        tileView->setAccessibleName(item.title);
        if (FolderTileDropTarget* target = folderTargets.value(item.id))
            target->setItem(item);
        resized = resized || tileView->sizeHint() != before;
    }
    // The strip has to place its tiles again. rebuildStrip() reuses them, so this costs no new
    // widgets unless an item's host changed.
    if (resized)
        rebuildStrip();
}

void TabRowView::selectionChanged()
{
    const auto selected = inputs.panel.selectedItemID ? inputs.panel.selectedItemID() : std::nullopt;
    if (selected != shownSelection) {
        // Going from a to b redraws a as unselected and b as selected and leaves the rest alone.
        // An id no longer among the items is passed over.
        for (const QString& itemID : {shownSelection.value_or(QString()), selected.value_or(QString())}) {
            const RowItem* item = nullptr;
            for (const RowItem& each : inputs.provider->items()) {
                if (each.id == itemID)
                    item = &each;
            }
            if (TileView* tileView = tilesByID.value(itemID); tileView && item)
                tileView->setView(viewOf(*item, itemID == selected));
        }
        // Stored before the controller is told, so a rebuild or update it sets off already marks
        // the new tile.
        shownSelection = selected;
        // Told only of a change, so hovering the tile already selected never scrolls the strip.
        rowController->selectionChanged(selected);
    }
}

void TabRowView::togglePreview()
{
    rowController->togglePreview();
}

void TabRowView::tileClicked(int index)
{
    const RowItem* found = itemAt(index);
    if (!found)
        return;
    // Copied because the click may change the provider's list while the controller is still using
    // the item.
    const RowItem item = *found;
    // Activating may hide the panel and rebuild its rows, this one included.
    QPointer<TabRowView> self(this);
    std::optional<Menu> menu = rowController->tileClicked(item);
    // After the call no member may be read until this check has passed. No menu means the
    // controller has already activated the item.
    if (!self || !menu)
        return;
    if (QWidget* top = window()) {
        top->raise();
        top->activateWindow();
    }
    popUpMenu(*menu);
}

// The item's own actions, built at the moment of the click. This does not pass through the
// controller, so the preview and the selection are left as they are.
void TabRowView::tileMenuRequested(int index)
{
    const RowItem* item = itemAt(index);
    if (!item)
        return;
    popUpMenu(RowItemActions::itemMenu(inputs.provider, *item, inputs.localization));
}

void TabRowView::dragTile(int index)
{
    const RowItem* item = itemAt(index);
    if (!item)
        return;
    std::unique_ptr<QMimeData> data = TabRowController::dragData(*item);
    // An item without a file to carry starts no drag, and the unused data is freed on return.
    if (!data->hasUrls())
        return;
    auto* drag = new QDrag(this);
    // QDrag takes ownership of the data, hence the release.
    drag->setMimeData(data.release());
    if (TileView* tileView = tile(item->id))
        drag->setPixmap(tileView->grab());
    // Runs until the drop or its cancelling, with events handled meanwhile, so the item pointer is
    // not used after it. Only copying is offered, so a receiver is not given a move.
    drag->exec(Qt::CopyAction);
}

// Closes the open preview first, whatever comes next, so there is at most one. An absent id
// therefore just closes it.
void TabRowView::showPreview(const std::optional<QString>& itemID)
{
    if (popover) {
        // Without this, closing from here would be reported to the controller as a dismissal by
        // the user.
        popover->onClose = nullptr;
        popover->close();
        // Deleted later and not at once, since this may run from one of the popover's own events.
        popover->deleteLater();
        popover = nullptr;
    }
    if (!itemID || !inputs.previewService)
        return;
    TileView* tileView = tile(*itemID);
    const RowItem* item = nullptr;
    for (const RowItem& each : inputs.provider->items()) {
        if (each.id == *itemID)
            item = &each;
    }
    // The selection or the list may have moved on since the preview was asked for; without both
    // tile and item nothing opens.
    if (!tileView || !item)
        return;
    popover = new PreviewPopoverWidget(*item, *inputs.previewService, inputs.clipboardLookup, inputs.localization, this);
    popover->setObjectName(QStringLiteral("preview"));
    // Carries its own copy of the id, so the controller learns which preview was closed, and a
    // weak pointer in case the row goes first.
    popover->onClose = [self = QPointer<TabRowView>(this), itemID = *itemID] {
        if (self)
            self->rowController->previewDismissed(itemID);
    };
    popover->showBelow(tileView);
}

void TabRowView::paintDropMarks(QPainter& painter)
{
    const auto tileID = rowController->dropTargetTileID();
    if (!tileID)
        return;
    const auto shown = tiles();
    // The strip knows rectangles by position, so the tile is looked up in its current order. A
    // tile that has left the strip gets no mark.
    const auto found = std::find(shown.begin(), shown.end(), tile(*tileID));
    if (found == shown.end())
        return;
    const QRectF rect = tileStrip->tileRect(int(found - shown.begin()));
    strokeInside(painter, rect, tileOutlineRadius, ViewColors::accent(palette()));
    if (const auto operation = rowController->dropTileOperation())
        paintBadge(painter, rect, *operation, palette(), devicePixelRatioF());
}

// The row without its shadow margin. Both painted layers use it, the one behind the children here
// and the top one in Surface, so they line up.
QRectF TabRowView::surfaceRect() const
{
    const QMarginsF shadow = inputs.isPanelFloating ? GlassStyles::RowSurface::shadowMargins() : QMarginsF();
    return QRectF(rect()).marginsRemoved(shadow);
}

void TabRowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    GlassStyles::RowSurface {inputs.tint, inputs.isPanelFloating}.paintBehind(painter, surfaceRect(), palette(), isTranslucent);
}

void TabRowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The surface is in no layout, so its size is kept by hand. Raising it again puts it back
    // above children added since.
    surface->setGeometry(rect());
    surface->raise();
}

// Hiding the row or a parent ends up here too, which lets the controller drop what belongs to a
// visible row, such as a pending preview.
void TabRowView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    rowController->viewDisappeared();
}

} // namespace lumenfly
