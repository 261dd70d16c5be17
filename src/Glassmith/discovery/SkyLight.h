/*
 * A table of callable slots for window server functions, together with the path of their library
 * and its handle. It starts with no handle and with empty slots. Each slot can be empty on its
 * own, so code must test the one it needs before calling it: calling an empty std::function throws
 * std::bad_function_call.
 */
#pragma once

#include "platform/WindowServer.h"
#include "runtime/PValue.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace glassmith {

using lumenfly::ProcessSerialNumber;

// The SkyLight calls the module may make; each is absent when the library or symbol is missing.
struct SkyLight {
    using SetFrontProcessWithOptions = std::function<std::int32_t(const ProcessSerialNumber*, std::uint32_t window, std::uint32_t options)>;
    using PostEventRecordTo = std::function<std::int32_t(const ProcessSerialNumber*, const std::uint8_t* record)>;
    using SpaceCreate = std::function<std::uint64_t(std::int32_t connection, std::int32_t, std::int32_t)>;
    using SpaceSetAbsoluteLevel = std::function<std::int32_t(std::int32_t connection, std::uint64_t space, std::int32_t level)>;
    using ShowSpaces = std::function<std::int32_t(std::int32_t connection, const lumenfly::PValue& spaces)>;
    using SpaceAddWindowsAndRemoveFromSpaces
        = std::function<std::int32_t(std::int32_t connection, std::uint64_t space, const lumenfly::PValue& windows, std::int32_t mask)>;

    static inline const QString path = QStringLiteral("/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight");

    // Unset and 0 are different states, so test whether a value is present, not whether the number
    // is zero.
    std::optional<std::uint64_t> handle;
    SetFrontProcessWithOptions setFrontProcessWithOptions;
    PostEventRecordTo postEventRecordTo;
    SpaceCreate spaceCreate;
    SpaceSetAbsoluteLevel spaceSetAbsoluteLevel;
    ShowSpaces showSpaces;
    SpaceAddWindowsAndRemoveFromSpaces spaceAddWindowsAndRemoveFromSpaces;
};

} // namespace glassmith
