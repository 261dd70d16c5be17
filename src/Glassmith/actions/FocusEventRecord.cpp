#include "Glassmith/actions/FocusEventRecord.h"

namespace glassmith {

std::array<std::uint8_t, focusEventRecordSize> focusEventRecord(std::uint32_t window)
{
    std::array<std::uint8_t, focusEventRecordSize> record {};
    record[0x04] = 0xF8;
    record[0x08] = 0x01;
    for (std::size_t offset = 0x20; offset <= 0x2F; ++offset)
        record[offset] = 0xFF;
    record[0x3A] = 0x10;
    for (std::size_t byte = 0; byte < 4; ++byte)
        record[0x3C + byte] = std::uint8_t((window >> (8 * byte)) & 0xFF);
    return record;
}

} // namespace glassmith
