#pragma once

#include "runtime/Subscription.h"

#include <functional>
#include <memory>

namespace lumenfly {

namespace detail {
struct CancellationState;
}

// The observing side of a cancellation. A default token is never cancelled. Thread-safe.
class CancellationToken {
public:
    CancellationToken() = default;

    bool isCancelled() const;
    // The callback runs once, on the thread that cancels; at once if already cancelled.
    [[nodiscard]] Subscription onCancel(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state) : state(std::move(state)) {}

    std::shared_ptr<detail::CancellationState> state;
};

// The owning side: whoever holds it may cancel every token made from it. Thread-safe.
class CancellationSource {
public:
    CancellationSource();

    CancellationToken token() const { return CancellationToken(state); }
    void cancel();
    bool isCancelled() const;

private:
    std::shared_ptr<detail::CancellationState> state;
};

} // namespace lumenfly
