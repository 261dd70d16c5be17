#include "search/SearchText.h"

#include <gtest/gtest.h>

using namespace lumenfly;

TEST(SearchText, FoldsCaseAndMarksAlikeOnEveryPath)
{
    struct FoldCase {
        const char* text;
        const char* folded;
    };
    const FoldCase cases[] = {
        {"TextEdit", "textedit"},
        // Latin letters fold unit by unit, other text through full decomposition; both agree.
        {"Ärger İstanbul Øre ß", "arger istanbul øre ß"},
        {"Ärger İstanbul Øre ß \u0416", "arger istanbul øre ß \u0436"},
        {"Cafe\u0301", "cafe"},
        {"\u1E09", "c"},
        {"\u212B", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SearchText::fold(QString::fromUtf8(c.text)), QString::fromUtf8(c.folded));
    }
}

TEST(SearchText, CountsUserPerceivedCharacters)
{
    struct CountCase {
        const char* text;
        qsizetype count;
    };
    const CountCase cases[] = {{"", 0}, {"abc", 3}, {"a\r\nb", 3}, {"Cafe\u0301", 4}, {"\U0001F44D\U0001F3FD!", 2}, {"\u1100\u1161\u11A8", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SearchText::characters(QString::fromUtf8(c.text)).count(), c.count);
    }
}

TEST(SearchText, LocalizedStandardOrderIgnoresCaseAndReadsNumbers)
{
    const SearchText::LocalizedStandardOrder order;
    EXPECT_LT(order.compare("App 2", "app 10"), 0);
    EXPECT_LT(order.compare("ant", "Zed"), 0);
    EXPECT_LT(order.compare("Écran", "Fichier"), 0);
}
