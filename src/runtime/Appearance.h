#pragma once

#include <QString>

#include <optional>

namespace lumenfly {

enum class Appearance { automatic, dark, light };

// "auto", "dark", "light".
QString rawValue(Appearance appearance);
std::optional<Appearance> appearanceFromRawValue(const QString& rawValue);

// Sets the look of the whole application; `automatic` gives the platform back its own style and
// palette. Needs the QApplication; main thread only.
void applyAppearance(Appearance appearance);

} // namespace lumenfly
