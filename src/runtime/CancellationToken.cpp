#include "runtime/CancellationToken.h"

#include <mutex>

namespace lumenfly {
namespace detail {

struct CancellationState {
    // Guards the flag together with registration, so a callback added while another thread
    // cancels runs exactly once: either from cancel() or at once in onCancel().
    mutable std::mutex mutex;
    bool isCancelled = false;
    SubscriberList<> callbacks;
};

} // namespace detail

bool CancellationToken::isCancelled() const
{
    if (!state)
        return false;
    std::lock_guard lock(state->mutex);
    return state->isCancelled;
}

Subscription CancellationToken::onCancel(std::function<void()> callback) const
{
    if (!state)
        return {};
    {
        std::lock_guard lock(state->mutex);
        if (!state->isCancelled)
            return state->callbacks.add(std::move(callback));
    }
    callback();
    return {};
}

CancellationSource::CancellationSource() : state(std::make_shared<detail::CancellationState>()) {}

void CancellationSource::cancel()
{
    {
        std::lock_guard lock(state->mutex);
        if (state->isCancelled)
            return;
        state->isCancelled = true;
    }
    state->callbacks.notify();
}

bool CancellationSource::isCancelled() const
{
    return token().isCancelled();
}

} // namespace lumenfly
