#pragma once

#include <atomic>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace lumenfly {

// A signal another thread raises to wake one that polls its descriptor. Any thread.
class Wake {
public:
    Wake() : descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Wake()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

    // Readable once raised, until taken; -1 when the system gave none.
    int fileDescriptor() const { return descriptor; }

    void raise()
    {
        isRaised = true;
        if (descriptor >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(descriptor, &one, sizeof one);
        }
    }

    // Whether it was raised since the last call.
    bool take()
    {
        if (descriptor >= 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(descriptor, &count, sizeof count);
        }
        return isRaised.exchange(false);
    }

private:
    int descriptor;
    std::atomic<bool> isRaised = false;
};

} // namespace lumenfly
