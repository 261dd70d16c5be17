#pragma once

#include "runtime/Clock.h"

namespace lumenfly {

// A moment kept as seconds since 2001-01-01 00:00:00 UTC, the number the configuration stores,
// so loading and saving give back the same text.
struct Date {
    double timeIntervalSinceReferenceDate = 0;

    static Date fromWallTime(WallTime time);
    WallTime wallTime() const;

    bool operator==(const Date&) const = default;
};

} // namespace lumenfly
