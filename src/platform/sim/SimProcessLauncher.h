#pragma once

#include "platform/ProcessLauncher.h"

#include <memory>
#include <vector>

namespace lumenfly {

class ManualClock;

// Processes that follow a script in virtual time; nothing runs for real. A wait that would block
// moves the attached clock on, to the next thing the script has happen or by the whole wait, so
// use it on the test's thread, from a ManualExecutor's lane.
class SimProcessLauncher final : public ProcessLauncher {
public:
    enum class Stream { output, error };

    struct Write {
        // Since the start.
        Seconds at {};
        Stream stream = Stream::output;
        QByteArray bytes {};
    };

    // A process the leader started that stays in its group when the leader ends, until a signal
    // ends it.
    struct GroupMember {
        // It was handed the leader's standard output and error and keeps them open while it runs.
        bool holdsOutput = false;
        bool ignoresTerminate = false;
    };

    // How each process started from now on behaves.
    struct Script {
        // Lost when written after both streams closed or reading stopped.
        std::vector<Write> writes {};
        // Since the start, when the leader exits by itself; unset, it runs until a signal ends it.
        std::optional<Seconds> exitsAt {};
        std::int32_t exitCode = 0;
        bool ignoresTerminate = false;
        std::vector<GroupMember> leftBehind {};
    };

    struct SentSignal {
        // Since the start.
        Seconds at;
        ProcessSignal signal;

        bool operator==(const SentSignal&) const = default;
    };

    // One started process, as a test looks at it.
    struct Started {
        ProcessLaunch launch;
        std::vector<SentSignal> signalsSent;
        bool isLeaderRunning = false;
        // Members of its group besides the leader that still run.
        int membersLeft = 0;
        // Whether its handle is gone.
        bool isReleased = false;
    };

    explicit SimProcessLauncher(ManualClock* clock = nullptr) : clock(clock) {}

    void attachClock(ManualClock* attached) { clock = attached; }

    std::expected<std::unique_ptr<LaunchedProcess>, QString> start(const ProcessLaunch& launch) override;

    // Processes in the order they started.
    std::vector<Started> started() const;

    Script script;
    // When set, every start fails with this reason.
    std::optional<QString> startFailure;

private:
    struct State;
    class Handle;

    ManualClock* clock;
    std::vector<std::shared_ptr<State>> processes;
};

} // namespace lumenfly
