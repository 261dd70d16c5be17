#pragma once

#include "search/IndexedApp.h"
#include "search/SearchMatcher.h"

#include <QString>

#include <vector>

namespace lumenfly {

struct SearchResult {
    IndexedApp app;
    SearchMatch match;

    bool operator==(const SearchResult&) const = default;
};

// What the user has typed in the panel, and the applications it finds.
struct SearchSession {
    static constexpr std::size_t resultLimit = 30;

    QString query;

    // A search never starts with blank input; blanks after other text are kept.
    void append(const QString& text);
    // Best first, at most resultLimit.
    std::vector<SearchResult> results(const std::vector<IndexedApp>& apps) const;

    bool operator==(const SearchSession&) const = default;
};

} // namespace lumenfly
