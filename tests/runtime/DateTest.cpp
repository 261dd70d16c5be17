/*
 * Converts seconds counted from a reference instant to wall time and back. Values beyond the range
 * of WallTime stop at its nearest end, and a value that is no number gives the reference itself.
 */
#include "runtime/Date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lumenfly;

TEST(DateTest, AnyNumberTheFileHoldsGivesAWallTimeInRange)
{
    using namespace std::chrono;
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const WallTime reference = WallTime(seconds(978307200));
    struct Case {
        const char* name;
        double seconds;
        WallTime expected;
    };
    // 129600.5 is 36 × 3600 s plus half a second; -978307201 cancels the reference's 978307200 and
    // leaves -1.
    const Case cases[] = {
        {"the reference date", 0, reference},
        {"a day and a half later", 129600.5, reference + hours(36) + milliseconds(500)},
        {"before 1970", -978307201, WallTime(seconds(-1))},
        {"far beyond the range", 1e300, WallTime::max()},
        {"far before the range", -1e300, WallTime::min()},
        {"infinity", infinity, WallTime::max()},
        {"minus infinity", -infinity, WallTime::min()},
        {"no number", std::nan(""), reference},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Date {c.seconds}.wallTime(), c.expected);
    }
    EXPECT_EQ(Date::fromWallTime(reference + seconds(90)), Date {90});
}
