#pragma once

#include <QString>

#include <array>
#include <concepts>
#include <functional>
#include <span>

namespace lumenfly {

// Posted with no user info after the interface language was changed.
QString lumenFlyLanguageChanged();

// The locale code whose string table the lookups use ("de", "pt-BR"). The app hands in the
// language choice; until then, or after an empty provider, it is "en". Asked at every lookup.
void setLanguageCodeProvider(std::function<QString()> provider);
QString currentLanguageCode();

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
QString localizedString(const QString& key, std::span<const LocalizedArgument> arguments);
}

// The text for a key in the language in effect, else in English, else the key itself, with the
// arguments formatted into its placeholders ("panelTab.untitled %lld"). Positional placeholders
// ("%2$@") take the argument by number; a placeholder without an argument renders as nothing.
template <typename... Arguments>
QString localizedString(const QString& key, const Arguments&... arguments)
{
    const std::array<LocalizedArgument, sizeof...(Arguments)> list {LocalizedArgument(arguments)...};
    return detail::localizedString(key, list);
}

} // namespace lumenfly
