#pragma once

#include "runtime/Executor.h"
#include "runtime/Subject.h"

#include <atomic>
#include <functional>
#include <memory>

namespace lumenfly {

// Hands each event, whatever thread sent it, to onEvent on the main queue in a turn of its own.
// Ending the subscription also drops the events still on their way, so an owner that holds it and
// is destroyed on the main thread is never called afterwards.
template <typename Event>
[[nodiscard]] Subscription subscribeOnMain(Executor& executor, Subject<Event>& subject, std::function<void(const Event&)> onEvent)
{
    auto isActive = std::make_shared<std::atomic<bool>>(true);
    auto callback = std::make_shared<std::function<void(const Event&)>>(std::move(onEvent));
    Queue& main = executor.main();
    auto source = std::make_shared<Subscription>(subject.subscribe([&main, isActive, callback](const Event& event) {
        main.post([isActive, callback, event] {
            if (isActive->load())
                (*callback)(event);
        });
    }));
    return Subscription([isActive, source] {
        isActive->store(false);
        source->cancel();
    });
}

} // namespace lumenfly
