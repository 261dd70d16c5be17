#include "platform/UserDefaults.h"

namespace lumenfly {

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const auto value = object(key);
    return value ? value->toString() : std::nullopt;
}

std::optional<QStringList> UserDefaults::stringArray(const QString& key) const
{
    const auto value = object(key);
    const auto* items = value ? value->array() : nullptr;
    if (!items)
        return std::nullopt;
    QStringList result;
    for (const auto& item : *items) {
        const auto text = item.toString();
        if (!text)
            return std::nullopt;
        result.append(*text);
    }
    return result;
}

std::optional<bool> UserDefaults::boolean(const QString& key) const
{
    const auto value = object(key);
    return value ? value->toBool() : std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integer(const QString& key) const
{
    const auto value = object(key);
    return value ? value->toInt() : std::nullopt;
}

} // namespace lumenfly
