/*
 * Turns the interval part of a plugin's file name into seconds: fromFileName() picks the part,
 * parse() multiplies count by unit and raises the result to the minimum, and an unusable part
 * falls back to the default.
 */
#include "plugins/PluginInterval.h"

#include "runtime/TextRules.h"

#include <QList>

#include <algorithm>

namespace lumenfly {

std::optional<PluginInterval> PluginInterval::parse(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    double unit = 0;
    switch (text.back().unicode()) {
    case u's': unit = 1; break;
    case u'm': unit = 60; break;
    case u'h': unit = 3600; break;
    case u'd': unit = 86400; break;
    default: return std::nullopt;
    }
    // With the unit cut off, "5s" counts 5 and comes out as the minimum of 10.
    const auto count = parseDecimalInteger(text.chopped(1));
    if (!count || *count < 1)
        return std::nullopt;
    // In floating point, so a huge count means "hardly ever" instead of overflowing.
    return PluginInterval {std::max(minimumSeconds, static_cast<double>(*count) * unit)};
}

PluginInterval PluginInterval::fromFileName(QStringView fileName)
{
    const auto parts = fileName.split(u'.');
    // Two parts are just a name and an extension, so "30s.sh" gets the default.
    if (parts.size() < 3)
        return {};
    return parse(parts[parts.size() - 2]).value_or(PluginInterval {});
}

} // namespace lumenfly
