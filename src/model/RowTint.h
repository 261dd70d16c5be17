#pragma once

#include "runtime/RawValue.h"

namespace lumenfly {

// `none` is no accent; every other case is the system colour of that name.
enum class RowTint { none, red, orange, yellow, green, teal, blue, purple, pink, gray };

template <>
inline constexpr auto rawValueTable<RowTint> = std::to_array<std::pair<RowTint, const char*>>({
    {RowTint::none, "none"},
    {RowTint::red, "red"},
    {RowTint::orange, "orange"},
    {RowTint::yellow, "yellow"},
    {RowTint::green, "green"},
    {RowTint::teal, "teal"},
    {RowTint::blue, "blue"},
    {RowTint::purple, "purple"},
    {RowTint::pink, "pink"},
    {RowTint::gray, "gray"},
});

} // namespace lumenfly
