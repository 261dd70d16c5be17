#pragma once

#include "runtime/Executor.h"

#include <chrono>
#include <functional>
#include <memory>

namespace lumenfly {

// Virtual time for tests. It starts at a fixed date, and its monotonic readings start well above
// zero, as a real machine's do.
class ManualClock final : public Clock {
public:
    WallTime now() const override;
    Seconds continuous() const override;
    Seconds uptime() const override;

    // Moves every reading forward. With a ManualExecutor, use its advance() so timers fire.
    void advance(Seconds duration);
    // The machine sleeps: wall and continuous time move on, uptime stands still, so timers wait.
    void sleepMachine(Seconds duration);

private:
    friend class ManualExecutor;

    // Time passed since the clock was made.
    std::chrono::nanoseconds continuousTime {};
    std::chrono::nanoseconds uptimeTime {};
};

// Runs every queue as a lane on the test's thread, in a fixed order: work by the time it became
// ready, posted work at the clock's reading when posted and a timer at its fire time, then by order
// of posting or scheduling. So a timer that falls due while work moves the clock (a hung call)
// runs before the work posted after that. Nothing runs until the test drives it.
// Timers count uptime, as the system's timers do. Driving it from inside its own work is ignored.
class ManualExecutor final : public Executor {
public:
    ManualExecutor();
    ~ManualExecutor() override;
    ManualExecutor(const ManualExecutor&) = delete;
    ManualExecutor& operator=(const ManualExecutor&) = delete;

    const Clock& clock() const override;
    ManualClock& manualClock();
    Queue& main() override;
    Queue& serialQueue(const QString& name) override;
    Queue& pool() override;
    Queue& blockingPool() override;
    Queue* currentQueue() const override;
    [[nodiscard]] Subscription onAboutToBlock(std::function<void()> hook) override;

    // Moves time forward by duration, firing each timer at its own time and running the work
    // that becomes ready in between.
    void advance(Seconds duration);
    // Runs all work that is ready now, including work it posts and timers that fall due while that
    // work moves the clock; time stands still otherwise.
    void runUntilIdle();
    // Runs ready work and jumps to the next timer until isDone() holds, nothing is left, or limit
    // has passed (the clock then stands at the limit). Returns whether isDone() held.
    bool runUntil(const std::function<bool()>& isDone, Seconds limit);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace lumenfly
