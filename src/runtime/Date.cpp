#include "runtime/Date.h"

#include <cmath>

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
    // The file may hold any number, 1e300 too: beyond WallTime's range the cast would be undefined,
    // so such a date stays at the nearer end, and one that is no number at the reference date.
    const double seconds = std::isnan(timeIntervalSinceReferenceDate) ? 0 : timeIntervalSinceReferenceDate;
    const std::chrono::duration<double, WallTime::period> sinceUnixEpoch
        = std::chrono::duration<double>(seconds + referenceDateInUnixSeconds);
    // The largest count rounds up to a power of two as a double, itself outside the range.
    const double limit = static_cast<double>(WallTime::duration::max().count());
    if (sinceUnixEpoch.count() >= limit)
        return WallTime::max();
    if (sinceUnixEpoch.count() <= -limit)
        return WallTime::min();
    return WallTime(std::chrono::duration_cast<WallTime::duration>(sinceUnixEpoch));
}

} // namespace lumenfly
