#pragma once

#include <coroutine>
#include <deque>

namespace lumenfly {

class Executor;

// Bounds how many full-size captures the window tiles run at once; the others wait their turn,
// oldest first. Confined to the main thread, which stands in for an actor of its own: every
// acquire and release runs there, so the counters need no lock.
//
// A waiter whose task is cancelled is not woken early: it gets its slot in turn, and its caller
// sees the cancellation and releases.
class CaptureLimiter {
public:
    static constexpr int limit = 4;

    explicit CaptureLimiter(Executor& executor);
    CaptureLimiter(const CaptureLimiter&) = delete;
    CaptureLimiter& operator=(const CaptureLimiter&) = delete;

    class [[nodiscard]] Acquisition {
    public:
        explicit Acquisition(CaptureLimiter& limiter) : limiter(limiter) {}
        bool await_ready();
        void await_suspend(std::coroutine_handle<> coroutine);
        void await_resume() const {}

    private:
        CaptureLimiter& limiter;
    };

    // Done once the caller holds a slot.
    Acquisition acquire() { return Acquisition(*this); }
    // Gives a slot back; the oldest waiter takes it over.
    void release();

    int running() const { return inUse; }
    int waitingCount() const { return int(waiting.size()); }

private:
    Executor& executor;
    int inUse = 0;
    std::deque<std::coroutine_handle<>> waiting;
};

} // namespace lumenfly
