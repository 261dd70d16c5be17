/*
 * Turns typed text into hits over the list the apps callback supplies, and keeps an index into
 * them. Edits go to searchSession, recomputeResults() refills hits, index returns to 0, and
 * changed tells the panel what is different. Crossing between searching and not searching adds
 * PanelChange::structure, because hits and rows take each other's place. isSearching() decides
 * that, so it is read before the query is touched.
 */
#include "panel/PanelSearch.h"

#include "panel/PanelSelection.h"
#include "runtime/TextRules.h"
#include "services/QuickLookController.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace lumenfly {

PanelSearch::PanelSearch(PanelSelection& selection, QuickLookController& quickLook, std::function<const std::vector<IndexedApp>&()> apps, PanelChanged changed)
    : selection(selection), quickLook(quickLook), apps(std::move(apps)), changed(std::move(changed))
{
}

std::optional<SearchResult> PanelSearch::selectedResult() const
{
    if (index >= 0 && index < static_cast<int>(hits.size()))
        return hits[index];
    return std::nullopt;
}

bool PanelSearch::isSearching() const
{
    return !trimmedBlanks(searchSession.query).isEmpty();
}

void PanelSearch::type(const QString& text)
{
    const bool wasSearching = isSearching();
    searchSession.append(text);
    // Text that leaves the query blank starts no search and reports nothing.
    if (!isSearching())
        return;
    // Quick Look closes as a search begins, with the first text that isn't blank; later letters
    // leave it alone.
    if (!wasSearching && quickLook.isVisible())
        quickLook.close();
    recomputeResults();
    index = 0;
    changed(bits(PanelChange::search) | (wasSearching ? 0u : bits(PanelChange::structure)));
}

void PanelSearch::recomputeResults()
{
    static const std::vector<IndexedApp> none;
    hits = searchSession.results(apps ? apps() : none, candidates);
}

void PanelSearch::clear()
{
    const bool wasSearching = isSearching();
    searchSession.query.clear();
    hits.clear();
    index = 0;
    changed(bits(PanelChange::search) | (wasSearching ? PanelChange::structure | PanelChange::revealSelection : 0u));
}

void PanelSearch::deleteBackward()
{
    const bool wasSearching = isSearching();
    if (!searchSession.query.isEmpty()) {
        // An emoji or a letter with its accent goes whole.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, searchSession.query);
        graphemes.toEnd();
        searchSession.query.truncate(graphemes.toPreviousBoundary());
    }
    recomputeResults();
    index = 0;
    // The rows come back in place of the hits.
    changed(bits(PanelChange::search) | (wasSearching && !isSearching() ? PanelChange::structure | PanelChange::revealSelection : 0u));
}

void PanelSearch::appendBlank()
{
    // Blanks never change the hits.
    searchSession.append(QStringLiteral(" "));
    changed(bits(PanelChange::search));
}

void PanelSearch::moveSelection(int delta, bool wrap)
{
    selection.storeMouseAnchor();
    const int count = static_cast<int>(hits.size());
    if (count == 0)
        return;
    const int target = index + delta;
    // C++ keeps the sign in a remainder, hence the second step: from 0 by -1 among 5 hits, -1 % 5
    // is -1, plus 5 is 4. Without wrap the same move stays at 0.
    index = wrap ? ((target % count) + count) % count : std::clamp(target, 0, count - 1);
    changed(bits(PanelChange::search));
}

void PanelSearch::indexChanged()
{
    if (!isSearching())
        return;
    std::optional<QUrl> remembered;
    // The URL is copied out before recomputeResults() replaces hits. If no new hit has it, the
    // first one is selected.
    if (const auto hit = selectedResult())
        remembered = hit->app.url;
    recomputeResults();
    index = 0;
    if (remembered) {
        const auto found = std::ranges::find_if(hits, [&](const SearchResult& hit) { return hit.app.url == *remembered; });
        if (found != hits.end())
            index = static_cast<int>(found - hits.begin());
    }
    changed(bits(PanelChange::search));
}

} // namespace lumenfly
