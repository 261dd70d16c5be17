#pragma once

#include <QString>

#include <array>
#include <concepts>
#include <functional>
#include <span>

namespace lumenfly {

// Posted with no user info after the interface language was changed.
QString lumenFlyLanguageChanged();

// One value formatted into a looked-up text: an integer for "%d", "%ld", "%lld", a text for "%@".
class LocalizedArgument {
public:
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool>)
    LocalizedArgument(Integer value) : text(QString::number(value)) {}
    LocalizedArgument(QString value) : text(std::move(value)) {}
    LocalizedArgument(const char* value) : text(QString::fromUtf8(value)) {}

    const QString& toString() const { return text; }

private:
    QString text;
};

namespace detail {
QString localizedString(const QString& languageCode, const QString& key, std::span<const LocalizedArgument> arguments);
}

// The interface language and the texts looked up in it. The application makes one at start-up
// over the user's language choice and hands it to what shows texts; a test makes its own. Usable
// from any thread its language source may be asked on.
class Localization {
public:
    using LanguageSource = std::function<QString()>;

    // Without a source the language is "en".
    explicit Localization(LanguageSource languageCode = {}) : source(std::move(languageCode)) {}

    // The locale code whose string table the lookups use ("de", "pt-BR"), asked of the source at
    // every call, so a new choice shows at the next lookup.
    QString languageCode() const;

    // The text for a key in the language in effect, else in English, else the key itself, with
    // the arguments formatted into its placeholders ("panelTab.untitled %lld"). Positional
    // placeholders ("%2$@") take the argument by number; a placeholder without an argument
    // renders as nothing.
    template <typename... Arguments>
    QString localizedString(const QString& key, const Arguments&... arguments) const
    {
        const std::array<LocalizedArgument, sizeof...(Arguments)> list {LocalizedArgument(arguments)...};
        return detail::localizedString(languageCode(), key, list);
    }

private:
    LanguageSource source;
};

} // namespace lumenfly
