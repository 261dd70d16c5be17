#pragma once

#include "runtime/Clock.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace lumenfly {

struct ProcessLaunch {
    // The program's path first, then its arguments. The path is taken as it is: no search of PATH.
    QStringList arguments;
    QString workingDirectory;
    // Laid over the application's own environment.
    QMap<QString, QString> environment;
    // What is kept of each stream; the rest is still read, so the process never stalls on a full pipe.
    std::int64_t outputLimit = 0;
    std::int64_t errorLimit = 0;
};

// One output stream of a launched process, as read so far.
struct CapturedStream {
    // At most the stream's limit, from its start.
    QByteArray bytes;
    // Read beyond the limit and not kept.
    std::int64_t dropped = 0;
    // Until the stream ends or reading stops.
    bool isOpen = true;

    bool operator==(const CapturedStream&) const = default;
};

enum class ProcessSignal { terminate, kill };

struct ProcessExit {
    // The exit code, or the number of the signal that ended the process; -1 when it cannot be learned.
    std::int32_t status = 0;
    bool isSignal = false;

    bool operator==(const ProcessExit&) const = default;
};

// A process started by a ProcessLauncher, the leader of a process group of its own. Its group here
// means the leader and every process descended from it, also those that left its process group
// or session, or whose parent ended. One thread at a time uses it. Destroying it closes its
// streams and kills what is left of its group.
class LaunchedProcess {
public:
    virtual ~LaunchedProcess() = default;

    // Blocks until a stream has news (data or its end), the leader ends, or `timeout` has passed.
    virtual void waitFor(Seconds timeout) = 0;
    // Takes what the streams hold at this moment, without waiting for more, and closes them.
    virtual void stopReading() = 0;
    virtual const CapturedStream& output() const = 0;
    virtual const CapturedStream& error() const = 0;
    // How the leader ended; nothing while it runs. Never waits.
    virtual std::optional<ProcessExit> exitStatus() = 0;
    // Sends the signal to every process in the group.
    virtual void signalGroup(ProcessSignal signal) = 0;
    // Whether anything the leader left behind still runs. Asked once the leader has ended.
    virtual bool hasGroupMembersLeft() = 0;
    // Makes the wait in progress, or else the next one, return at once. Callable from any thread,
    // also after this process is gone.
    virtual std::function<void()> interrupter() = 0;
};

// Starts processes; safe to call from any thread.
class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;

    // The process leads a new process group and starts with default signal handling, whatever this
    // process blocks or ignores. On failure, the reason as the system words it.
    virtual std::expected<std::unique_ptr<LaunchedProcess>, QString> start(const ProcessLaunch& launch) = 0;
};

} // namespace lumenfly
