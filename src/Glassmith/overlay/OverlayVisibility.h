#pragma once

#include "runtime/RawValue.h"

namespace glassmith {

// When an overlay may be on screen.
enum class OverlayVisibility { always, lockScreenOnly, unlockedOnly };

} // namespace glassmith

namespace lumenfly {

// The case names, as the log writes them.
template <>
inline constexpr auto rawValueTable<glassmith::OverlayVisibility> = std::to_array<std::pair<glassmith::OverlayVisibility, const char*>>({
    {glassmith::OverlayVisibility::always, "always"},
    {glassmith::OverlayVisibility::lockScreenOnly, "lockScreenOnly"},
    {glassmith::OverlayVisibility::unlockedOnly, "unlockedOnly"},
});

} // namespace lumenfly
