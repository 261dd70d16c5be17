/*
 * Converts between wall-clock time and seconds counted from the 2001 reference date: Unix second
 * 978307260 becomes 60, and times before 2001 become negative.
 */
#include "model/Date.h"

namespace lumenfly {
namespace {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double referenceDateInUnixSeconds = 978307200;

} // namespace

Date Date::fromWallTime(WallTime time)
{
    const std::chrono::duration<double> sinceUnixEpoch = time.time_since_epoch();
    return Date {sinceUnixEpoch.count() - referenceDateInUnixSeconds};
}

WallTime Date::wallTime() const
{
    const std::chrono::duration<double> sinceUnixEpoch(timeIntervalSinceReferenceDate + referenceDateInUnixSeconds);
    // The cast is explicit because going from floating-point seconds to integer ticks drops any
    // finer fraction.
    return WallTime(std::chrono::duration_cast<WallTime::duration>(sinceUnixEpoch));
}

} // namespace lumenfly
