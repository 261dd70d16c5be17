#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace glassmith {

inline constexpr std::size_t focusEventRecordSize = 248;

// A foreign window becomes key only after the window server has seen this record twice, with
// byte 0x08 set to 1 and then to 2.
std::array<std::uint8_t, focusEventRecordSize> focusEventRecord(std::uint32_t window);

} // namespace glassmith
