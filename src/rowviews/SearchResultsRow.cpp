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
    std::function<void(const SearchResult&)> onLaunch, qreal chrome, bool isTranslucent, Localization localization, TilePictureCache* pictures,
    QWidget* parent)
    : QWidget(parent)
    , selected(selectedIndex)
    , tileScale(tileScale)
    , isPanelFloating(isPanelFloating)
    , onLaunch(std::move(onLaunch))
    , chrome(chrome)
    , isTranslucent(isTranslucent)
    , localization(std::move(localization))
    , pictures(pictures)
    , runningText(this->localization.localizedString(QStringLiteral("launcher.running")))
{
    setFocusPolicy(Qt::NoFocus);
    auto* column = new QVBoxLayout(this);
    const QMarginsF shadow = isPanelFloating ? GlassStyles::RowSurface::shadowMargins() : QMarginsF();
    column->setContentsMargins(shadow.toMargins());
    column->setSpacing(ViewMetrics::scaled(6, chrome));

    const int inset = ViewMetrics::scaled(12, chrome);
    QLabel* title = label(this->localization.localizedString(QStringLiteral("search.results")), ViewMetrics::scaled(11, chrome),
        QFont::DemiBold, ViewColors::secondary(palette()), this);
    title->setObjectName(QStringLiteral("search.results"));
    title->setContentsMargins(inset, ViewMetrics::scaled(6, chrome), inset, 0);
    column->addWidget(title);

    tileStrip = new TileStrip(this);
    tileStrip->setInsets(inset, ViewMetrics::scaled(6, chrome));
    column->addWidget(tileStrip);

    tileStrip->onClick = [this](int index) {
        if (index < 0 || std::size_t(index) >= hits.size() || !this->onLaunch)
            return;
        // From copies: launching usually ends the search, and this row with it.
        const SearchResult hit = hits[std::size_t(index)];
        const auto launch = this->onLaunch;
        launch(hit);
    };
    setResults(std::move(results), selectedIndex);
}

SearchResultsRow::~SearchResultsRow() = default;

void SearchResultsRow::setResults(std::vector<SearchResult> results, int selectedIndex)
{
    // A tile is kept by its application, so a hit that stays is neither laid out nor drawn again
    // unless what it shows changed.
    std::vector<TileView*> previous = tileStrip->tiles();
    std::vector<TileView*> tiles;
    tiles.reserve(results.size());
    for (std::size_t index = 0; index < results.size(); ++index) {
        const SearchResult& hit = results[index];
        const bool isSelected = int(index) == selectedIndex;
        TileView* tile = nullptr;
        for (std::size_t old = 0; old < previous.size() && old < hits.size(); ++old) {
            if (previous[old] && hits[old].app.url == hit.app.url) {
                tile = std::exchange(previous[old], nullptr);
                RowItemView view = tile->view();
                if (!(hits[old].app == hit.app))
                    view.item = SearchResultsModel::tileItem(hit.app);
                view.isSelected = isSelected;
                view.titleHighlights = hit.match.matchedIndices;
                // Another list is no move of the selection: the tile takes its look at once.
                tile->setView(std::move(view), false);
                break;
            }
        }
        if (!tile) {
            RowItemView view;
            view.item = SearchResultsModel::tileItem(hit.app);
            view.isSelected = isSelected;
            view.style = RowItemView::Style::icon;
            view.scale = tileScale;
            view.chrome = chrome;
            view.titleHighlights = hit.match.matchedIndices;
            TileLoaders loaders;
            loaders.pictures = pictures;
            tile = new TileView(std::move(view), std::move(loaders), localization, tileStrip->content());
        }
        tile->setObjectName(QStringLiteral("search.result.%1").arg(index));
        AccessibleValue::set(tile, hit.app.isRunning ? runningText : QString());
        tile->setAccessibleName(hit.app.name);
        // Later tiles lie over earlier ones, as in a row made afresh.
        tile->raise();
        tiles.push_back(tile);
    }
    for (TileView* gone : previous)
        delete gone;
    hits = std::move(results);
    selected = selectedIndex;

    if (hits.empty() && !noResults) {
        const int inset = ViewMetrics::scaled(12, chrome);
        noResults = label(localization.localizedString(QStringLiteral("search.noResults")), ViewMetrics::scaled(11, chrome),
            QFont::Normal, ViewColors::tertiary(palette()), tileStrip->content());
        noResults->setContentsMargins(inset, 0, inset, 0);
        noResults->setAlignment(Qt::AlignCenter);
        noResults->setFixedHeight(int(std::lround(44 * tileScale)) + 24);
    } else if (!hits.empty() && noResults) {
        delete std::exchange(noResults, nullptr);
    }
    tileStrip->setTiles(std::move(tiles), noResults);
    // A new list starts from its best hit, as the first one did.
    tileStrip->scrollAnimation()->stop();
    tileStrip->horizontalScrollBar()->setValue(0);
}

std::vector<TileView*> SearchResultsRow::tiles() const
{
    return tileStrip->tiles();
}

void SearchResultsRow::setSelectedIndex(int index)
{
    if (index == selected)
        return;
    showSelection(selected, false);
    selected = index;
    showSelection(selected, true);
    if (SearchResultsModel::scrollTarget(hits, index))
        tileStrip->scrollToCentre(index, true);
}

void SearchResultsRow::showSelection(int index, bool isSelected)
{
    const auto& shown = tileStrip->tiles();
    if (index < 0 || std::size_t(index) >= shown.size())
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
    background.paintOver(painter, surface, palette());
}

} // namespace lumenfly
