#include "runtime/ClockJumpWatch.h"

#include <QSocketNotifier>

#include <cstdint>
#include <limits>
#include <ctime>

#include <sys/timerfd.h>

namespace lumenfly {

namespace {

// Set again after each cancellation, which ends the timer's interest in jumps.
void armFarAhead(int descriptor)
{
    itimerspec farAhead {};
    farAhead.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    ::timerfd_settime(descriptor, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &farAhead, nullptr);
}

} // namespace

int ClockJumpWatch::openCancelledOnJump()
{
    const int descriptor = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (descriptor >= 0)
        armFarAhead(descriptor);
    return descriptor;
}

ClockJumpWatch::ClockJumpWatch(int descriptor, std::function<void()> onJump)
    : descriptor(descriptor)
    , onJump(std::move(onJump))
{
    if (!this->descriptor.isOpen())
        return;
    notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { onReadable(); });
}

ClockJumpWatch::~ClockJumpWatch()
{
    if (notifier)
        notifier->setEnabled(false);
}

void ClockJumpWatch::onReadable()
{
    // A cancelled timer answers ECANCELED; a counter hands over what was added. Either way it is
    // drained, so one jump is told once.
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(descriptor.get(), &count, sizeof count);
    armFarAhead(descriptor.get());
    if (onJump)
        onJump();
}

} // namespace lumenfly
