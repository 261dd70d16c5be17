#include "plugins/PluginRunner.h"

#include "runtime/AppLog.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <coroutine>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumenfly {
namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// After the deadline's SIGTERM, what is left of the group gets SIGKILL this much later.
constexpr auto killGrace = 500ms;
// How long output is still read after the plugin's own process ended.
constexpr auto readingGrace = 1s;
// Without a process descriptor, how often the watcher looks whether the plugin ended.
constexpr auto exitPollInterval = 10ms;

// Decodes strictly: a single bad byte, or a character cut at the end, gives nothing.
std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Where a run kept only the start of a stream, the cut may split a character: that half is dropped.
QByteArray withoutCutCharacter(QByteArray bytes)
{
    qsizetype start = bytes.size();
    while (start > 0 && start > bytes.size() - 4 && (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return bytes;
    const auto lead = static_cast<unsigned char>(bytes[start - 1]);
    const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > bytes.size() - (start - 1))
        bytes.truncate(start - 1);
    return bytes;
}

// One output stream of the plugin: the read end of its pipe and what is kept of it.
struct Capture {
    Capture(int descriptor, std::int64_t limit) : descriptor(descriptor), limit(limit) {}

    bool isOpen() const { return descriptor >= 0; }

    void close()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
    }

    // Reads once; closes at end of file or on an error other than "nothing there yet".
    void readOnce()
    {
        std::array<char, 65536> chunk;
        const ssize_t count = ::read(descriptor, chunk.data(), chunk.size());
        if (count > 0)
            keep(chunk.data(), count);
        else if (count == 0 || (errno != EAGAIN && errno != EINTR))
            close();
    }

    // Reads what the pipe holds at this moment and no more, so a writer cannot keep us here.
    void drain()
    {
        int available = 0;
        if (isOpen() && ::ioctl(descriptor, FIONREAD, &available) == 0) {
            std::vector<char> rest(static_cast<std::size_t>(available));
            qsizetype got = 0;
            while (got < available) {
                const ssize_t count = ::read(descriptor, rest.data() + got, rest.size() - static_cast<std::size_t>(got));
                if (count <= 0)
                    break;
                got += count;
            }
            keep(rest.data(), got);
        }
        close();
    }

    std::optional<QString> text() const { return decodeUtf8(dropped > 0 ? withoutCutCharacter(bytes) : bytes); }

    void keep(const char* data, qsizetype count)
    {
        const qsizetype room = static_cast<qsizetype>(std::max<std::int64_t>(0, limit - bytes.size()));
        bytes.append(data, std::min(room, count));
        dropped += count - std::min(room, count);
    }

    int descriptor;
    std::int64_t limit;
    QByteArray bytes;
    std::int64_t dropped = 0;
};

// Everything one run needs after it started; shared by the awaiting coroutine and the watcher.
struct Run {
    Run(QString file, pid_t pid, int processDescriptor, int output, int error, SteadyClock::time_point deadline)
        : file(std::move(file))
        , pid(pid)
        , processDescriptor(processDescriptor)
        , output(output, SystemPluginRunner::outputLimit)
        , error(error, SystemPluginRunner::errorLimit)
        , deadline(deadline)
    {
    }

    QString file;
    pid_t pid;
    int processDescriptor;
    Capture output;
    Capture error;
    SteadyClock::time_point deadline;

    PluginRunResult result;
    std::coroutine_handle<> waiter;
    Queue* home = nullptr;
};

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

// The path as one single-quoted shell word.
QByteArray shellQuoted(const QString& path)
{
    QByteArray quoted = QFile::encodeName(path);
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

// The application's environment with `overlay` set on top.
std::vector<QByteArray> environmentWith(const QMap<QString, QString>& overlay)
{
    std::vector<QByteArray> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray text(*entry);
        const qsizetype equals = text.indexOf('=');
        const QString name = QString::fromLocal8Bit(equals < 0 ? text : text.left(equals));
        if (!overlay.contains(name))
            entries.push_back(text);
    }
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
        if (!it.key().isEmpty() && !it.key().contains(u'='))
            entries.push_back(it.key().toLocal8Bit() + '=' + it.value().toLocal8Bit());
    }
    return entries;
}

void logDropped(const Run& run, const Capture& capture, const char* stream)
{
    if (capture.dropped > 0)
        AppLog::providers().info("plugin %{public}s: %{public}s обрезан до %lld байт, отброшено %lld",
            {fileName(run.file), stream, static_cast<long long>(capture.limit), static_cast<long long>(capture.dropped)});
}

void signalGroup(pid_t pid, int signal, bool includingLeader)
{
    ::kill(-pid, signal);
    if (includingLeader)
        ::kill(pid, signal);
}

// Without reaping it, so its id cannot pass to another process while signals may still go to it.
// A child that someone else reaped counts as ended.
bool hasEnded(pid_t pid)
{
    siginfo_t info {};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == pid;
}

std::int32_t reap(pid_t pid)
{
    int status = 0;
    pid_t reaped = 0;
    do {
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != pid)
        return -1;
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return WEXITSTATUS(status);
}

// A year stands in for any longer limit, an infinite one too, so the deadline stays representable;
// a limit that is no number or negative leaves no time.
std::chrono::milliseconds timeLimit(Seconds timeout)
{
    if (std::isnan(timeout.count()))
        return 0ms;
    const double seconds = std::clamp(timeout.count(), 0.0, 365.0 * 86400);
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

int millisecondsUntil(SteadyClock::time_point moment)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
}

// Reads both streams, enforces the deadline, and hands the result to the waiting coroutine.
void watch(const std::shared_ptr<Run>& run)
{
    std::optional<SteadyClock::time_point> endedAt;
    bool isTerminated = false;
    bool isKilled = false;
    const auto killAt = run->deadline + killGrace;
    while (true) {
        const auto now = SteadyClock::now();
        if (!endedAt && hasEnded(run->pid))
            endedAt = now;
        if (!isTerminated && now >= run->deadline) {
            run->result.timedOut = true;
            signalGroup(run->pid, SIGTERM, true);
            isTerminated = true;
        }
        if (isTerminated && !isKilled && !endedAt && now >= killAt) {
            signalGroup(run->pid, SIGKILL, true);
            isKilled = true;
        }
        std::optional<SteadyClock::time_point> readingEnds;
        if (endedAt)
            readingEnds = std::max(*endedAt, std::min(*endedAt + readingGrace, run->deadline));
        if (endedAt && (!run->output.isOpen() && !run->error.isOpen()))
            break;
        if (readingEnds && now >= *readingEnds) {
            run->output.drain();
            run->error.drain();
            break;
        }

        // Without a deadline of its own to wait for, the watcher waits for the killed plugin to end.
        std::optional<SteadyClock::time_point> wakeAt = readingEnds;
        if (!wakeAt && !isTerminated)
            wakeAt = run->deadline;
        else if (!wakeAt && !isKilled)
            wakeAt = killAt;
        std::vector<pollfd> watched;
        for (const Capture* capture : {&run->output, &run->error}) {
            if (capture->isOpen())
                watched.push_back({capture->descriptor, POLLIN, 0});
        }
        if (!endedAt) {
            if (run->processDescriptor >= 0)
                watched.push_back({run->processDescriptor, POLLIN, 0});
            else
                wakeAt = std::min(wakeAt.value_or(SteadyClock::time_point::max()), now + exitPollInterval);
        }
        ::poll(watched.data(), watched.size(), wakeAt ? millisecondsUntil(*wakeAt) : -1);
        for (const pollfd& entry : watched) {
            if (entry.revents == 0 || entry.fd == run->processDescriptor)
                continue;
            (entry.fd == run->output.descriptor ? run->output : run->error).readOnce();
        }
    }
    run->output.close();
    run->error.close();
    if (run->processDescriptor >= 0)
        ::close(run->processDescriptor);
    run->result.exitStatus = reap(run->pid);

    run->result.stdout = run->output.text().value_or(QString());
    logDropped(*run, run->output, "stdout");
    logDropped(*run, run->error, "stderr");
    const auto errorText = run->error.text();
    if (errorText && !errorText->isEmpty())
        AppLog::providers().info("plugin stderr %{public}s: %{private}s", {fileName(run->file), *errorText});

    const bool isGroupLeftOver = isTerminated && !isKilled;
    run->home->post([run] { run->waiter.resume(); });

    // The plugin's own process is gone, but what it started may still hold on after SIGTERM.
    if (isGroupLeftOver) {
        std::this_thread::sleep_until(killAt);
        signalGroup(run->pid, SIGKILL, false);
    }
}

// No thread watches the run, so it ends here: nothing of it may stay behind.
void abandon(Run& run, const QString& reason)
{
    signalGroup(run.pid, SIGKILL, true);
    run.output.close();
    run.error.close();
    if (run.processDescriptor >= 0)
        ::close(run.processDescriptor);
    reap(run.pid);
    AppLog::providers().error("не удалось запустить плагин %{public}s: %{public}s", {run.file, reason});
}

void startDetachedThread(std::function<void()> body)
{
    std::thread(std::move(body)).detach();
}

class RunAwaiter {
public:
    RunAwaiter(Executor& executor, const SystemPluginRunner::ThreadStarter& startThread, const QString& shellPath,
        QString file, Seconds timeout, const QMap<QString, QString>& environment)
        : executor(executor)
        , startThread(startThread)
        , shellPath(shellPath)
        , file(std::move(file))
        , timeout(timeout)
        , environment(environment)
    {
    }

    bool await_ready() const { return false; }

    bool await_suspend(std::coroutine_handle<> waiter)
    {
        run = start();
        if (!run)
            return false;
        Queue* current = executor.currentQueue();
        run->home = current ? current : &executor.main();
        run->waiter = waiter;
        try {
            startThread([run = run] {
                pthread_setname_np(pthread_self(), "plugin-run");
                watch(run);
            });
        } catch (const std::exception& failure) {
            abandon(*run, QString::fromLocal8Bit(failure.what()));
            run.reset();
            return false;
        }
        return true;
    }

    PluginRunResult await_resume()
    {
        if (!run)
            return PluginRunResult {QString(), false, -1};
        return std::move(run->result);
    }

private:
    std::shared_ptr<Run> start()
    {
        std::array<int, 2> output {-1, -1};
        std::array<int, 2> error {-1, -1};
        auto closeAll = [&] {
            for (int descriptor : {output[0], output[1], error[0], error[1]}) {
                if (descriptor >= 0)
                    ::close(descriptor);
            }
        };
        auto fail = [&](int code) {
            closeAll();
            AppLog::providers().error("не удалось запустить плагин %{public}s: %{public}s",
                {file, QString::fromLocal8Bit(std::strerror(code))});
            return nullptr;
        };
        if (::pipe2(output.data(), O_CLOEXEC) != 0 || ::pipe2(error.data(), O_CLOEXEC) != 0)
            return fail(errno);
        ::fcntl(output[0], F_SETFL, O_NONBLOCK);
        ::fcntl(error[0], F_SETFL, O_NONBLOCK);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
        const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());

        // The plugin leads its own group, so the deadline's signals reach all it started, and it
        // starts with default signal handling whatever this process blocks or ignores.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t signalSet;
        sigemptyset(&signalSet);
        posix_spawnattr_setsigmask(&attributes, &signalSet);
        sigfillset(&signalSet);
        posix_spawnattr_setsigdefault(&attributes, &signalSet);

        const QByteArray shell = QFile::encodeName(shellPath);
        const QByteArray command = shellQuoted(file);
        std::array<char*, 5> arguments {const_cast<char*>(shell.constData()), const_cast<char*>("-l"),
            const_cast<char*>("-c"), const_cast<char*>(command.constData()), nullptr};
        const std::vector<QByteArray> variables = environmentWith(environment);
        std::vector<char*> variablePointers;
        for (const QByteArray& variable : variables)
            variablePointers.push_back(const_cast<char*>(variable.constData()));
        variablePointers.push_back(nullptr);

        pid_t pid = 0;
        const int spawned
            = ::posix_spawn(&pid, shell.constData(), &actions, &attributes, arguments.data(), variablePointers.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0)
            return fail(spawned);
        ::close(output[1]);
        ::close(error[1]);

        const auto deadline = SteadyClock::now() + timeLimit(timeout);
        const int processDescriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        return std::make_shared<Run>(file, pid, processDescriptor, output[0], error[0], deadline);
    }

    Executor& executor;
    const SystemPluginRunner::ThreadStarter& startThread;
    const QString& shellPath;
    QString file;
    Seconds timeout;
    const QMap<QString, QString>& environment;
    std::shared_ptr<Run> run;
};

} // namespace

SystemPluginRunner::SystemPluginRunner(Executor& executor, QString shellPath, ThreadStarter startThread)
    : shellPath(std::move(shellPath))
    , executor(&executor)
    , startThread(startThread ? std::move(startThread) : ThreadStarter(startDetachedThread))
{
}

QCoro::Task<PluginRunResult> SystemPluginRunner::run(QString file, Seconds timeout, QMap<QString, QString> environment) const
{
    // Copied first: the coroutine may outlive this runner.
    const QString shell = shellPath;
    const ThreadStarter starter = startThread;
    Executor& home = *executor;
    // Made before the co_await: GCC 12 may destroy a temporary awaiter of a co_await twice.
    RunAwaiter awaiter(home, starter, shell, std::move(file), timeout, environment);
    co_return co_await awaiter;
}

} // namespace lumenfly
