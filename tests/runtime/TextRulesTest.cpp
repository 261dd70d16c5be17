/*
 * Checks where characterCutPosition cuts a text: the limit counts characters as a reader sees
 * them, the result counts UTF-16 units.
 */
#include "runtime/TextRules.h"

#include <gtest/gtest.h>

using namespace lumenfly;

TEST(TextRulesTest, CutsAfterTheGivenNumberOfUserPerceivedCharacters)
{
    struct Case {
        const char* name;
        QString text;
        qsizetype limit;
        qsizetype position;
    };
    // One visible character in two units, a letter and its accent: three of them with a limit of 2
    // are cut at 4.
    const QString combined = QStringLiteral("e\u0301");
    // Two code points of two units each: of two flags, 8 units long, a limit of 1 keeps 4.
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    const Case cases[] = {
        {"shorter than the limit", QStringLiteral("abc"), 5, 3},
        {"exactly the limit", QStringLiteral("abc"), 3, 3},
        {"plain text", QStringLiteral("abcdef"), 2, 2},
        {"CR LF is one character", QStringLiteral("a\r\nb"), 2, 3},
        {"a combining mark stays with its letter", combined + combined + combined, 2, 4},
        {"a mark just after the cut stays with its letter", combined + QStringLiteral("x"), 1, 2},
        {"a flag is one character", flag + flag, 1, 4},
        {"no more characters than the limit, in more units", combined + combined, 2, 4},
        {"a limit of none", QStringLiteral("abc"), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(characterCutPosition(c.text, c.limit), c.position);
    }
}
