/*
 * Shows search hits as a strip of tiles under a title, or a label when there are none. `hits` and
 * the strip's tile list run in parallel by index, with null for a tile not made yet; the strip
 * asks `makeTile` for those. `setResults` carries existing tiles over to a new list, while
 * `setSelectedIndex` alters only the two tiles the selection touches. Both rely on `makeTile`
 * reading the current `hits` and `selected`, so a tile made late still gets the right content.
 */
#include "rowviews/SearchResultsRow.h"

#include "rowviews/AccessibleValue.h"
#include "rowviews/GlassStyles.h"
#include "rowviews/SearchResultsModel.h"
#include "rowviews/TileStrip.h"
#include "rowviews/TileView.h"
#include "rowviews/ViewColors.h"
#include "rowviews/ViewMetrics.h"

#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace lumenfly {

namespace {

// The colour goes into the label's own palette as its text role, so it is fixed when the label is
// made.
QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* shown = new QLabel(text, parent);
    QFont font = shown->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    shown->setFont(font);
    QPalette colors = shown->palette();
    colors.setColor(QPalette::WindowText, color);
    shown->setPalette(colors);
    return shown;
}

} // namespace

SearchResultsRow::SearchResultsRow(std::vector<SearchResult> results, int selectedIndex, qreal tileScale, bool isPanelFloating,
    std::function<void(const SearchResult&)> onLaunch, qreal chrome, bool isTranslucent, Localization localization, TileLoaders loaders,
    QWidget* parent)
    : QWidget(parent)
    , selected(selectedIndex)
    , tileScale(tileScale)
    , isPanelFloating(isPanelFloating)
    , onLaunch(std::move(onLaunch))
    , chrome(chrome)
    , isTranslucent(isTranslucent)
    , localization(std::move(localization))
    , loaders(std::move(loaders))
    , runningText(this->localization.localizedString(QStringLiteral("launcher.running")))
{
    // Keeps a click on the row from taking the keyboard focus away from whoever holds it.
    setFocusPolicy(Qt::NoFocus);
    auto* column = new QVBoxLayout(this);
    // A floating panel's row reserves room for its shadow inside its own rectangle. `paintEvent`
    // removes the same margins, so the two must agree or the contents shift against the surface.
    const QMarginsF shadow = isPanelFloating ? GlassStyles::RowSurface::shadowMargins() : QMarginsF();
    column->setContentsMargins(shadow.toMargins());
    column->setSpacing(ViewMetrics::scaled(6, chrome));

    const int inset = ViewMetrics::scaled(12, chrome);
    // Goes through `this` because the plain name is the constructor's parameter, which was moved
    // from in the initialiser list.
    QLabel* title = label(this->localization.localizedString(QStringLiteral("search.results")), ViewMetrics::scaled(11, chrome),
        QFont::DemiBold, ViewColors::secondary(palette()), this);
    title->setObjectName(QStringLiteral("search.results"));
    title->setContentsMargins(inset, ViewMetrics::scaled(6, chrome), inset, 0);
    column->addWidget(title);

    tileStrip = new TileStrip(this);
    tileStrip->setInsets(inset, ViewMetrics::scaled(6, chrome));
    column->addWidget(tileStrip);
    // Every hit's tile is as large as any other: the strip lays out those not made yet alike.
    RowItemView anyHit;
    anyHit.style = RowItemView::Style::icon;
    anyHit.scale = tileScale;
    anyHit.chrome = chrome;
    // The size is measured from a view without an item, so it depends on style, scale and chrome
    // alone.
    tileStrip->setTileMaker(TileView::widgetSize(anyHit), [this](int index) { return makeTile(index); });

    tileStrip->onClick = [this](int index) {
        if (index < 0 || std::size_t(index) >= hits.size() || !this->onLaunch)
            return;
        // From copies: launching usually ends the search, and this row with it.
        const SearchResult hit = hits[std::size_t(index)];
        // The member is copied too: if the row is destroyed during the call, the function being
        // run must not be destroyed with it.
        const auto launch = this->onLaunch;
        launch(hit);
    };
    // Comes last because it needs the strip with its tile maker in place.
    setResults(std::move(results), selectedIndex);
}

SearchResultsRow::~SearchResultsRow() = default;

void SearchResultsRow::setResults(std::vector<SearchResult> results, int selectedIndex)
{
    // A tile is kept by its application, so a hit that stays is neither laid out nor drawn again
    // unless what it shows changed. A hit out of view gets its tile when it comes into view.
    std::vector<TileView*> previous = tileStrip->tiles();
    // The old hits are kept because `previous` is indexed like them; they tell which application
    // each old tile stands for.
    const std::vector<SearchResult> previousHits = std::exchange(hits, std::move(results));
    // Stored before the strip receives the new list, since any tile it then asks for is built from
    // `hits` and `selected`.
    selected = selectedIndex;
    std::vector<TileView*> tiles(hits.size(), nullptr);
    for (std::size_t index = 0; index < hits.size(); ++index) {
        const SearchResult& hit = hits[index];
        // With old hits A, B, C and tiles a, b, null, the new list B, D, A gives b, null, a. D
        // gets its tile on demand, and C had none to delete.
        for (std::size_t old = 0; old < previous.size() && old < previousHits.size(); ++old) {
            if (previous[old] && previousHits[old].app.url == hit.app.url) {
                // Taking the tile leaves null behind, so a second hit with the same URL cannot
                // claim it too, and whatever is still in `previous` at the end belongs to no hit.
                TileView* tile = std::exchange(previous[old], nullptr);
                RowItemView view = tile->view();
                if (!(previousHits[old].app == hit.app))
                    view.item = SearchResultsModel::tileItem(hit.app);
                view.isSelected = int(index) == selectedIndex;
                view.titleHighlights = hit.match.matchedIndices;
                // Another list is no move of the selection: the tile takes its look at once.
                tile->setView(std::move(view), false);
                // Needed even for an unchanged application, because the object name contains the
                // index.
                describe(*tile, int(index));
                tiles[index] = tile;
                break;
            }
        }
    }
    // Later tiles lie over earlier ones, as in a row made afresh. Raising a tile draws it again, so
    // only an order that changed is raised anew.
    const QObjectList& stacked = tileStrip->content()->children();
    // Qt keeps child widgets in stacking order, the topmost last, so the kept tiles are in order
    // when their positions only rise. If a lies at 0 and b at 1, the new order b, a reads 1 then
    // 0, and both are raised in turn.
    qsizetype below = -1;
    bool isStackedInOrder = true;
    for (TileView* tile : tiles) {
        if (!tile)
            continue;
        const qsizetype at = stacked.indexOf(tile);
        isStackedInOrder = isStackedInOrder && at > below;
        below = at;
    }
    if (!isStackedInOrder) {
        for (TileView* tile : tiles)
            if (tile)
                tile->raise();
    }

    if (hits.empty() && !noResults) {
        const int inset = ViewMetrics::scaled(12, chrome);
        noResults = label(localization.localizedString(QStringLiteral("search.noResults")), ViewMetrics::scaled(11, chrome),
            QFont::Normal, ViewColors::tertiary(palette()), tileStrip->content());
        noResults->setContentsMargins(inset, 0, inset, 0);
        noResults->setAlignment(Qt::AlignCenter);
        // The height follows the tile scale with a fixed addition: 68 at scale 1, 90 at scale 1.5.
        noResults->setFixedHeight(int(std::lround(44 * tileScale)) + 24);
    } else if (!hits.empty() && noResults) {
        // Clears the member as well, so the strip is handed null and the next empty list makes a
        // new label.
        delete std::exchange(noResults, nullptr);
    }
    // A new list starts from its best hit, as the first one did.
    tileStrip->setTiles(std::move(tiles), noResults, true);
    // Runs after the strip has taken its new list, so the old list is replaced before its tiles
    // go. Deleting the null entries does nothing.
    for (TileView* gone : previous)
        delete gone;
}

TileView* SearchResultsRow::makeTile(int index)
{
    // An index without a hit gives null rather than a tile, so the strip's maker must allow for
    // that.
    if (index < 0 || std::size_t(index) >= hits.size())
        return nullptr;
    const SearchResult& hit = hits[std::size_t(index)];
    RowItemView view;
    view.item = SearchResultsModel::tileItem(hit.app);
    view.isSelected = index == selected;
    view.style = RowItemView::Style::icon;
    view.scale = tileScale;
    view.chrome = chrome;
    view.titleHighlights = hit.match.matchedIndices;
    // Hits draw no thumbnail: only the pictures and the icons.
    TileLoaders tileLoaders;
    // The other loaders stay at their defaults.
    tileLoaders.pictures = loaders.pictures;
    tileLoaders.themeIcons = loaders.themeIcons;
    auto* tile = new TileView(std::move(view), std::move(tileLoaders), localization, tileStrip->content());
    describe(*tile, index);
    return tile;
}

// `index` must name a hit; it is not checked here, and both callers have done so.
void SearchResultsRow::describe(TileView& tile, int index) const
{
    const SearchResult& hit = hits[std::size_t(index)];
    tile.setObjectName(QStringLiteral("search.result.%1").arg(index));
    AccessibleValue::set(&tile, hit.app.isRunning ? runningText : QString());
    tile.setAccessibleName(hit.app.name);
}

std::vector<TileView*> SearchResultsRow::tiles() const
{
    // Makes tiles although the method is const: the strip is reached through a pointer, and only
    // its state changes.
    tileStrip->makeAllTiles();
    return tileStrip->tiles();
}

void SearchResultsRow::setSelectedIndex(int index)
{
    if (index == selected)
        return;
    // The old tile is cleared before `selected` changes. Moving from 0 to -1 clears tile 0, stores
    // -1, marks nothing and does not scroll.
    showSelection(selected, false);
    selected = index;
    showSelection(selected, true);
    // The target's ID is not used; the call only tells whether the index names a hit.
    if (SearchResultsModel::scrollTarget(hits, index))
        tileStrip->scrollToCentre(index, true);
}

void SearchResultsRow::showSelection(int index, bool isSelected)
{
    const auto& shown = tileStrip->tiles();
    // A tile not made yet is made with the selection as it is then.
    if (index < 0 || std::size_t(index) >= shown.size() || !shown[std::size_t(index)])
        return;
    TileView* tile = shown[std::size_t(index)];
    RowItemView view = tile->view();
    view.isSelected = isSelected;
    tile->setView(std::move(view));
}

void SearchResultsRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QMarginsF shadow = isPanelFloating ? GlassStyles::RowSurface::shadowMargins() : QMarginsF();
    const QRectF surface = QRectF(rect()).marginsRemoved(shadow);
    const GlassStyles::RowSurface background {RowTint::none, isPanelFloating};
    background.paintBehind(painter, surface, palette(), isTranslucent);
    // This second pass still lies beneath the title and the tiles, since Qt paints child widgets
    // after their parent.
    background.paintOver(painter, surface, palette());
}

} // namespace lumenfly
