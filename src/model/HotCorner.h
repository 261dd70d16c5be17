#pragma once

#include "runtime/RawValue.h"

namespace lumenfly {

// The screen corner whose dwell opens the panel.
enum class HotCorner { off, topLeft, topRight, bottomLeft, bottomRight };

template <>
inline constexpr auto rawValueTable<HotCorner> = std::to_array<std::pair<HotCorner, const char*>>({
    {HotCorner::off, "off"},
    {HotCorner::topLeft, "topLeft"},
    {HotCorner::topRight, "topRight"},
    {HotCorner::bottomLeft, "bottomLeft"},
    {HotCorner::bottomRight, "bottomRight"},
});

} // namespace lumenfly
