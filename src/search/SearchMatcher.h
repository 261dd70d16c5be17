#pragma once

#include "search/SearchText.h"

#include <QString>

#include <optional>
#include <vector>

namespace lumenfly {

struct SearchMatch {
    double score = 0;
    // Characters of the raw name the query was aligned with, ascending.
    std::vector<int> matchedIndices;

    bool operator==(const SearchMatch&) const = default;
};

// Scores one application name against a typed query: higher is better, nothing when the name
// does not match at all.
namespace SearchMatcher {

std::optional<SearchMatch> match(const QString& query, const QString& candidate);

// The query folded once, for matching every name of one search.
class PreparedQuery {
public:
    explicit PreparedQuery(const QString& query);
    std::optional<SearchMatch> match(const QString& candidate) const;

private:
    SearchText::Characters characters;
    // The query's characters when each is one ASCII unit; only such a query can match an
    // ASCII name, which is then compared without being copied.
    std::optional<QByteArray> asciiCharacters;
};

} // namespace SearchMatcher
} // namespace lumenfly
