#pragma once

#include "runtime/FileDescriptor.h"

#include <functional>
#include <memory>

class QSocketNotifier;

namespace lumenfly {

// Tells when the wall clock jumps: set by hand or by a time service, and when the machine resumes
// from sleep. The kernel cancels a wall-clock timer that asked for it at each such jump, so nothing
// wakes the process in between. Made and told on one thread with an event loop (main).
class ClockJumpWatch final {
public:
    // A wall-clock timer set far ahead that the kernel cancels at each jump; -1 where there is none.
    static int openCancelledOnJump();

    explicit ClockJumpWatch(std::function<void()> onJump) : ClockJumpWatch(openCancelledOnJump(), std::move(onJump)) {}
    // Watches `descriptor` (taken over) instead: each time it becomes readable is one jump, however
    // often it was raised meanwhile.
    ClockJumpWatch(int descriptor, std::function<void()> onJump);
    ~ClockJumpWatch();
    ClockJumpWatch(const ClockJumpWatch&) = delete;
    ClockJumpWatch& operator=(const ClockJumpWatch&) = delete;

    bool isWatching() const { return descriptor.isOpen(); }

private:
    void onReadable();

    FileDescriptor descriptor;
    std::function<void()> onJump;
    std::unique_ptr<QSocketNotifier> notifier;
};

} // namespace lumenfly
