/*
 * Defines the appearance choices and their conversion to and from text.
 */
#pragma once

#include <QString>

#include <optional>

namespace lumenfly {

enum class Appearance { automatic, dark, light };

// "auto", "dark", "light".
QString rawValue(Appearance appearance);
// Matching is exact and case-sensitive; other text gives nullopt.
std::optional<Appearance> appearanceFromRawValue(const QString& rawValue);

} // namespace lumenfly
