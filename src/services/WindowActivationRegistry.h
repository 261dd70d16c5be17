#pragma once

#include "runtime/Clock.h"
#include "runtime/Subscription.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace glassmith {
class Glassmith;
}

namespace lumenfly {

// When each window was last brought forward: by our own activations and by the focus changes the
// window module reports. Nothing is recorded before start(). A window the module reports gone is
// forgotten. Held in a shared_ptr by whoever builds the services; window events arrive on any
// thread, everything else comes from the main thread.
class WindowActivationRegistry {
public:
    WindowActivationRegistry(std::shared_ptr<glassmith::Glassmith> facade, const Clock& clock);
    ~WindowActivationRegistry();
    WindowActivationRegistry(const WindowActivationRegistry&) = delete;
    WindowActivationRegistry& operator=(const WindowActivationRegistry&) = delete;

    void start();

    // Now, as our own activation of the window.
    void recordActivation(std::uint32_t windowID);
    std::optional<WallTime> lastActivation(std::uint32_t windowID) const;

private:
    struct State;

    // The state outlives the registry for an event already being delivered on another thread.
    std::shared_ptr<State> state;
    std::shared_ptr<glassmith::Glassmith> facade;
    const Clock& clock;
    Subscription cancellable;
};

} // namespace lumenfly
