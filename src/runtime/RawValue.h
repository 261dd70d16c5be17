#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace lumenfly {

// The persistent vocabulary of an enumeration: each case with its raw string, in declaration
// order. Specialised next to each enumeration.
template <typename Enum>
inline constexpr auto rawValueTable = nullptr;

template <typename Enum>
concept HasRawValues = !std::is_same_v<std::remove_cvref_t<decltype(rawValueTable<Enum>)>, std::nullptr_t>;

template <HasRawValues Enum>
QString rawValue(Enum value)
{
    for (const auto& [candidate, text] : rawValueTable<Enum>) {
        if (candidate == value)
            return QString::fromLatin1(text);
    }
    return {};
}

// Exact and case-sensitive: anything but a raw value gives nothing.
template <HasRawValues Enum>
std::optional<Enum> fromRawValue(QStringView text)
{
    for (const auto& [candidate, raw] : rawValueTable<Enum>) {
        if (text == QLatin1StringView(raw))
            return candidate;
    }
    return std::nullopt;
}

template <HasRawValues Enum>
constexpr auto allCases()
{
    std::array<Enum, rawValueTable<Enum>.size()> cases {};
    for (std::size_t index = 0; index < cases.size(); ++index)
        cases[index] = rawValueTable<Enum>[index].first;
    return cases;
}

} // namespace lumenfly
