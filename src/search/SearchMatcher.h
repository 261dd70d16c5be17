#pragma once

#include "search/SearchText.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <memory_resource>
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

// A name split, folded and classified once, so that every keystroke only aligns the query.
class PreparedName {
public:
    // Many names prepared from one resource keep what a search reads of them side by side.
    explicit PreparedName(const QString& name, std::pmr::memory_resource* resource = std::pmr::get_default_resource());
    PreparedName(PreparedName&&) noexcept;
    PreparedName& operator=(PreparedName&&) noexcept;
    ~PreparedName();

    const QString& name() const { return source; }

private:
    friend class PreparedQuery;
    struct Texts;

    QString source;
    // A bit for each character among the units; a query needing another bit cannot match.
    std::uint64_t characterBits = 0;
    // The bits of characters that start a word, and of the one that starts the first.
    std::uint64_t wordStartBits = 0;
    std::uint64_t firstWordBits = 0;
    qsizetype characterCount = 0;
    // Per unit (a folded character): a number for the character, its word-start bonus, whether
    // it separates words.
    std::pmr::vector<std::uint32_t> units;
    // Only for a name whose units are not its raw characters one for one, or that has
    // characters of several UTF-16 units.
    std::unique_ptr<const Texts> texts;
};

// The query folded once, for matching every name of one search.
class PreparedQuery {
public:
    explicit PreparedQuery(const QString& query);
    std::optional<SearchMatch> match(const QString& candidate) const;
    std::optional<SearchMatch> match(const PreparedName& name) const;
    // What match() would score, without the matched characters.
    std::optional<double> score(const PreparedName& name) const;
    // The same score when it is at least `floor`; nothing otherwise, found without aligning the
    // query when the name cannot reach `floor` at all.
    std::optional<double> score(const PreparedName& name, double floor) const;
    // As score(name, floor); `cannotHold` tells, when there is no score, whether the name lacks the
    // query altogether rather than scoring below `floor` or being left before it was known.
    std::optional<double> score(const PreparedName& name, double floor, bool& cannotHold) const;
    // Whether every name holding this query holds `shorter` too: its characters start this one's.
    bool narrows(const PreparedQuery& shorter) const;

private:
    std::optional<double> score(const PreparedName& name, double floor, std::vector<int>* aligned, bool* cannotHold = nullptr) const;

    SearchText::Characters characters;
    std::vector<std::uint32_t> codes;
    std::uint64_t characterBits = 0;
};

} // namespace SearchMatcher
} // namespace lumenfly
