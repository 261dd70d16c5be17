#include "services/CaptureLimiter.h"

#include "runtime/Executor.h"
#include "runtime/Observation.h"

namespace lumenfly {

CaptureLimiter::CaptureLimiter(Executor& executor) : executor(executor) {}

bool CaptureLimiter::Acquisition::await_ready()
{
    assertOnMainThread();
    if (limiter.inUse >= limit)
        return false;
    ++limiter.inUse;
    return true;
}

void CaptureLimiter::Acquisition::await_suspend(std::coroutine_handle<> coroutine)
{
    limiter.waiting.push_back(coroutine);
}

void CaptureLimiter::release()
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

} // namespace lumenfly
