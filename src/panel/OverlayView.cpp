/*
 * Keeps the panel's widgets in step with the controller, paints the surface behind them and cuts
 * the window to its shape. The constructor hooks the view to the controller's `onChange` and
 * builds the first content; from then on each change arrives as a set of flags, and key
 * comparisons decide between a new content, new rows and a mere refresh. The pieces on show sit in
 * `current`, where several are null depending on the layout, so the update steps test them first.
 * The symbol picker follows the controller's state in the same way, while size and screen changes
 * come in through Qt's events.
 */
#include "panel/OverlayView.h"

#include "clipboard/ModelContext.h"
#include "model/PanelTab.h"
#include "model/RowRegistry.h"
#include "panel/OverlayPanelWindow.h"
#include "panel/PanelChrome.h"
#include "panel/RowsList.h"
#include "panel/RowsScroller.h"
#include "panel/SymbolPickerPopup.h"
#include "rowviews/GlassStyles.h"
#include "rowviews/KeyboardCatcherView.h"
#include "rowviews/PanelDropLayer.h"
#include "rowviews/SearchResultsRow.h"
#include "rowviews/TabRowView.h"
#include "rowviews/TilePictureCache.h"
#include "ui/MenuPresenter.h"
#include "ui/WindowDragBlocker.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QTimer>
#include <QWindow>

namespace lumenfly {

namespace {

using Change = OverlayController::Change;

bool has(unsigned changes, Change change)
{
    return (changes & static_cast<unsigned>(change)) != 0;
}

} // namespace

PreviewPopover::ClipboardLookup OverlayView::clipboardLookup(std::shared_ptr<ModelContext> context)
{
    // The lookup shares ownership of the context, so it still works when a copy of it outlasts the
    // view.
    return [context = std::move(context)](const QUuid& id) -> std::shared_ptr<const ClipboardEntry> {
        if (!context)
            return nullptr;
        ClipboardFetch byID;
        byID.id = id;
        const auto found = context->fetch(byID);
        // No result and an empty result both come back as null, so the caller cannot tell a failed
        // fetch from an entry that is gone.
        return found && !found->empty() ? found->front() : nullptr;
    };
}

OverlayView::OverlayView(OverlayController& controller, Inputs given, QWidget* parent)
    : QWidget(parent), overlay(controller), inputs(std::move(given))
{
    // Settled before the content is built, because `makeRow` copies the lookup into every row.
    if (!inputs.clipboardLookup)
        inputs.clipboardLookup = clipboardLookup(overlay.registry().context());
    // A view is one opening of the panel: what the last one did not draw is not kept longer.
    if (inputs.loaders.pictures)
        inputs.loaders.pictures->age();
    setObjectName(QStringLiteral("panel.content"));
    setAttribute(Qt::WA_TranslucentBackground, inputs.isTranslucent);
    // The buttons call this member at the click, so replacing it later also affects buttons that
    // already exist.
    showMenu = [](const Menu& menu, QWidget* anchor) { MenuPresenter::showFromAnchor(menu, anchor); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    catcher = new KeyboardCatcherView({}, {}, this);
    catcher->lower();
    // Lives as long as the view, its parent.
    new PanelDropLayer(this);
    // There is one slot for this: a second view on the same controller would take the changes away
    // from the first.
    overlay.onChange = [this](unsigned changes) { changed(changes); };
    updateKeyboard();
    rebuildContent();
}

OverlayView::~OverlayView()
{
    // The controller outlives the view, so the hook must go or the next change would call into a
    // destroyed object.
    overlay.onChange = nullptr;
    if (picker) {
        // Deleting an open popup could hide it and report a dismissal in the middle of this
        // destructor.
        picker->onHidden = nullptr;
        delete picker.data();
    }
}

// Falls back to a shared empty list, so callers can loop without asking whether a search is on.
const std::vector<TabRowView*>& OverlayView::rows() const
{
    static const std::vector<TabRowView*> none;
    return current.rowsWidget ? current.rowsWidget->rows() : none;
}

SymbolPickerPopup* OverlayView::symbolPicker() const
{
    return picker.data();
}

// The structure goes first, as it may replace the very pieces that the later steps update.
void OverlayView::changed(unsigned changes)
{
    if (has(changes, Change::structure)) {
        updateKeyboard();
        // Flipping `showTabIcons` alters the content key and rebuilds everything. If that key
        // stands, a new row tint alters only the row keys and rebuilds the rows; if both stand,
        // only the header is refreshed.
        if (current.key != contentKey()) {
            rebuildContent();
        } else {
            updateHeader();
            if (current.rows != rowKeys())
                rebuildRows();
        }
    }
    if (has(changes, Change::search))
        updateSearch();
    if (has(changes, Change::selection))
        for (TabRowView* row : rows())
            row->selectionChanged();
    if (current.rowsWidget) {
        if (has(changes, Change::drag))
            current.rowsWidget->dragChanged();
        if (has(changes, Change::highlight))
            current.rowsWidget->highlightChanged();
        if (has(changes, Change::rowsAppearance))
            current.rowsWidget->appearanceChanged();
    }
    if (current.scroller && has(changes, Change::revealSelection)) {
        // The gap to the neighbouring row shows with it, as it does at the ends of the list.
        const int margin = PanelMetrics::rowSpacing(overlay.preferences().panelStyle.get(), overlay.sizeClass().chromeScale);
        current.scroller->reveal(overlay.selectedRowIndex(), margin);
    }
    if (has(changes, Change::symbolPicker))
        updateSymbolPicker();
    if (has(changes, Change::previewToggle)) {
        const auto& shown = rows();
        const int index = overlay.selectedRowIndex();
        // The index may be negative, and during a search the list is empty; either way nothing is
        // toggled.
        if (index >= 0 && index < static_cast<int>(shown.size()))
            shown[index]->togglePreview();
    }
}

void OverlayView::updateKeyboard()
{
    // Stays empty when the controller takes no typed text. That can change with the structure, so
    // both callbacks are set again each time.
    KeyboardCatcher::OnText onText;
    if (overlay.handlesTypedText())
        onText = [this](const QString& text) { overlay.handleTypedText(text); };
    catcher->setCallbacks([this](KeyboardCatcher::Key key, KeyboardCatcher::Modifiers modifiers) { overlay.handleKeyPress(key, modifiers); },
        std::move(onText));
}

void OverlayView::fitWidth()
{
    setFixedWidth(qRound(overlay.panelWidth()));
}


void OverlayView::updateSearch()
{
    if (current.capsule)
        current.capsule->setQuery(overlay.search().query);
    if (!overlay.isSearching())
        return;
    // Same hits, as when only the selection moved: the tiles stay untouched. Right after a rebuild
    // there is no row yet, so even an empty result list goes on to make one.
    if (current.resultsRow && builtResults == overlay.searchResults()) {
        current.resultsRow->setSelectedIndex(overlay.searchSelectedIndex());
        return;
    }
    builtResults = overlay.searchResults();
    // The row keeps the tiles of hits that stay; only new content makes a new row.
    if (current.resultsRow) {
        current.resultsRow->setResults(builtResults, overlay.searchSelectedIndex());
        return;
    }
    current.resultsRow = new SearchResultsRow(builtResults, overlay.searchSelectedIndex(), overlay.sizeClass().tileScale, overlay.isFloating(),
        [this](const SearchResult& result) { overlay.launchSearchResult(result); }, overlay.sizeClass().chromeScale, inputs.isTranslucent,
        overlay.localization(), inputs.loaders);
}

void OverlayView::closeSymbolPicker()
{
    if (!picker)
        return;
    auto* closing = picker.data();
    // Cleared before the dismissal, so whatever that sets off finds no open picker.
    picker.clear();
    closing->dismiss();
}

void OverlayView::updateSymbolPicker()
{
    const auto tabID = overlay.symbolPickerTabID();
    if (!tabID) {
        closeSymbolPicker();
        return;
    }
    const auto& tabs = overlay.tabs();
    const auto tab = std::ranges::find_if(tabs, [&](const auto& each) { return each->id == *tabID; });
    // Only the header line has a dropdown; a top tab bar or a search leaves it null. The dismissal
    // waits for the event loop, after the change now being handled, and is dropped if the view
    // goes first.
    if (!current.dropdown || tab == tabs.end()) {
        closeSymbolPicker();
        // Nowhere to show it (a search took the header): a picker nobody sees must not keep the keyboard.
        QTimer::singleShot(0, this, [this] { overlay.dismissSymbolPicker(); });
        return;
    }
    // Repeated changes must not open a second popup over the first.
    if (picker)
        return;
    auto* popup = new SymbolPickerPopup(this, (*tab)->symbol.get(),
        [this](const std::optional<QString>& symbol) { overlay.applyPickedSymbol(symbol); }, overlay.localization());
    // A click elsewhere closed it.
    popup->onHidden = [this] { overlay.dismissSymbolPicker(); };
    picker = popup;
    popup->showBeside(*current.dropdown, Qt::BottomEdge);
}

void OverlayView::fitToScreen()
{
    fitWidth();
    // The rows' viewport height depends on `panelHeightLimit`, so the layout has to ask for it
    // again although the rows are the same.
    if (current.scroller)
        current.scroller->updateGeometry();
}

void OverlayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The native window exists only once shown, so it cannot be followed from the constructor. The
    // comparison below keeps repeated shows from connecting twice.
    QWindow* shown = window()->windowHandle();
    if (!shown || shown == followedWindow)
        return;
    followedWindow = shown;
    connect(shown, &QWindow::screenChanged, this, [this] { fitToScreen(); });
}

void OverlayView::paintEvent(QPaintEvent* event)
{
    if (overlay.isFloating())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A keystroke repaints the query and the hits, clear of the rounded edge and its hairline: there
    // the surface is its plain colour, and its outline need not be traced again.
    constexpr qreal edge = 2;
    // In a 400 by 300 view this is a 396 by 296 shape with radius 20, concentric with the outer
    // radius of 22.
    const QPolygon inside = GlassStyles::roundedShape(QRectF(rect()).adjusted(edge, edge, -edge, -edge), surfaceCornerRadius - edge)
                                .toFillPolygon()
                                .toPolygon();
    // Nothing left after the subtraction means the repaint lies wholly inside, so a plain fill of
    // its rectangle is enough.
    if ((event->region() - QRegion(inside)).isEmpty()) {
        GlassStyles::GlassSurface {0}.paintBehind(painter, event->rect(), palette(), inputs.isTranslucent);
        return;
    }
    const GlassStyles::GlassSurface surface {surfaceCornerRadius};
    surface.paintBehind(painter, rect(), palette(), inputs.isTranslucent);
    surface.paintOver(painter, rect());
}

void OverlayView::mousePressEvent(QMouseEvent* event)
{
    // A press that no control took lands on the background, which moves the panel.
    QWidget* panelWindow = window();
    if (event->button() == Qt::LeftButton && panelWindow->isWindow() && WindowDragBlocker::isMovableByBackground(panelWindow)
        && panelWindow->windowHandle()) {
        panelWindow->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void OverlayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The catcher is in no layout, so it is stretched over the view here, and kept lowest so the
    // content gets the clicks.
    catcher->setGeometry(rect());
    catcher->lower();
    // Masks are in window coordinates, and the view may not start at the window's origin.
    const QRect shown(mapTo(window(), QPoint()), size());
    QRegion shape;
    if (!inputs.isTranslucent && !overlay.isFloating()) {
        // Without a compositor the window's corners outside the rounded surface would show as squares.
        QPainterPath outline;
        outline.addRoundedRect(QRectF(shown), surfaceCornerRadius, surfaceCornerRadius);
        shape = QRegion(outline.toFillPolygon().toPolygon());
    } else if (!shown.contains(window()->rect())) {
        // A window that keeps its height through a search: what lies below the view neither shows
        // nor takes the pointer.
        shape = shown;
    }
    // A panel window may hold a shrinking shape back until the next frame; other windows get it at
    // once.
    if (auto* panelWindow = dynamic_cast<OverlayPanelWindow*>(window()))
        panelWindow->setShape(shape);
    else if (shape.isEmpty())
        window()->clearMask();
    else
        window()->setMask(shape);
}

} // namespace lumenfly
