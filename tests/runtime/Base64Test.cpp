/*
 * Pins a strict decoder: full, padded groups of four from the standard alphabet decode, and the
 * other listed texts give no value instead of a partial one.
 */
#include "runtime/Base64.h"

#include <gtest/gtest.h>

using namespace lumenfly;

TEST(Base64Test, OnlyPaddedGroupsOfTheStandardAlphabetDecode)
{
    struct Case {
        const char* text;
        std::optional<QByteArray> expected;
    };
    // "QUJDRA" has six characters, so its last group is short and the whole text is refused.
    const Case cases[] = {
        {"", QByteArray()},
        {"QUJD", QByteArray("ABC")},
        {"QUI=", QByteArray("AB")},
        {"QQ==", QByteArray("A")},
        {"+/+/", QByteArray::fromBase64("+/+/")},
        {"QUJDRA", std::nullopt},
        {"QU JD", std::nullopt},
        {"QUJD\n", std::nullopt},
        {"QU-_", std::nullopt},
        {"Q===", std::nullopt},
        {"====", std::nullopt},
        {"QQ=A", std::nullopt},
        {"QUJ\xC3\xA9", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodePaddedBase64(QByteArrayView(c.text)), c.expected);
    }
}
