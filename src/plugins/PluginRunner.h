#pragma once

#include "runtime/CancellationToken.h"
#include "runtime/Clock.h"
#include "runtime/Executor.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>

namespace lumenfly {

class ProcessLauncher;

struct PluginRunResult {
    // Decoded as UTF-8; "" when it is not valid UTF-8 or the process did not start.
    QString stdout;
    bool timedOut = false;
    // The exit code, or the number of the signal that ended the process; -1 when it did not start.
    std::int32_t exitStatus = 0;

    bool operator==(const PluginRunResult&) const = default;
};

// Runs one plugin file and hands back what it printed.
class PluginRunner {
public:
    virtual ~PluginRunner() = default;

    // Always ends, also when the process cannot start. `environment` is laid over the
    // application's own. Await it from main or a serial queue: the caller resumes there.
    // Cancelling ends the run as its time limit would, at once, without counting as a time-out;
    // what it delivers then is of no use.
    virtual QCoro::Task<PluginRunResult> run(QString file, Seconds timeout, QMap<QString, QString> environment,
        CancellationToken cancellation) const = 0;
};

// Runs the file through `shellPath -l -c '<file>'` in the file's folder. Its group is the plugin
// and everything it started, also what left its process group or session. At the time limit the
// group gets SIGTERM, and SIGKILL half a second later. When the plugin has ended but something it
// left behind still holds its output, reading stops a second later, and never after the limit.
// Once the plugin has ended and its output is read, what is left of its group gets SIGTERM too,
// and SIGKILL half a second later. Standard error goes to the log only, as private text.
class SystemPluginRunner final : public PluginRunner {
public:
    // What a run keeps of each stream; the rest is read and dropped.
    static constexpr std::int64_t outputLimit = 1 << 20;
    static constexpr std::int64_t errorLimit = 64 << 10;

    // `executor` and `launcher` outlive every run. Each run is watched on the executor's blocking
    // pool; one whose watch the executor drops ends at once, its processes killed.
    SystemPluginRunner(Executor& executor, ProcessLauncher& launcher, QString shellPath);

    // `timeout` is in seconds: one longer than a year, +infinity included, counts as a year; NaN or a
    // negative one leaves no time.
    QCoro::Task<PluginRunResult> run(QString file, Seconds timeout, QMap<QString, QString> environment,
        CancellationToken cancellation) const override;

    QString shellPath;

private:
    Executor* executor;
    ProcessLauncher* launcher;
};

} // namespace lumenfly
