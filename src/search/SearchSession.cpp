#include "search/SearchSession.h"

#include "runtime/TextRules.h"

#include <algorithm>

namespace lumenfly {

namespace {

bool isAllWhitespace(const QString& text)
{
    const auto characters = SearchText::characters(text);
    for (qsizetype index = 0; index < characters.count(); ++index)
        if (!SearchText::isWhitespace(characters.at(index)))
            return false;
    return true;
}

} // namespace

void SearchSession::append(const QString& text)
{
    if (query.isEmpty() && isAllWhitespace(text))
        return;
    query += text;
}

std::vector<SearchResult> SearchSession::results(const std::vector<IndexedApp>& apps) const
{
    if (trimmedBlanks(query).isEmpty())
        return {};
    const SearchMatcher::PreparedQuery prepared(query);
    struct Hit {
        std::size_t app;
        SearchMatch match;
    };
    std::vector<Hit> hits;
    hits.reserve(apps.size());
    for (std::size_t index = 0; index < apps.size(); ++index)
        if (auto match = prepared.match(apps[index].name))
            hits.push_back({index, std::move(*match)});

    const SearchText::LocalizedStandardOrder order;
    const auto isBefore = [&](const Hit& leftHit, const Hit& rightHit) {
        if (leftHit.match.score != rightHit.match.score)
            return leftHit.match.score > rightHit.match.score;
        const auto& left = apps[leftHit.app];
        const auto& right = apps[rightHit.app];
        if (left.isRunning != right.isRunning)
            return left.isRunning;
        if (const int byName = order.compare(left.name, right.name); byName != 0)
            return byName < 0;
        return left.url.path() < right.url.path();
    };
    const auto kept = std::min(hits.size(), resultLimit);
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(kept), hits.end(), isBefore);
    std::vector<SearchResult> results;
    results.reserve(kept);
    for (std::size_t index = 0; index < kept; ++index)
        results.push_back({apps[hits[index].app], std::move(hits[index].match)});
    return results;
}

} // namespace lumenfly
