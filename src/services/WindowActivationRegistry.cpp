#include "services/WindowActivationRegistry.h"

#include "Glassmith/facade/Glassmith.h"

#include <mutex>
#include <unordered_map>

namespace lumenfly {

struct WindowActivationRegistry::State {
    // The module's interaction time of a window as last reported, with the bounds it came with.
    struct Seen {
        WallTime interaction;
        RectF bounds;
    };
    struct Entry {
        std::optional<Seen> seen;
        std::optional<WallTime> activated;
    };

    mutable std::mutex lock;
    std::unordered_map<std::uint32_t, Entry> entries;

    // Callers hold the lock. Never moves a window's time back.
    void stamp(Entry& entry, WallTime time) const
    {
        if (!entry.activated || *entry.activated < time)
            entry.activated = time;
    }

    void handle(const glassmith::WindowEvent& event)
    {
        std::lock_guard guard(lock);
        if (const auto* appeared = std::get_if<glassmith::WindowEvent::WindowAppeared>(&event.event)) {
            const auto& window = appeared->window;
            entries[window.id].seen = Seen {window.lastInteractionTime, window.bounds};
        } else if (const auto* changed = std::get_if<glassmith::WindowEvent::WindowChanged>(&event.event)) {
            const auto& window = changed->window;
            Entry& entry = entries[window.id];
            // The tracker moves the time forward when the window gains focus and also when it is
            // moved or resized; only the first is an activation, and it keeps the bounds as they were.
            if (entry.seen && window.lastInteractionTime > entry.seen->interaction && window.bounds == entry.seen->bounds)
                stamp(entry, window.lastInteractionTime);
            entry.seen = Seen {window.lastInteractionTime, window.bounds};
        } else if (const auto* gone = std::get_if<glassmith::WindowEvent::WindowDisappeared>(&event.event)) {
            entries.erase(gone->windowID);
        }
    }
};

WindowActivationRegistry::WindowActivationRegistry(std::shared_ptr<glassmith::Glassmith> facade, const Clock& clock)
    : facade(std::move(facade))
    , clock(clock)
{
}

WindowActivationRegistry::~WindowActivationRegistry() = default;

void WindowActivationRegistry::start()
{
    if (state)
        return;
    state = std::make_shared<State>();
    cancellable = facade->windowEvents().subscribe([weak = std::weak_ptr<State>(state)](const glassmith::WindowEvent& event) {
        if (const auto alive = weak.lock())
            alive->handle(event);
    });
    // Without a first reading, the first focus of a window known before the start would go
    // unnoticed; an event that came in since subscribing is newer and stays.
    const auto windows = facade->allWindows();
    std::lock_guard guard(state->lock);
    for (const auto& window : windows) {
        auto& entry = state->entries[window.id];
        if (!entry.seen)
            entry.seen = State::Seen {window.lastInteractionTime, window.bounds};
    }
}

void WindowActivationRegistry::recordActivation(std::uint32_t windowID)
{
    if (!state)
        return;
    const WallTime now = clock.now();
    std::lock_guard guard(state->lock);
    state->stamp(state->entries[windowID], now);
}

std::optional<WallTime> WindowActivationRegistry::lastActivation(std::uint32_t windowID) const
{
    if (!state)
        return std::nullopt;
    std::lock_guard guard(state->lock);
    const auto found = state->entries.find(windowID);
    if (found == state->entries.end())
        return std::nullopt;
    return found->second.activated;
}

} // namespace lumenfly
