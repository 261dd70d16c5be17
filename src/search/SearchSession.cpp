#include "search/SearchSession.h"

#include "runtime/TextRules.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <optional>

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
    SearchCandidates unused;
    return results(apps, unused);
}

std::vector<SearchResult> SearchSession::results(const std::vector<IndexedApp>& apps, SearchCandidates& candidates) const
{
    if (trimmedBlanks(query).isEmpty()) {
        candidates.query.reset();
        return {};
    }
    const SearchMatcher::PreparedQuery prepared(query);
    const bool isNarrowing = candidates.query && candidates.list == apps.data() && candidates.listSize == apps.size()
        && prepared.narrows(*candidates.query);
    if (!isNarrowing) {
        candidates.positions.resize(apps.size());
        for (std::size_t index = 0; index < apps.size(); ++index)
            candidates.positions[index] = static_cast<std::uint32_t>(index);
    }
    candidates.list = apps.data();
    candidates.listSize = apps.size();
    candidates.query = prepared;
    struct Hit {
        double score;
        bool isRunning;
        std::size_t app;
    };
    std::vector<Hit> hits;
    // A name without its key is prepared for the moment it is read.
    std::optional<SearchMatcher::PreparedName> unprepared;
    const auto preparedName = [&](const IndexedApp& app) -> const SearchMatcher::PreparedName& {
        if (const auto* name = app.searchKey.preparedFor(app.name))
            return *name;
        return unprepared.emplace(app.name);
    };
    // The best scores so far, the lowest on top once there are as many as are kept: a name
    // scoring below it can be neither kept nor tied with the last one kept.
    std::array<double, resultLimit> best;
    std::size_t bestCount = 0;
    double floor = -std::numeric_limits<double>::infinity();
    // The candidates that may hold this query move to the front, in order, and are kept.
    std::size_t kept = 0;
    for (const std::uint32_t index : candidates.positions) {
        bool cannotHold = false;
        const auto score = prepared.score(preparedName(apps[index]), floor, cannotHold);
        if (!cannotHold)
            candidates.positions[kept++] = index;
        if (!score)
            continue;
        hits.push_back({*score, apps[index].isRunning, index});
        if (bestCount < best.size()) {
            best[bestCount++] = *score;
            std::push_heap(best.begin(), best.begin() + static_cast<std::ptrdiff_t>(bestCount), std::greater<>());
        } else if (*score > best.front()) {
            std::pop_heap(best.begin(), best.end(), std::greater<>());
            best.back() = *score;
            std::push_heap(best.begin(), best.end(), std::greater<>());
        }
        if (bestCount == best.size())
            floor = best.front();
    }
    candidates.positions.resize(kept);

    const auto isRankedBefore = [](const Hit& left, const Hit& right) {
        if (left.score != right.score)
            return left.score > right.score;
        return left.isRunning && !right.isRunning;
    };
    // Names are compared only to break ties, and the collator is made only then.
    std::optional<SearchText::LocalizedStandardOrder> order;
    const auto isBefore = [&](const Hit& leftHit, const Hit& rightHit) {
        if (leftHit.score != rightHit.score)
            return leftHit.score > rightHit.score;
        if (leftHit.isRunning != rightHit.isRunning)
            return leftHit.isRunning;
        const auto& left = apps[leftHit.app];
        const auto& right = apps[rightHit.app];
        // Copies of one application often share their name, which equals itself in any order.
        if (left.name == right.name)
            return left.url.path() < right.url.path();
        if (!order)
            order.emplace();
        if (const int byName = order->compare(left.name, right.name); byName != 0)
            return byName < 0;
        return left.url.path() < right.url.path();
    };
    if (hits.size() > resultLimit) {
        // Only the hits ranked like the last one kept need their names compared.
        const auto last = hits.begin() + static_cast<std::ptrdiff_t>(resultLimit - 1);
        std::nth_element(hits.begin(), last, hits.end(), isRankedBefore);
        const Hit cut = *last;
        hits.erase(std::partition(last + 1, hits.end(), [&](const Hit& hit) { return !isRankedBefore(cut, hit); }), hits.end());
    }
    const auto shown = std::min(hits.size(), resultLimit);
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(shown), hits.end(), isBefore);
    std::vector<SearchResult> results;
    results.reserve(shown);
    for (std::size_t index = 0; index < shown; ++index) {
        const auto& app = apps[hits[index].app];
        auto match = prepared.match(preparedName(app));
        results.push_back({app, std::move(match).value_or(SearchMatch {})});
    }
    return results;
}

} // namespace lumenfly
