#pragma once

#include "search/IndexedApp.h"
#include "search/SearchMatcher.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace lumenfly {

struct SearchResult {
    IndexedApp app;
    SearchMatch match;

    bool operator==(const SearchResult&) const = default;
};

// The applications one query may have matched in one list, so that the next letter looks among
// them only; a list made anew is searched whole.
struct SearchCandidates {
    const IndexedApp* list = nullptr;
    std::size_t listSize = 0;
    std::optional<SearchMatcher::PreparedQuery> query;
    // Positions in the list, ascending: the matches, and the names left before they were known.
    std::vector<std::uint32_t> positions;
};

// What the user has typed in the panel, and the applications it finds.
struct SearchSession {
    static constexpr std::size_t resultLimit = 30;

    QString query;

    // A search never starts with blank input; blanks after other text are kept.
    void append(const QString& text);
    // Best first, at most resultLimit.
    std::vector<SearchResult> results(const std::vector<IndexedApp>& apps) const;
    // The same, looking only among `candidates` when they were found in `apps` for a query this
    // one goes on from; they are left holding this query's.
    std::vector<SearchResult> results(const std::vector<IndexedApp>& apps, SearchCandidates& candidates) const;

    bool operator==(const SearchSession&) const = default;
};

} // namespace lumenfly
