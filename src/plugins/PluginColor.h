#pragma once

#include <QColor>
#include <QStringView>

#include <optional>
#include <variant>

namespace lumenfly {

// The named colours of plugin output, drawn in the system's shade for the light or dark look.
enum class SystemColor { black, white, red, orange, yellow, green, blue, purple, pink, brown, gray, cyan, mint, indigo, teal };

// A named system colour or a fixed sRGB one.
struct PluginColor {
    std::variant<SystemColor, QColor> value;

    QColor resolved(bool isDarkAppearance) const;

    bool operator==(const PluginColor&) const = default;
};

// A colour name in any letter case, or "#" with 3 or 6 hex digits; absent for anything else.
std::optional<PluginColor> parseColor(QStringView text);

} // namespace lumenfly
