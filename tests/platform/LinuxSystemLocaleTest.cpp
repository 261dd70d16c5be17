/*
 * Runs a table of Qt language lists through LinuxSystemLocale::preferredLanguages and compares
 * each result with the languages the environment named.
 */
#include "support/Printers.h"

#include "platform/linux/LinuxSystemLocale.h"

#include <gtest/gtest.h>

using namespace lumenfly;

TEST(LinuxSystemLocale, KeepsTheLanguagesTheUserChoseFromQtsExpandedList)
{
    struct Case {
        const char* environment;
        QStringList uiLanguages;
        QStringList preferred;
    };
    // Qt's answers for these environments.
    const Case cases[] = {
        {"LANG=en_US.UTF-8", {"en-US", "en-Latn-US", "en"}, {"en-US"}},
        {"LANGUAGE=de_CH:fr", {"de-CH", "de-Latn-CH", "fr", "fr-Latn-FR", "fr-FR"}, {"de-CH", "fr"}},
        {"LANGUAGE=en_GB:de", {"en-GB", "en-Latn-GB", "de", "de-Latn-DE", "de-DE"}, {"en-GB", "de"}},
        {"LANG=zh_TW.UTF-8", {"zh-TW", "zh-Hant-TW"}, {"zh-TW"}},
        {"LANGUAGE=en_GB:en_US", {"en-GB", "en-Latn-GB", "en-US", "en-Latn-US", "en"}, {"en-GB", "en-US"}},
        {"LANG=es_419", {"es-419", "es-Latn-419", "es"}, {"es-419"}},
        {"LANG=C", {"C"}, {"en-US"}},
        {"nothing", {}, {"en-US"}},
    };
    // For LANGUAGE=de_CH:fr, five entries shrink to de-CH and fr: the forms with a script or an
    // added region go. Both "C" and an empty list must yield en-US, so the result is not empty
    // here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        EXPECT_EQ(LinuxSystemLocale::preferredLanguages(c.uiLanguages), c.preferred);
    }
}
