#pragma once

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace lumenfly::test {

// The time this thread spent running or sleeping, without the time it waited for a processor: what
// the loop's own work and its waits cost, whatever else loads the machine.
inline std::chrono::nanoseconds runnableWait()
{
    std::ifstream stats("/proc/thread-self/schedstat");
    long long running = 0;
    long long waiting = 0;
    stats >> running >> waiting;
    return std::chrono::nanoseconds(waiting);
}

// The longest stretch between two turns of the main loop while it runs, less the time the thread
// waited for a processor within it.
class LoopProbe {
public:
    LoopProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(std::chrono::milliseconds(1));
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        last = std::chrono::steady_clock::now();
        lastWait = runnableWait();
        timer.start();
    }

    std::chrono::nanoseconds longestGap() const { return longest; }

private:
    void tick()
    {
        const auto now = std::chrono::steady_clock::now();
        const auto wait = runnableWait();
        // The timer's own interval is no gap.
        const auto gap = (now - last) - (wait - lastWait) - std::chrono::nanoseconds(std::chrono::milliseconds(1));
        longest = std::max(longest, gap);
        last = now;
        lastWait = wait;
    }

    QTimer timer;
    std::chrono::steady_clock::time_point last;
    std::chrono::nanoseconds lastWait {};
    std::chrono::nanoseconds longest {};
};

} // namespace lumenfly::test
