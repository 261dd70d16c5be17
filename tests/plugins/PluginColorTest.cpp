/*
 * Checks that parseColor accepts system colour names and hex digits and rejects other text, and
 * that a PluginColor made from a system name depends on the appearance while one made from a
 * QColor does not.
 */
#include "plugins/PluginColor.h"

#include <gtest/gtest.h>

using namespace lumenfly;

TEST(PluginColorTest, ReadsNamesAndHexDigits)
{
    // In the short form each digit is doubled: #f80 becomes ff, 88, 00.
    const PluginColor orangeHex {QColor::fromRgb(0xff, 0x88, 0x00)};
    struct Case {
        const char* text;
        std::optional<PluginColor> expected;
    };
    // Letter case and outer spaces, tabs and no-break spaces do not matter, but a trailing newline
    // is refused.
    const Case cases[] = {
        {"red", PluginColor {SystemColor::red}},
        {" \tReD\u00a0", PluginColor {SystemColor::red}},
        {"Grey", PluginColor {SystemColor::gray}},
        {"#ff8800", orangeHex},
        {"#FF8800", orangeHex},
        {"  #f80 ", orangeHex},
        {"#ff880080", std::nullopt},
        {"#f808", std::nullopt},
        {"ff8800", std::nullopt},
        {"#red", std::nullopt},
        {"#gg8800", std::nullopt},
        {"#+f+f+f", std::nullopt},
        {"red\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseColor(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(PluginColorTest, SystemColorsFollowTheAppearanceAndFixedOnesDoNot)
{
    const PluginColor red {SystemColor::red};
    EXPECT_NE(red.resolved(false), red.resolved(true));
    const PluginColor fixed {QColor::fromRgb(1, 2, 3)};
    EXPECT_EQ(fixed.resolved(true), QColor::fromRgb(1, 2, 3));
    EXPECT_EQ(fixed.resolved(false), QColor::fromRgb(1, 2, 3));
}
