#pragma once

#include "runtime/Geometry.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace glassmith::describe {

// A double the way log contexts print it: shortest form, always with a fractional digit.
QString number(double value);
// "(x, y, width, height)".
QString rect(const lumenfly::RectF& rect);
QString flag(bool value);
QString orNil(const std::optional<QString>& text);
// "[1, 2, 3]".
QString list(const std::vector<std::int64_t>& values);

} // namespace glassmith::describe
