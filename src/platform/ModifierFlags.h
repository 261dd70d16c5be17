#pragma once

#include <cstdint>

namespace lumenfly {

// Modifier keys as the platform's event flags carry them, with the platform's mask values, so
// the numbers written in the application's rules hold as they are.
using ModifierFlags = std::uint64_t;

namespace ModifierFlag {
inline constexpr ModifierFlags shift = 0x20000;
inline constexpr ModifierFlags control = 0x40000;
inline constexpr ModifierFlags option = 0x80000;
inline constexpr ModifierFlags command = 0x100000;
} // namespace ModifierFlag

} // namespace lumenfly
