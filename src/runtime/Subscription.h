/*
 * Ties each registered callback to a movable token that removes it. SubscriberList::add stores the
 * callback under an id and returns a Subscription whose action erases that id; notify works on a
 * copy of the entries. The token reaches the list's state through a weak pointer, so either may be
 * destroyed first.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace lumenfly {

// A token that keeps one subscription alive; destroying it (or calling cancel) ends it.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancelAction(std::move(cancel)) {}
    // A moved-from std::function may still hold its target, so the source is emptied explicitly;
    // otherwise both tokens could run the action.
    Subscription(Subscription&& other) noexcept : cancelAction(std::exchange(other.cancelAction, {})) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        // Without this check, assigning a token to itself would end its subscription.
        if (this != &other) {
            cancel();
            cancelAction = std::exchange(other.cancelAction, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        // The action is taken out before it runs, so a second or nested cancel finds nothing to
        // do.
        if (auto action = std::exchange(cancelAction, {}))
            action();
    }
    bool isActive() const { return static_cast<bool>(cancelAction); }

private:
    std::function<void()> cancelAction;
};

// Callbacks registered by token. Thread-safe; a callback is called without the lock held, so it
// may subscribe, unsubscribe or publish again.
template <typename... Args>
class SubscriberList {
public:
    using Callback = std::function<void(const Args&...)>;

    SubscriberList() : state(std::make_shared<State>()) {}
    SubscriberList(const SubscriberList&) = delete;
    SubscriberList& operator=(const SubscriberList&) = delete;

    [[nodiscard]] Subscription add(Callback callback)
    {
        std::lock_guard lock(state->mutex);
        // Ids count up and are not reused, so a token can erase only its own entry.
        const auto id = state->nextId++;
        state->entries.push_back({id, std::make_shared<Callback>(std::move(callback))});
        return Subscription([weak = std::weak_ptr<State>(state), id] {
            if (auto locked = weak.lock()) {
                std::lock_guard lock(locked->mutex);
                std::erase_if(locked->entries, [id](const Entry& entry) { return entry.id == id; });
            }
        });
    }

    void notify(const Args&... args) const
    {
        // Callbacks added during a notification wait for the next one. If A cancels B and adds C,
        // B is skipped and C is not yet called.
        std::vector<Entry> snapshot;
        {
            std::lock_guard lock(state->mutex);
            snapshot = state->entries;
        }
        for (const auto& entry : snapshot) {
            if (isStillSubscribed(entry.id))
                (*entry.callback)(args...);
        }
    }

    bool isEmpty() const
    {
        std::lock_guard lock(state->mutex);
        return state->entries.empty();
    }

private:
    struct Entry {
        std::uint64_t id;
        // Shared with the snapshots in notify, so a callback that cancels itself stays alive until
        // it returns.
        std::shared_ptr<Callback> callback;
    };
    struct State {
        std::mutex mutex;
        std::uint64_t nextId = 1;
        std::vector<Entry> entries;
    };

    // A callback ended by an earlier callback of the same notification is not called.
    bool isStillSubscribed(std::uint64_t id) const
    {
        std::lock_guard lock(state->mutex);
        for (const auto& entry : state->entries)
            if (entry.id == id)
                return true;
        return false;
    }

    std::shared_ptr<State> state;
};

} // namespace lumenfly
