/*
 * Takes each appearance to its raw text and back, and pins which spellings are accepted.
 */
#include "runtime/Appearance.h"

#include <gtest/gtest.h>

using namespace lumenfly;

TEST(Appearance, RawValues)
{
    for (const auto appearance : {Appearance::automatic, Appearance::dark, Appearance::light})
        EXPECT_EQ(appearanceFromRawValue(rawValue(appearance)), appearance);
    EXPECT_EQ(rawValue(Appearance::automatic), QStringLiteral("auto"));
    // The raw text is "auto", so the enumerator's own name gives nothing.
    EXPECT_EQ(appearanceFromRawValue(QStringLiteral("automatic")), std::nullopt);
    EXPECT_EQ(appearanceFromRawValue(QStringLiteral("Dark")), std::nullopt);
}
