#include "search/SearchMatcher.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace lumenfly::SearchMatcher {

namespace {

using SearchText::Characters;

// Far below any score, yet safe to subtract from.
constexpr int unreachable = std::numeric_limits<int>::min() / 4;
constexpr int firstWordBonus = 40;
constexpr int boundaryBonus = 20;

struct Unit {
    QStringView character;
    int bonus = 0;
    bool isSeparator = false;
    int index = 0;
};

QString withoutWhitespace(const QString& query)
{
    const auto split = SearchText::characters(query);
    QString kept;
    kept.reserve(query.size());
    for (qsizetype index = 0; index < split.count(); ++index)
        if (!SearchText::isWhitespace(split.at(index)))
            kept += split.at(index);
    return kept;
}

// Lowercase ASCII, one unit each, for units that point into no folded copy of a name.
const std::array<QChar, 128> lowercaseASCII = [] {
    std::array<QChar, 128> table {};
    for (char16_t unit = 0; unit < 128; ++unit)
        table[unit] = QChar(unit).toLower();
    return table;
}();

bool isSameCharacter(QStringView left, QStringView right)
{
    if (left.size() != right.size())
        return false;
    return left.size() == 1 ? left[0] == right[0] : left == right;
}

// Whether the name, unfolded, may hold an ASCII query in order. Any other unit stands for at
// most one ASCII character once folded (a decomposed letter's base), so counting it as a match
// never rejects a name that matches; an ASCII name gets the exact answer.
bool mayHoldInOrder(QStringView name, const QByteArray& asciiQuery)
{
    qsizetype next = 0;
    for (qsizetype index = 0; index < name.size() && next < asciiQuery.size(); ++index) {
        const char16_t unit = name[index].unicode();
        if (unit >= 0x80 || lowercaseASCII[unit] == QLatin1Char(asciiQuery[next]))
            ++next;
    }
    return next == asciiQuery.size();
}

bool isSubsequence(const Characters& name, const Characters& query)
{
    qsizetype next = 0;
    for (qsizetype index = 0; index < name.count() && next < query.count(); ++index)
        if (isSameCharacter(name.at(index), query.at(next)))
            ++next;
    return next == query.count();
}

// Word starts score: the name's first word character, one after a separator, a lowercase to
// uppercase hump, a letter-digit boundary.
void classifyNext(Unit& unit, SearchText::CharacterClass current, SearchText::CharacterClass& previous, bool& hasSeenWord)
{
    if (!current.isWordCharacter())
        unit.isSeparator = true;
    else if (!hasSeenWord)
        unit.bonus = firstWordBonus;
    else if (!previous.isWordCharacter() || (previous.isLowercase && current.isUppercase) || previous.isNumber != current.isNumber)
        unit.bonus = boundaryBonus;
    hasSeenWord = hasSeenWord || current.isWordCharacter();
    previous = current;
}

void classify(const Characters& raw, std::vector<Unit>& classes)
{
    classes.assign(raw.count(), Unit {});
    bool hasSeenWord = false;
    SearchText::CharacterClass previous;
    for (qsizetype index = 0; index < raw.count(); ++index) {
        classes[index].index = static_cast<int>(index);
        classifyNext(classes[index], SearchText::classOf(raw.at(index)), previous, hasSeenWord);
    }
}

// Most names are ASCII: one pass over their units, classes from a table.
void makeASCIIUnits(const QString& name, std::vector<Unit>& units)
{
    static const auto asciiClasses = [] {
        std::array<SearchText::CharacterClass, 128> table {};
        for (char16_t unit = 0; unit < 128; ++unit)
            table[unit] = SearchText::classOf(QStringView(&unit, 1));
        return table;
    }();
    units.assign(name.size(), Unit {});
    bool hasSeenWord = false;
    SearchText::CharacterClass previous;
    for (qsizetype index = 0; index < name.size(); ++index) {
        const char16_t unit = name[index].unicode();
        units[index].character = QStringView(&lowercaseASCII[unit], 1);
        units[index].index = static_cast<int>(index);
        classifyNext(units[index], asciiClasses[unit], previous, hasSeenWord);
    }
}

void makeUnits(const Characters& raw, const Characters& folded, std::vector<Characters>& pieces, std::vector<Unit>& units)
{
    classify(raw, units);
    if (folded.count() == raw.count()) {
        for (qsizetype index = 0; index < folded.count(); ++index)
            units[index].character = folded.at(index);
        return;
    }
    const auto classes = std::exchange(units, {});
    pieces.reserve(raw.count());
    for (qsizetype index = 0; index < raw.count(); ++index) {
        const auto& piece = pieces.emplace_back(SearchText::characters(SearchText::fold(raw.at(index))));
        for (qsizetype part = 0; part < piece.count(); ++part) {
            Unit unit = classes[index];
            unit.character = piece.at(part);
            if (part > 0)
                unit.bonus = 0;
            units.push_back(unit);
        }
    }
}

// The score, and in `aligned` the unit of each query character. A gap costs a point per skipped
// unit, at most 9; an adjacent match earns at least 10 more.
std::optional<int> align(const Characters& query, const std::vector<Unit>& units, std::vector<int>& aligned)
{
    const auto m = static_cast<std::size_t>(query.count());
    const auto n = units.size();
    if (n < m)
        return std::nullopt;
    // One block for both tables, kept between calls only to spare the allocation.
    thread_local std::vector<int> tables;
    tables.assign(2 * m * n, unreachable);
    const auto scores = tables.begin();
    const auto predecessors = tables.begin() + static_cast<std::ptrdiff_t>(m * n);
    const auto cell = [n](std::size_t row, std::size_t column) { return static_cast<std::ptrdiff_t>(row * n + column); };

    for (std::size_t j = 0; j < n; ++j)
        if (isSameCharacter(units[j].character, query.at(0)))
            scores[cell(0, j)] = units[j].bonus + 10;

    for (std::size_t i = 1; i < m; ++i) {
        const auto character = query.at(static_cast<qsizetype>(i));
        int best = unreachable;
        int decayed = unreachable;
        int bestAt = -1;
        int decayedAt = -1;
        for (std::size_t j = i; j < n; ++j) {
            if (j >= 2) {
                if (decayedAt >= 0)
                    --decayed;
                const auto h = j - 2;
                const int value = scores[cell(i - 1, h)];
                if (value != unreachable) {
                    if (value - 1 > decayed) {
                        decayed = value - 1;
                        decayedAt = static_cast<int>(h);
                    }
                    if (value > best) {
                        best = value;
                        bestAt = static_cast<int>(h);
                    }
                }
            }
            if (!isSameCharacter(units[j].character, character))
                continue;
            int score = unreachable;
            int predecessor = -1;
            const int diagonal = scores[cell(i - 1, j - 1)];
            if (diagonal != unreachable) {
                score = diagonal + std::max(units[j].bonus, 10) + 10;
                predecessor = static_cast<int>(j - 1);
            }
            if (bestAt >= 0) {
                const int gap = std::max(best - 9, decayed) + 10 + units[j].bonus;
                if (gap > score) {
                    score = gap;
                    predecessor = best - 9 > decayed ? bestAt : decayedAt;
                }
            }
            scores[cell(i, j)] = score;
            predecessors[cell(i, j)] = predecessor;
        }
    }

    int end = -1;
    for (std::size_t j = 0; j < n; ++j) {
        const int score = scores[cell(m - 1, j)];
        if (score != unreachable && (end < 0 || score > scores[cell(m - 1, end)]))
            end = static_cast<int>(j);
    }
    if (end < 0)
        return std::nullopt;
    aligned.assign(m, end);
    for (std::size_t i = m - 1; i >= 1; --i)
        aligned[i - 1] = predecessors[cell(i, aligned[i])];
    return scores[cell(m - 1, end)];
}

// 2: the query spells the whole name but for separators; 1: it spells its start; 0: neither.
int prefixKind(const Characters& query, const std::vector<Unit>& units)
{
    std::size_t unit = 0;
    for (qsizetype next = 0; next < query.count(); ++next) {
        const auto character = query.at(next);
        while (unit < units.size() && !isSameCharacter(units[unit].character, character) && units[unit].isSeparator)
            ++unit;
        if (unit == units.size() || !isSameCharacter(units[unit].character, character))
            return 0;
        ++unit;
    }
    const bool hasMore = std::any_of(units.begin() + static_cast<std::ptrdiff_t>(unit), units.end(),
        [](const Unit& rest) { return !rest.isSeparator; });
    return hasMore ? 1 : 2;
}

} // namespace

PreparedQuery::PreparedQuery(const QString& query)
    : characters(SearchText::characters(SearchText::fold(withoutWhitespace(query))))
{
    if (characters.bounds.empty() && SearchText::isAscii(characters.text))
        asciiCharacters = characters.text.toLatin1();
}

std::optional<SearchMatch> PreparedQuery::match(const QString& candidate) const
{
    const auto m = characters.count();
    if (m == 0)
        return std::nullopt;
    if (asciiCharacters && !mayHoldInOrder(candidate, *asciiCharacters))
        return std::nullopt;
    const bool isASCIIName = SearchText::isAscii(candidate) && !candidate.contains(u'\r');
    if (isASCIIName && !asciiCharacters)
        return std::nullopt;
    // The units point into these; the units' storage is kept between calls only to spare the
    // allocation.
    Characters folded;
    std::vector<Characters> pieces;
    thread_local std::vector<Unit> units;
    const auto raw = isASCIIName ? Characters {candidate, {}} : SearchText::characters(candidate);
    if (isASCIIName) {
        makeASCIIUnits(candidate, units);
    } else {
        folded = SearchText::characters(SearchText::fold(candidate));
        if (!isSubsequence(folded, characters))
            return std::nullopt;
        makeUnits(raw, folded, pieces, units);
    }
    SearchMatch result;
    auto& indices = result.matchedIndices;
    const auto alignment = align(characters, units, indices);
    if (!alignment)
        return std::nullopt;
    // Two query characters on units of one name character count once.
    for (auto& index : indices)
        index = units[index].index;
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    const int kind = prefixKind(characters, units);
    result.score = static_cast<double>(*alignment + (50 * m + 1) * kind) + 1.0 / static_cast<double>(raw.count() + 1);
    return result;
}

std::optional<SearchMatch> match(const QString& query, const QString& candidate)
{
    return PreparedQuery(query).match(candidate);
}

} // namespace lumenfly::SearchMatcher
