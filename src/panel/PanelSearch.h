#pragma once

#include "panel/PanelChange.h"
#include "search/SearchSession.h"

#include <functional>
#include <optional>
#include <vector>

namespace lumenfly {

class PanelSelection;
class QuickLookController;

// Type-to-search: the query, its hits among the installed applications and the selected hit. The
// rows keep their own selection meanwhile.
class PanelSearch {
public:
    PanelSearch(PanelSelection& selection, QuickLookController& quickLook, std::function<const std::vector<IndexedApp>&()> apps, PanelChanged changed);

    const SearchSession& session() const { return searchSession; }
    const std::vector<SearchResult>& results() const { return hits; }
    int selectedIndex() const { return index; }
    std::optional<SearchResult> selectedResult() const;
    bool isSearching() const;

    void type(const QString& text);
    void clear();
    // One character as the user sees it.
    void deleteBackward();
    void appendBlank();
    void moveSelection(int delta, bool wrap);
    // The installed applications changed: the hits again, on the same application where it is still one.
    void indexChanged();

private:
    void recomputeResults();

    PanelSelection& selection;
    QuickLookController& quickLook;
    std::function<const std::vector<IndexedApp>&()> apps;
    PanelChanged changed;
    SearchSession searchSession;
    // What the query found, for the letter typed next.
    SearchCandidates candidates;
    std::vector<SearchResult> hits;
    int index = 0;
};

} // namespace lumenfly
