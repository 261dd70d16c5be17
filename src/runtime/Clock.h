#pragma once

#include <chrono>

namespace lumenfly {

// Durations are seconds as doubles, as the application's timers and time-outs are written.
using Seconds = std::chrono::duration<double>;
using WallTime = std::chrono::system_clock::time_point;

// Every reading of time goes through a Clock, so tests can run on virtual time.
class Clock {
public:
    virtual ~Clock() = default;

    // Calendar time.
    virtual WallTime now() const = 0;
    // Monotonic time that keeps counting while the machine sleeps.
    virtual Seconds continuous() const = 0;
    // Monotonic time that stops while the machine sleeps.
    virtual Seconds uptime() const = 0;
};

class SystemClock final : public Clock {
public:
    WallTime now() const override;
    Seconds continuous() const override;
    Seconds uptime() const override;
};

} // namespace lumenfly
