/*
 * Checks how a stored choice and the system's preferred languages together decide the app's
 * language. The stored value is read from simulated defaults under "interfaceLanguage" and wins if
 * it names a language exactly; otherwise the preferred languages are tried in order, with English
 * as the last resort. Table rows get fresh defaults, so no row sees another's stored value. The
 * last test instead keeps one set of defaults through three changes, and there the order of calls
 * matters.
 */
#include "platform/AppLanguage.h"
#include "platform/sim/SimSystemLocale.h"
#include "platform/sim/SimUserDefaults.h"

#include <gtest/gtest.h>

#include <optional>

namespace lumenfly {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AppLanguage. With it, a failed comparison prints a code such as pt-BR.
void PrintTo(AppLanguage language, std::ostream* out)
{
    *out << language.rawValue().toStdString();
}
} // namespace lumenfly

using namespace lumenfly;

TEST(AppLanguage, RawValuesInDeclarationOrder)
{
    QStringList rawValues;
    for (const AppLanguage language : AppLanguage::allCases) {
        rawValues.append(language.rawValue());
        EXPECT_EQ(AppLanguage::fromRawValue(language.rawValue()), std::optional<AppLanguage>(language));
    }
    // One joined string pins spelling, order and number of cases together, so adding or moving a
    // language fails here until the list is updated.
    EXPECT_EQ(rawValues.join(u' '), QStringLiteral("system en de es fr it nl pl pt-BR uk ja"));
    // Raw values parse by exact case, stricter than the matching of preferred languages, where
    // "PT" is accepted.
    EXPECT_EQ(AppLanguage::fromRawValue(QStringLiteral("pt-br")), std::nullopt);
    EXPECT_EQ(AppLanguage::fromRawValue(QStringLiteral("DE")), std::nullopt);
}

TEST(AppLanguage, EffectiveCode)
{
    struct EffectiveCase {
        const char* name;
        std::optional<PValue> interfaceLanguage;
        QStringList preferredLanguages;
        const char* expected;
    };
    // In the first row "zh-Hans" maps to nothing, so "de-CH" is tried next and gives "de" before
    // "en-US" is reached. Tags split at hyphens alone: "ja_JP" stays whole and matches nothing,
    // while "-it-" leaves "it" once its empty pieces are dropped.
    const EffectiveCase cases[] = {
        {"first preferred language that maps", std::nullopt, {"zh-Hans", "de-CH", "en-US"}, "de"},
        {"any Portuguese", std::nullopt, {"pt-PT"}, "pt-BR"},
        {"upper-case Portuguese", std::nullopt, {"PT"}, "pt-BR"},
        {"plain code", std::nullopt, {"uk"}, "uk"},
        {"upper-case region", std::nullopt, {"JA-JP"}, "ja"},
        {"no supported language", std::nullopt, {"zh-Hans"}, "en"},
        {"underscore does not separate", std::nullopt, {"ja_JP", "fr-CA"}, "fr"},
        {"no preferred languages", std::nullopt, {}, "en"},
        {"empty pieces dropped", std::nullopt, {"-it-"}, "it"},
        {"stored choice wins", PValue("nl"), {"de-DE"}, "nl"},
        {"stored Portuguese", PValue("pt-BR"), {"ja"}, "pt-BR"},
        {"stored unknown code", PValue("xx"), {"pl-PL"}, "pl"},
        {"stored system", PValue("system"), {"es-MX"}, "es"},
        {"stored code in other case", PValue("DE"), {"it"}, "it"},
        {"stored non-text", PValue(3), {"it"}, "it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimUserDefaults defaults;
        // Rows without a stored value leave the key missing rather than storing a null under it.
        if (c.interfaceLanguage)
            defaults.set(QStringLiteral("interfaceLanguage"), *c.interfaceLanguage);
        SimSystemLocale locale;
        locale.setPreferredLanguages(c.preferredLanguages);
        EXPECT_EQ(AppLanguage::effectiveCode(defaults, locale), QString::fromUtf8(c.expected));
    }
}

TEST(AppLanguage, StoredChoiceThatNamesNoLanguageIsSystem)
{
    for (const char* stored : {"xx", "system", "Uk", ""}) {
        SCOPED_TRACE(stored);
        SimUserDefaults defaults;
        defaults.set(QStringLiteral("interfaceLanguage"), stored);
        EXPECT_EQ(AppLanguage::current(defaults), AppLanguage::system);
    }
    SimUserDefaults empty;
    EXPECT_EQ(AppLanguage::current(empty), AppLanguage::system);
}

TEST(AppLanguage, FromLocaleIdentifier)
{
    // An identifier is matched as a whole here: "ja_JP" is not cut down to "ja", yet "pt_BR" is
    // accepted for ptBR. "system" is a valid raw value but names no language.
    EXPECT_EQ(AppLanguage::fromLocaleIdentifier(QStringLiteral("ja_JP")), std::nullopt);
    EXPECT_EQ(AppLanguage::fromLocaleIdentifier(QStringLiteral("system")), std::nullopt);
    EXPECT_EQ(AppLanguage::fromLocaleIdentifier(QStringLiteral("pt_BR")), std::optional<AppLanguage>(AppLanguage::ptBR));
    EXPECT_EQ(AppLanguage::fromLocaleIdentifier(QStringLiteral("en")), std::optional<AppLanguage>(AppLanguage::en));
}

TEST(AppLanguage, SetCurrentStoresBothKeysAndSystemRemovesThem)
{
    SimUserDefaults defaults;
    AppLanguage::setCurrent(defaults, AppLanguage::uk);
    EXPECT_EQ(defaults.object(QStringLiteral("interfaceLanguage")), PValue("uk"));
    // The same code is stored in two shapes, plain text under the first key and a one-element
    // array under this one.
    EXPECT_EQ(defaults.object(QStringLiteral("AppleLanguages")), PValue(PValue::Array {"uk"}));
    EXPECT_EQ(AppLanguage::current(defaults), AppLanguage::uk);

    // Choosing again must replace the array, not add "pt-BR" behind "uk".
    AppLanguage::setCurrent(defaults, AppLanguage::ptBR);
    EXPECT_EQ(defaults.object(QStringLiteral("AppleLanguages")), PValue(PValue::Array {"pt-BR"}));

    // Following the system is stored as the absence of both keys, not as the text "system", so no
    // earlier override stays behind.
    AppLanguage::setCurrent(defaults, AppLanguage::system);
    EXPECT_FALSE(defaults.contains(QStringLiteral("interfaceLanguage")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("AppleLanguages")));
    EXPECT_EQ(AppLanguage::current(defaults), AppLanguage::system);
}
