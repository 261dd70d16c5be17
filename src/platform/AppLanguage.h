#pragma once

#include <QString>

#include <array>
#include <optional>

namespace lumenfly {

class SystemLocale;
class UserDefaults;

// The interface language the user chose. `system` lets the system's preferred languages decide;
// every other case forces its language. A value converts to and from its `Value`, so it compares
// with and switches over the cases directly (`language == AppLanguage::de`).
class AppLanguage {
public:
    enum Value { system, en, de, es, fr, it, nl, pl, ptBR, uk, ja };
    static constexpr std::array<Value, 11> allCases {system, en, de, es, fr, it, nl, pl, ptBR, uk, ja};

    constexpr AppLanguage(Value value) : value(value) {}
    constexpr operator Value() const { return value; }

    // The locale code ("pt-BR"), or "system".
    QString rawValue() const;
    // Exactly a raw value, case-sensitive.
    static std::optional<AppLanguage> fromRawValue(const QString& rawValue);

    // The stored choice; `system` when none is stored or it names no language.
    static AppLanguage current(const UserDefaults& defaults);
    // Posts nothing: the caller announces the change with lumenFlyLanguageChanged.
    static void setCurrent(UserDefaults& defaults, AppLanguage language);
    // One entry of the system's preferred languages ("de-CH") as a supported language.
    static std::optional<AppLanguage> fromLocaleIdentifier(const QString& identifier);
    // The locale code in effect; never "system".
    static QString effectiveCode(const UserDefaults& defaults, const SystemLocale& locale);

private:
    Value value;
};

} // namespace lumenfly
