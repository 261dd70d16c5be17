/*
 * The sizes a row's tiles can take, each paired with its raw string; a new size needs a table
 * entry too.
 */
#pragma once

#include "runtime/RawValue.h"

namespace lumenfly {

enum class TileSize { small, medium, large };

template <>
inline constexpr auto rawValueTable<TileSize> = std::to_array<std::pair<TileSize, const char*>>({
    {TileSize::small, "small"},
    {TileSize::medium, "medium"},
    {TileSize::large, "large"},
});

} // namespace lumenfly
