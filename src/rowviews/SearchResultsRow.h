#pragma once

#include "rowviews/TileLoaders.h"
#include "runtime/Localization.h"
#include "search/SearchSession.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;

namespace lumenfly {

class TileStrip;
class TileView;

// The applications matching what the user types, shown in place of the panel's rows. The panel
// keeps the query, the selection and the keyboard; the row draws the hits, keeps the selected one
// in view and launches a clicked one.
class SearchResultsRow : public QWidget {
    Q_OBJECT

public:
    // `isTranslucent`: the window can show what lies behind it. The tiles draw from `loaders`' pictures
    // and read their icons through its theme icons, when given.
    SearchResultsRow(std::vector<SearchResult> results, int selectedIndex, qreal tileScale, bool isPanelFloating,
        std::function<void(const SearchResult&)> onLaunch, qreal chrome, bool isTranslucent,
        Localization localization = Localization(), TileLoaders loaders = {}, QWidget* parent = nullptr);
    ~SearchResultsRow() override;

    // Another list of hits: a hit whose application was shown before keeps its tile.
    void setResults(std::vector<SearchResult> results, int selectedIndex);
    // The panel moved its selection: the hit there comes to the middle, unless there is none.
    void setSelectedIndex(int index);
    int selectedIndex() const { return selected; }

    const std::vector<SearchResult>& results() const { return hits; }
    // Its tiles are made as they come into view: the strip holds null for the others.
    TileStrip* strip() const { return tileStrip; }
    // Every hit's tile, in order: those not in view yet are made for the asking.
    std::vector<TileView*> tiles() const;
    // The text of an empty result list; null when there are hits.
    QLabel* noResultsLabel() const { return noResults; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showSelection(int index, bool isSelected);
    TileView* makeTile(int index);
    // Its name and accessible text for the hit at `index`.
    void describe(TileView& tile, int index) const;

    std::vector<SearchResult> hits;
    int selected;
    qreal tileScale;
    bool isPanelFloating;
    std::function<void(const SearchResult&)> onLaunch;
    qreal chrome;
    bool isTranslucent;
    Localization localization;
    TileLoaders loaders;
    QString runningText;
    TileStrip* tileStrip = nullptr;
    QLabel* noResults = nullptr;
};

} // namespace lumenfly
