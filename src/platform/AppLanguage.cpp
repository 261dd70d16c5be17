/*
 * Keeps the user's interface language in the defaults and works out which locale code applies.
 * Choices are stored as raw values, and reading one back searches the same table that wrote it.
 * The effective code comes from the stored choice first, then from the first preferred language of
 * the system that maps to a supported one, and last from English.
 */
#include "platform/AppLanguage.h"

#include "platform/SystemLocale.h"
#include "platform/UserDefaults.h"

namespace lumenfly {

namespace {

const QString interfaceLanguageKey = QStringLiteral("interfaceLanguage");
// The platform's own per-application language list, read at the next start.
const QString appleLanguagesKey = QStringLiteral("AppleLanguages");

} // namespace

// These strings are what the defaults hold, so changing one makes current() read an already stored
// choice as system.
QString AppLanguage::rawValue() const
{
    switch (value) {
    case system: return QStringLiteral("system");
    case en: return QStringLiteral("en");
    case de: return QStringLiteral("de");
    case es: return QStringLiteral("es");
    case fr: return QStringLiteral("fr");
    case it: return QStringLiteral("it");
    case nl: return QStringLiteral("nl");
    case pl: return QStringLiteral("pl");
    case ptBR: return QStringLiteral("pt-BR");
    case uk: return QStringLiteral("uk");
    case ja: return QStringLiteral("ja");
    }
    Q_UNREACHABLE();
}

std::optional<AppLanguage> AppLanguage::fromRawValue(const QString& rawValue)
{
    // A case left out of allCases would be written by setCurrent() but never read back.
    for (const AppLanguage language : allCases) {
        if (language.rawValue() == rawValue)
            return language;
    }
    return std::nullopt;
}

AppLanguage AppLanguage::current(const UserDefaults& defaults)
{
    const auto stored = defaults.string(interfaceLanguageKey);
    const auto language = stored ? fromRawValue(*stored) : std::nullopt;
    return language.value_or(system);
}

void AppLanguage::setCurrent(UserDefaults& defaults, AppLanguage language)
{
    // Following the system means storing nothing: a leftover platform list would still force the
    // old language at the next start.
    if (language == system) {
        defaults.remove(interfaceLanguageKey);
        defaults.remove(appleLanguagesKey);
        return;
    }
    defaults.set(interfaceLanguageKey, language.rawValue());
    defaults.set(appleLanguagesKey, PValue::Array {language.rawValue()});
}

std::optional<AppLanguage> AppLanguage::fromLocaleIdentifier(const QString& identifier)
{
    const auto lowercased = identifier.toLower();
    // Every Portuguese variant reads best in the one Portuguese we ship.
    if (lowercased.startsWith(QStringLiteral("pt")))
        return ptBR;
    // Only "-" separates: "ja_JP" stays whole and matches nothing.
    const auto pieces = lowercased.split(u'-', Qt::SkipEmptyParts);
    // "de-CH" is "de-ch" by now and gives "de"; an empty identifier has no pieces and matches
    // nothing.
    const auto& language = pieces.isEmpty() ? lowercased : pieces.first();
    for (const AppLanguage candidate : allCases) {
        if (candidate != system && candidate.rawValue().toLower() == language)
            return candidate;
    }
    return std::nullopt;
}

QString AppLanguage::effectiveCode(const UserDefaults& defaults, const SystemLocale& locale)
{
    if (const auto chosen = current(defaults); chosen != system)
        return chosen.rawValue();
    // With "sv-SE" listed before "fr-CA", the first maps to nothing and the answer is "fr".
    for (const auto& identifier : locale.preferredLanguages()) {
        if (const auto language = fromLocaleIdentifier(identifier))
            return language->rawValue();
    }
    return AppLanguage(en).rawValue();
}

} // namespace lumenfly
