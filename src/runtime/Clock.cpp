/*
 * Reads calendar time through the standard library and both monotonic times through clock_gettime,
 * as seconds in doubles.
 */
#include "runtime/Clock.h"

#include <ctime>

namespace lumenfly {
namespace {

Seconds readClock(clockid_t id)
{
    timespec value {};
    clock_gettime(id, &value);
    return Seconds(static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_nsec) / 1e9);
}

} // namespace

WallTime SystemClock::now() const
{
    return std::chrono::system_clock::now();
}

Seconds SystemClock::continuous() const
{
    // On Linux this clock includes time spent suspended, which CLOCK_MONOTONIC leaves out.
    return readClock(CLOCK_BOOTTIME);
}

Seconds SystemClock::uptime() const
{
    return readClock(CLOCK_MONOTONIC);
}

} // namespace lumenfly
