/*
 * Reads the stored variant as the type asked for and answers nothing on a mismatch; only numbers
 * and flags convert, and only where the rules below allow it.
 */
#include "runtime/PValue.h"

#include <cmath>
#include <limits>

namespace lumenfly {

std::optional<bool> PValue::toBool() const
{
    if (const auto* value = std::get_if<bool>(&storage))
        return *value;
    // The integer 2 is no flag and gives nothing, and neither does the real number 1.0.
    if (const auto* value = std::get_if<std::int64_t>(&storage); value && (*value == 0 || *value == 1))
        return *value == 1;
    return std::nullopt;
}

std::optional<std::int64_t> PValue::toInt() const
{
    if (const auto* value = std::get_if<std::int64_t>(&storage))
        return *value;
    if (const auto* value = std::get_if<double>(&storage)) {
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        constexpr double limit = 9223372036854775808.0;
        // So 3.0 gives 3, while 3.5, NaN and infinity give nothing. The lower bound is included
        // because -2^63 fits. The range must be checked before the cast, which is undefined for
        // values that do not fit.
        if (std::isfinite(*value) && std::trunc(*value) == *value && *value >= -limit && *value < limit)
            return static_cast<std::int64_t>(*value);
    }
    return std::nullopt;
}

std::optional<double> PValue::toDouble() const
{
    if (const auto* value = std::get_if<double>(&storage))
        return *value;
    if (const auto* value = std::get_if<std::int64_t>(&storage))
        return static_cast<double>(*value);
    return std::nullopt;
}

std::optional<QString> PValue::toString() const
{
    if (const auto* value = std::get_if<QString>(&storage))
        return *value;
    return std::nullopt;
}

std::optional<QByteArray> PValue::toBytes() const
{
    if (const auto* value = std::get_if<QByteArray>(&storage))
        return *value;
    return std::nullopt;
}

std::optional<WallTime> PValue::toDate() const
{
    if (const auto* value = std::get_if<WallTime>(&storage))
        return *value;
    return std::nullopt;
}

const PValue& PValue::operator[](const QString& key) const
{
    // Static, so the returned reference stays valid and lookups can be chained: value["a"]["b"] is
    // null when "a" is missing.
    static const PValue missing;
    const auto* entries = dictionary();
    if (!entries)
        return missing;
    const auto found = entries->find(key);
    return found == entries->end() ? missing : found->second;
}

} // namespace lumenfly
