#pragma once

#include "runtime/Subscription.h"

namespace lumenfly {

// Publishes events to whoever subscribes; events reach the subscribers on the publishing thread.
template <typename Event>
class Subject {
public:
    [[nodiscard]] Subscription subscribe(std::function<void(const Event&)> onEvent)
    {
        return subscribers.add(std::move(onEvent));
    }
    void send(const Event& event) const { subscribers.notify(event); }
    bool hasSubscribers() const { return !subscribers.isEmpty(); }

private:
    SubscriberList<Event> subscribers;
};

} // namespace lumenfly
