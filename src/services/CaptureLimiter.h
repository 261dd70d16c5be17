#pragma once

#include <coroutine>
#include <deque>
#include <memory>

namespace lumenfly {

class Executor;

// Bounds how many full-size captures the window tiles run at once; the others wait their turn,
// oldest first. Confined to the main thread, which stands in for an actor of its own: every
// acquire and release runs there, so the counters need no lock.
//
// A waiter whose task is cancelled is not woken early: it gets its slot in turn, and its caller
// sees the cancellation and releases. A capture may outlast the limiter (its tile's task ends only
// at its next check), so a slot is given back through a Release, which does nothing once the
// limiter is gone; waiters still in line then are woken without a slot.
class CaptureLimiter {
    struct State;

public:
    static constexpr int limit = 4;

    explicit CaptureLimiter(Executor& executor);
    ~CaptureLimiter();
    CaptureLimiter(const CaptureLimiter&) = delete;
    CaptureLimiter& operator=(const CaptureLimiter&) = delete;

    class [[nodiscard]] Acquisition {
    public:
        explicit Acquisition(std::weak_ptr<State> state) : state(std::move(state)) {}
        bool await_ready();
        void await_suspend(std::coroutine_handle<> coroutine);
        // Whether the caller holds a slot: not when the limiter ended while it waited.
        bool await_resume() const { return !state.expired(); }

    private:
        std::weak_ptr<State> state;
    };

    // Gives back a slot of the limiter it came from, if that limiter still stands.
    class Release {
    public:
        explicit Release(std::weak_ptr<State> state) : state(std::move(state)) {}
        void operator()() const;

    private:
        std::weak_ptr<State> state;
    };

    // Done once the caller holds a slot.
    Acquisition acquire() { return Acquisition(state); }
    // Gives a slot back; the oldest waiter takes it over.
    void release();
    // For a caller whose await may outlast this limiter.
    Release releaser() const { return Release(state); }

    int running() const;
    int waitingCount() const;

private:
    std::shared_ptr<State> state;
};

} // namespace lumenfly
