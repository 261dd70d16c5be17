#include "search/SearchMatcher.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lumenfly;

namespace {

struct MatchCase {
    const char* query;
    const char* name;
    // Negative: no match.
    double score;
    std::vector<int> matchedIndices;
};

} // namespace

TEST(SearchMatcher, ScoresAlignmentPrefixAndLength)
{
    const MatchCase cases[] = {
        // Adjacent letters from the name's start, which the query begins.
        {"term", "Terminal", 110 + 201 + 1.0 / 9, {0, 1, 2, 3}},
        // The case hump's bonus beats staying adjacent.
        {"te", "TextEdit", 77 + 101 + 1.0 / 9, {0, 4}},
        // Word starts after spaces, with a gap penalty per skipped unit.
        {"vsc", "Visual Studio Code", 98 + 1.0 / 19, {0, 7, 14}},
        // The whole name outranks a longer name it only starts.
        {"safari", "Safari", 150 + 602 + 1.0 / 7, {0, 1, 2, 3, 4, 5}},
        {"safari", "Safari Technology Preview", 150 + 301 + 1.0 / 26, {0, 1, 2, 3, 4, 5}},
        // Uppercase after uppercase is no hump: P earns the adjacent 10, not 20.
        {"mp", "MP3 Tagger", 70 + 101 + 1.0 / 11, {0, 1}},
        // Letter-digit boundary and word start: 3 and T earn 20 each.
        {"m3t", "MP3 Tagger", 108 + 1.0 / 11, {0, 2, 4}},
        // Leading punctuation is a separator; the first letter still earns the first-word bonus.
        {"b", "(Beta) App", 50 + 51 + 1.0 / 11, {1}},
        // Blanks anywhere in the query are ignored, and case does not matter.
        {"  TE ", "TextEdit", 77 + 101 + 1.0 / 9, {0, 4}},
        // Diacritics fold away on either side.
        {"é", "Cafe", 10 + 1.0 / 5, {3}},
        {"e", "Café", 10 + 1.0 / 5, {3}},
        // Offsets count user-perceived characters: a decomposed é, an emoji with its skin tone.
        {"e", "Cafe\u0301", 10 + 1.0 / 5, {3}},
        {"t", "\U0001F44D\U0001F3FD Thumbs", 50 + 51 + 1.0 / 9, {2}},
        // Characters of several units, typed too: a syllable folds to its jamo, a symbol is no word.
        {"한", "한글", 50 + 51 + 1.0 / 3, {0}},
        {"글", "한글", 10 + 1.0 / 3, {1}},
        {"\U0001F44D", "\U0001F44D Like", 10 + 51 + 1.0 / 7, {0}},
        // A mark with no letter to sit on folds to nothing and gives no unit.
        {"ab", "\u0301ab", 70 + 202 + 1.0 / 4, {1, 2}},
        // Too long, out of order, absent, or empty.
        {"terminals", "Terminal", -1, {}},
        {"mret", "Terminal", -1, {}},
        {"x", "Terminal", -1, {}},
        {" \t\n", "Terminal", -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 in %2").arg(QString::fromUtf8(c.query), QString::fromUtf8(c.name)).toStdString());
        const auto match = SearchMatcher::match(QString::fromUtf8(c.query), QString::fromUtf8(c.name));
        if (c.score < 0) {
            EXPECT_FALSE(match.has_value());
            continue;
        }
        ASSERT_TRUE(match.has_value());
        EXPECT_DOUBLE_EQ(match->score, c.score);
        EXPECT_EQ(match->matchedIndices, c.matchedIndices);
    }
    const auto spaced = SearchMatcher::match(QStringLiteral("vis code"), QStringLiteral("Visual Studio Code"));
    ASSERT_TRUE(spaced.has_value());
    EXPECT_EQ(spaced, SearchMatcher::match(QStringLiteral("viscode"), QStringLiteral("Visual Studio Code")));
}

TEST(SearchMatcher, OneCharacterQueriesRankNameStartsFirst)
{
    // "Xcode" only contains the c; every name starting with it outranks it, whatever its length.
    const auto contains = SearchMatcher::match(QStringLiteral("c"), QStringLiteral("Xcode"));
    for (const char* name : {"Calculator", "C", "Chess Titans Deluxe Edition", "(c) Notes"}) {
        SCOPED_TRACE(name);
        const auto starts = SearchMatcher::match(QStringLiteral("c"), QString::fromUtf8(name));
        ASSERT_TRUE(starts && contains);
        EXPECT_GT(starts->score, contains->score);
    }
}
