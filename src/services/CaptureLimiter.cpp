#include "services/CaptureLimiter.h"

#include "runtime/Executor.h"
#include "runtime/Observation.h"

namespace lumenfly {

struct CaptureLimiter::State {
    Executor& executor;
    int inUse = 0;
    std::deque<std::coroutine_handle<>> waiting;

    void release()
    {
        assertOnMainThread();
        if (waiting.empty()) {
            if (inUse > 0)
                --inUse;
            return;
        }
        // The slot passes straight to the oldest waiter, so a newcomer arriving before it resumes
        // cannot overtake it, nor push the count past the limit.
        const auto oldest = waiting.front();
        waiting.pop_front();
        executor.main().post([oldest] { oldest.resume(); });
    }
};

CaptureLimiter::CaptureLimiter(Executor& executor) : state(std::make_shared<State>(State {executor, 0, {}})) {}

CaptureLimiter::~CaptureLimiter()
{
    // Left in line, their frames would never end; woken later, they find no slot and leave.
    auto waiting = std::move(state->waiting);
    Executor& executor = state->executor;
    state.reset();
    for (const auto coroutine : waiting)
        executor.main().post([coroutine] { coroutine.resume(); });
}

bool CaptureLimiter::Acquisition::await_ready()
{
    assertOnMainThread();
    const auto limiter = state.lock();
    if (!limiter)
        return true;
    if (limiter->inUse >= limit)
        return false;
    ++limiter->inUse;
    return true;
}

void CaptureLimiter::Acquisition::await_suspend(std::coroutine_handle<> coroutine)
{
    // await_ready saw the limiter a moment ago on this same thread, so it still stands.
    state.lock()->waiting.push_back(coroutine);
}

void CaptureLimiter::Release::operator()() const
{
    if (const auto limiter = state.lock())
        limiter->release();
}

void CaptureLimiter::release()
{
    state->release();
}

int CaptureLimiter::running() const
{
    return state->inUse;
}

int CaptureLimiter::waitingCount() const
{
    return int(state->waiting.size());
}

} // namespace lumenfly
