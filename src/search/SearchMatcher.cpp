#include "search/SearchMatcher.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace lumenfly::SearchMatcher {

struct PreparedName::Texts {
    SearchText::Characters folded;
    // The folded pieces of each raw character, when folding changed how the name splits.
    std::vector<SearchText::Characters> pieces;
    // Per unit: its character, pointing into the texts above, and the raw character it is of.
    std::vector<QStringView> characters;
    std::vector<int> indices;
};

namespace {

using SearchText::Characters;

// Far below any score, yet safe to subtract from.
constexpr int unreachable = std::numeric_limits<int>::min() / 4;
constexpr int firstWordBonus = 40;
constexpr int boundaryBonus = 20;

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

bool isSameCharacter(QStringView left, QStringView right)
{
    if (left.size() != right.size())
        return false;
    return left.size() == 1 ? left[0] == right[0] : left == right;
}

bool isSubsequence(const Characters& name, const Characters& query)
{
    qsizetype next = 0;
    for (qsizetype index = 0; index < name.count() && next < query.count(); ++index)
        if (isSameCharacter(name.at(index), query.at(next)))
            ++next;
    return next == query.count();
}

// Codes at or above this stand for characters of several units, whose texts must then be
// compared.
constexpr std::uint32_t severalUnits = 0x10000;

// A character as one number: its unit when it has a single one; else a hash of its units, so
// that most different characters already differ in code.
std::uint32_t codeOf(QStringView character)
{
    return character.size() == 1 ? character[0].unicode() : severalUnits | (static_cast<std::uint32_t>(qHash(character)) & 0xFFFF);
}

// Letters and digits get bits of their own, so that the bits alone rule out most names.
std::uint64_t bitOf(std::uint32_t code)
{
    int bit = 0;
    if (code >= 'a' && code <= 'z')
        bit = static_cast<int>(code - 'a');
    else if (code >= '0' && code <= '9')
        bit = 26 + static_cast<int>(code - '0');
    else
        bit = 36 + static_cast<int>(code % 28);
    return std::uint64_t {1} << bit;
}

// What a character earns as the start of a word.
struct WordStart {
    int bonus = 0;
    bool isSeparator = false;
};

// A unit as one word: its code, its bonus, whether it separates words.
constexpr std::uint32_t codeBits = 0x1FFFF;
constexpr int bonusShift = 17;
constexpr std::uint32_t separatorBit = 1u << 24;

std::uint32_t packedUnit(std::uint32_t code, WordStart start)
{
    return code | static_cast<std::uint32_t>(start.bonus) << bonusShift | (start.isSeparator ? separatorBit : 0);
}

// Word starts score: the name's first word character, one after a separator, a lowercase to
// uppercase hump, a letter-digit boundary.
WordStart classifyNext(SearchText::CharacterClass current, SearchText::CharacterClass& previous, bool& hasSeenWord)
{
    WordStart start;
    if (!current.isWordCharacter())
        start.isSeparator = true;
    else if (!hasSeenWord)
        start.bonus = firstWordBonus;
    else if (!previous.isWordCharacter() || (previous.isLowercase && current.isUppercase) || previous.isNumber != current.isNumber)
        start.bonus = boundaryBonus;
    hasSeenWord = hasSeenWord || current.isWordCharacter();
    previous = current;
    return start;
}

// The units of a name beside the characters of a query.
struct Pairing {
    const std::pmr::vector<std::uint32_t>& units;
    // Each unit's text; only needed, and only there, for codes of several units.
    const QStringView* unitCharacters;
    const Characters& query;
    const std::vector<std::uint32_t>& queryCodes;

    std::size_t size() const { return units.size(); }
    int bonus(std::size_t unit) const { return static_cast<int>((units[unit] & ~separatorBit) >> bonusShift); }
    bool isSeparator(std::size_t unit) const { return (units[unit] & separatorBit) != 0; }
    bool isSame(std::size_t unit, std::size_t character) const
    {
        const std::uint32_t code = units[unit] & codeBits;
        return code == queryCodes[character]
            && (code < severalUnits || unitCharacters[unit] == query.at(static_cast<qsizetype>(character)));
    }
};

bool holdsInOrder(const Pairing& pairing)
{
    const std::size_t m = pairing.queryCodes.size();
    std::size_t next = 0;
    for (std::size_t unit = 0; unit < pairing.size() && next < m; ++unit)
        if (pairing.isSame(unit, next))
            ++next;
    return next == m;
}

// The score, and in `aligned` the unit of each query character. A gap costs a point per skipped
// unit, at most 9; an adjacent match earns at least 10 more.
//
// Without `aligned`, only two rows of scores are kept, on the stack for most names: ranking every
// name of a search needs no more.
std::optional<int> align(const Pairing& pairing, std::vector<int>* aligned)
{
    const auto m = pairing.queryCodes.size();
    const auto n = pairing.size();
    if (n < m || m == 0)
        return std::nullopt;
    if (m == 1) {
        // The one row's first best unit, without the tables.
        int best = unreachable;
        int end = -1;
        for (std::size_t j = 0; j < n; ++j) {
            if (pairing.isSame(j, 0) && pairing.bonus(j) + 10 > best) {
                best = pairing.bonus(j) + 10;
                end = static_cast<int>(j);
            }
        }
        if (end < 0)
            return std::nullopt;
        if (aligned)
            aligned->assign(1, end);
        return best;
    }

    constexpr std::size_t stackRows = 2 * 128;
    std::array<int, stackRows> rowsOnStack;
    // Kept between calls only to spare the allocation.
    thread_local std::vector<int> tables;
    int* scores = nullptr;
    int* predecessors = nullptr;
    if (aligned) {
        tables.assign(2 * m * n, unreachable);
        scores = tables.data();
        predecessors = tables.data() + m * n;
    } else if (2 * n <= stackRows) {
        scores = rowsOnStack.data();
    } else {
        tables.resize(2 * n);
        scores = tables.data();
    }
    // With the path, every row stays; without it, rows take turns.
    const auto row = [&](std::size_t i) { return scores + (aligned ? i : i % 2) * n; };

    int* first = row(0);
    for (std::size_t j = 0; j < n; ++j)
        first[j] = pairing.isSame(j, 0) ? pairing.bonus(j) + 10 : unreachable;

    for (std::size_t i = 1; i < m; ++i) {
        const int* previous = row(i - 1);
        int* current = row(i);
        std::fill(current, current + i, unreachable);
        int best = unreachable;
        int decayed = unreachable;
        int bestAt = -1;
        int decayedAt = -1;
        for (std::size_t j = i; j < n; ++j) {
            if (j >= 2) {
                if (decayedAt >= 0)
                    --decayed;
                const auto h = j - 2;
                const int value = previous[h];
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
            current[j] = unreachable;
            if (!pairing.isSame(j, i))
                continue;
            int score = unreachable;
            int predecessor = -1;
            const int diagonal = previous[j - 1];
            if (diagonal != unreachable) {
                score = diagonal + std::max(pairing.bonus(j), 10) + 10;
                predecessor = static_cast<int>(j - 1);
            }
            if (bestAt >= 0) {
                const int gap = std::max(best - 9, decayed) + 10 + pairing.bonus(j);
                if (gap > score) {
                    score = gap;
                    predecessor = best - 9 > decayed ? bestAt : decayedAt;
                }
            }
            current[j] = score;
            if (predecessors)
                predecessors[i * n + j] = predecessor;
        }
    }

    const int* last = row(m - 1);
    int end = -1;
    for (std::size_t j = 0; j < n; ++j)
        if (last[j] != unreachable && (end < 0 || last[j] > last[end]))
            end = static_cast<int>(j);
    if (end < 0)
        return std::nullopt;
    if (aligned) {
        aligned->assign(m, end);
        for (std::size_t i = m - 1; i >= 1; --i)
            (*aligned)[i - 1] = predecessors[i * n + static_cast<std::size_t>((*aligned)[i])];
    }
    return last[end];
}

// 2: the query spells the whole name but for separators; 1: it spells its start; 0: neither.
int prefixKind(const Pairing& pairing)
{
    const auto n = pairing.size();
    std::size_t unit = 0;
    for (std::size_t next = 0; next < pairing.queryCodes.size(); ++next) {
        while (unit < n && !pairing.isSame(unit, next) && pairing.isSeparator(unit))
            ++unit;
        if (unit == n || !pairing.isSame(unit, next))
            return 0;
        ++unit;
    }
    for (; unit < n; ++unit)
        if (!pairing.isSeparator(unit))
            return 1;
    return 2;
}

} // namespace

PreparedName::PreparedName(const QString& name, std::pmr::memory_resource* resource) : source(name), units(resource)
{
    units.reserve(static_cast<std::size_t>(name.size()));
    bool hasSeenWord = false;
    SearchText::CharacterClass previous;
    const auto add = [&](std::uint32_t code, WordStart start) {
        units.push_back(packedUnit(code, start));
        characterBits |= bitOf(code);
        if (start.bonus > 0)
            wordStartBits |= bitOf(code);
        if (start.bonus >= firstWordBonus)
            firstWordBits |= bitOf(code);
    };
    // Most names are ASCII: one pass over their units, classes from a table.
    if (SearchText::isAscii(name) && !name.contains(u'\r')) {
        static const auto asciiClasses = [] {
            std::array<SearchText::CharacterClass, 128> table {};
            for (char16_t unit = 0; unit < 128; ++unit)
                table[unit] = SearchText::classOf(QStringView(&unit, 1));
            return table;
        }();
        for (const QChar unit : name)
            add(unit.toLower().unicode(), classifyNext(asciiClasses[unit.unicode()], previous, hasSeenWord));
        characterCount = name.size();
        return;
    }

    auto made = std::make_unique<Texts>();
    const auto raw = SearchText::characters(name);
    made->folded = SearchText::characters(SearchText::fold(name));
    characterCount = raw.count();
    std::vector<WordStart> starts;
    starts.reserve(static_cast<std::size_t>(raw.count()));
    for (qsizetype index = 0; index < raw.count(); ++index)
        starts.push_back(classifyNext(SearchText::classOf(raw.at(index)), previous, hasSeenWord));
    bool hasSeveralUnits = false;
    const auto addCharacter = [&](QStringView character, WordStart start, qsizetype index) {
        const std::uint32_t code = codeOf(character);
        hasSeveralUnits = hasSeveralUnits || code >= severalUnits;
        add(code, start);
        made->characters.push_back(character);
        made->indices.push_back(static_cast<int>(index));
    };
    if (made->folded.count() == raw.count()) {
        for (qsizetype index = 0; index < raw.count(); ++index)
            addCharacter(made->folded.at(index), starts[static_cast<std::size_t>(index)], index);
    } else {
        // Reserved, so that no piece moves once a unit points into it.
        made->pieces.reserve(static_cast<std::size_t>(raw.count()));
        for (qsizetype index = 0; index < raw.count(); ++index) {
            const auto& piece = made->pieces.emplace_back(SearchText::characters(SearchText::fold(raw.at(index))));
            for (qsizetype part = 0; part < piece.count(); ++part) {
                WordStart start = starts[static_cast<std::size_t>(index)];
                if (part > 0)
                    start.bonus = 0;
                addCharacter(piece.at(part), start, index);
            }
        }
    }
    // Otherwise the codes tell every character, and unit i is character i.
    if (!made->pieces.empty() || hasSeveralUnits)
        texts = std::move(made);
}

PreparedName::PreparedName(PreparedName&&) noexcept = default;
PreparedName& PreparedName::operator=(PreparedName&&) noexcept = default;
PreparedName::~PreparedName() = default;

PreparedQuery::PreparedQuery(const QString& query)
    : characters(SearchText::characters(SearchText::fold(withoutWhitespace(query))))
{
    codes.reserve(static_cast<std::size_t>(characters.count()));
    for (qsizetype index = 0; index < characters.count(); ++index) {
        codes.push_back(codeOf(characters.at(index)));
        characterBits |= bitOf(codes.back());
    }
}

std::optional<double> PreparedQuery::score(const PreparedName& name, double floor, std::vector<int>* aligned, bool* cannotHold) const
{
    const auto lacks = [cannotHold]() -> std::optional<double> {
        if (cannotHold)
            *cannotHold = true;
        return std::nullopt;
    };
    if (cannotHold)
        *cannotHold = false;
    const auto m = characters.count();
    if (m == 0 || (characterBits & ~name.characterBits) != 0)
        return lacks();
    const Pairing pairing {name.units, name.texts ? name.texts->characters.data() : nullptr, characters, codes};
    const int kind = prefixKind(pairing);
    const double lengthTerm = 1.0 / static_cast<double>(name.characterCount + 1);
    // Most names that neither start with the query nor hold it at word starts are left before
    // the costlier steps: a query character earns over the one before it at most 10 and its
    // unit's bonus, or 20 when adjacent, or 10 for the first.
    qsizetype bound = 0;
    for (std::size_t index = 0; index < codes.size(); ++index) {
        const std::uint64_t bit = bitOf(codes[index]);
        if ((name.firstWordBits & bit) != 0)
            bound += firstWordBonus + 10;
        else if ((name.wordStartBits & bit) != 0)
            bound += boundaryBonus + 10;
        else
            bound += index == 0 ? 10 : 20;
    }
    if (static_cast<double>(bound + (50 * m + 1) * kind) + lengthTerm < floor)
        return std::nullopt;
    if (!holdsInOrder(pairing))
        return lacks();
    // Folding split some characters of this name differently; the name as a whole must hold
    // the query too.
    if (name.texts && !name.texts->pieces.empty() && !isSubsequence(name.texts->folded, characters))
        return lacks();
    const auto alignment = align(pairing, aligned);
    if (!alignment)
        return lacks();
    const double score = static_cast<double>(*alignment + (50 * m + 1) * kind) + lengthTerm;
    if (score < floor)
        return std::nullopt;
    return score;
}

std::optional<double> PreparedQuery::score(const PreparedName& name) const
{
    return score(name, -std::numeric_limits<double>::infinity(), nullptr);
}

std::optional<double> PreparedQuery::score(const PreparedName& name, double floor) const
{
    return score(name, floor, nullptr);
}

std::optional<double> PreparedQuery::score(const PreparedName& name, double floor, bool& cannotHold) const
{
    return score(name, floor, nullptr, &cannotHold);
}

bool PreparedQuery::narrows(const PreparedQuery& shorter) const
{
    // A name holds a query when it holds its characters in order, so it holds any first ones of
    // them; a character that grew by what was typed after it (an accent, a joined emoji) is another.
    const auto count = shorter.characters.count();
    if (count > characters.count())
        return false;
    for (qsizetype index = 0; index < count; ++index)
        if (shorter.codes[static_cast<std::size_t>(index)] != codes[static_cast<std::size_t>(index)]
            || shorter.characters.at(index) != characters.at(index))
            return false;
    return true;
}

std::optional<SearchMatch> PreparedQuery::match(const PreparedName& name) const
{
    SearchMatch result;
    auto& indices = result.matchedIndices;
    const auto score = this->score(name, -std::numeric_limits<double>::infinity(), &indices);
    if (!score)
        return std::nullopt;
    // Two query characters on units of one name character count once.
    if (name.texts)
        for (auto& index : indices)
            index = name.texts->indices[static_cast<std::size_t>(index)];
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    result.score = *score;
    return result;
}

std::optional<SearchMatch> PreparedQuery::match(const QString& candidate) const
{
    return match(PreparedName(candidate));
}

std::optional<SearchMatch> match(const QString& query, const QString& candidate)
{
    return PreparedQuery(query).match(candidate);
}

} // namespace lumenfly::SearchMatcher
