#pragma once

#include "runtime/Subscription.h"

#include <functional>
#include <utility>

namespace lumenfly {

// A value that tells its observers when it really changes. What counts as a change is the
// equality given at construction (operator== by default).
template <typename T>
class Observable {
public:
    using Equality = std::function<bool(const T&, const T&)>;

    explicit Observable(T initial = T {}, Equality equal = std::equal_to<T> {})
        : current(std::move(initial)), isEqual(std::move(equal))
    {
    }
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return current; }
    operator const T&() const { return current; }

    // Returns whether the value changed (and observers were told).
    bool set(T value)
    {
        if (isEqual(current, value))
            return false;
        current = std::move(value);
        observers.notify(current);
        return true;
    }
    // Stores the value even when it counts as equal, and tells the observers only when it does
    // not. Returns whether it told them.
    bool store(T value)
    {
        const bool isChange = !isEqual(current, value);
        current = std::move(value);
        if (isChange)
            observers.notify(current);
        return isChange;
    }
    Observable& operator=(T value)
    {
        set(std::move(value));
        return *this;
    }

    [[nodiscard]] Subscription observe(std::function<void(const T&)> onChange)
    {
        return observers.add(std::move(onChange));
    }

private:
    T current;
    Equality isEqual;
    SubscriberList<T> observers;
};

} // namespace lumenfly
