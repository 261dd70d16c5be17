#include "platform/linux/LinuxProcessLauncher.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumenfly {
namespace {

using namespace std::chrono_literals;

// Without a process descriptor, how often a wait looks whether the leader ended.
constexpr auto exitPollInterval = 10ms;
// Without a wake-up descriptor, how often a wait looks whether it was interrupted.
constexpr auto interruptPollInterval = 50ms;

// Shared with the interrupters handed out, which may outlive the process.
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

// The read end of one pipe and what is kept of it.
class Capture {
public:
    Capture(int descriptor, std::int64_t limit) : descriptor(descriptor), limit(limit) {}
    ~Capture() { close(); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    int fileDescriptor() const { return descriptor; }
    const CapturedStream& stream() const { return captured; }

    void close()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
        captured.isOpen = false;
    }

    // Reads once; closes at the end of the stream or on an error other than "nothing there yet".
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
        if (descriptor >= 0 && ::ioctl(descriptor, FIONREAD, &available) == 0) {
            std::vector<char> rest(static_cast<std::size_t>(available));
            std::size_t got = 0;
            while (got < rest.size()) {
                const ssize_t count = ::read(descriptor, rest.data() + got, rest.size() - got);
                if (count <= 0)
                    break;
                got += static_cast<std::size_t>(count);
            }
            keep(rest.data(), static_cast<qsizetype>(got));
        }
        close();
    }

private:
    void keep(const char* data, qsizetype count)
    {
        const auto room = static_cast<qsizetype>(std::max<std::int64_t>(0, limit - captured.bytes.size()));
        const qsizetype kept = std::min(room, count);
        captured.bytes.append(data, kept);
        captured.dropped += count - kept;
    }

    int descriptor;
    std::int64_t limit;
    CapturedStream captured;
};

int signalNumber(ProcessSignal signal)
{
    return signal == ProcessSignal::kill ? SIGKILL : SIGTERM;
}

ProcessExit exitFrom(int status)
{
    if (WIFSIGNALED(status))
        return {WTERMSIG(status), true};
    return {WEXITSTATUS(status), false};
}

class LinuxLaunchedProcess final : public LaunchedProcess {
public:
    LinuxLaunchedProcess(pid_t pid, int processDescriptor, int output, int error, const ProcessLaunch& launch)
        : pid(pid)
        , processDescriptor(processDescriptor)
        , outputCapture(output, launch.outputLimit)
        , errorCapture(error, launch.errorLimit)
    {
    }

    ~LinuxLaunchedProcess() override
    {
        outputCapture.close();
        errorCapture.close();
        if (!exitStatus()) {
            signalGroup(ProcessSignal::kill);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        closeProcessDescriptor();
    }

    LinuxLaunchedProcess(const LinuxLaunchedProcess&) = delete;
    LinuxLaunchedProcess& operator=(const LinuxLaunchedProcess&) = delete;

    void waitFor(Seconds timeout) override
    {
        if (wake->take())
            return;
        std::vector<pollfd> watched;
        for (const Capture* capture : {&outputCapture, &errorCapture}) {
            if (capture->stream().isOpen)
                watched.push_back({capture->fileDescriptor(), POLLIN, 0});
        }
        const bool isRunning = !ended.has_value();
        if (isRunning && processDescriptor >= 0)
            watched.push_back({processDescriptor, POLLIN, 0});

        // Rounded up, so the wait never ends before its time.
        auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(std::max(timeout, Seconds::zero()));
        milliseconds = std::min<std::chrono::milliseconds>(milliseconds, 24h);
        if (isRunning && processDescriptor < 0)
            milliseconds = std::min<std::chrono::milliseconds>(milliseconds, exitPollInterval);
        if (wake->fileDescriptor() >= 0)
            watched.push_back({wake->fileDescriptor(), POLLIN, 0});
        else
            milliseconds = std::min<std::chrono::milliseconds>(milliseconds, interruptPollInterval);

        if (::poll(watched.data(), watched.size(), static_cast<int>(milliseconds.count())) <= 0)
            return;
        for (const pollfd& entry : watched) {
            if (entry.revents == 0)
                continue;
            if (entry.fd == wake->fileDescriptor())
                wake->take();
            else if (entry.fd == processDescriptor)
                exitStatus();
            else
                (entry.fd == outputCapture.fileDescriptor() ? outputCapture : errorCapture).readOnce();
        }
    }

    void stopReading() override
    {
        outputCapture.drain();
        errorCapture.drain();
    }

    const CapturedStream& output() const override { return outputCapture.stream(); }
    const CapturedStream& error() const override { return errorCapture.stream(); }

    std::optional<ProcessExit> exitStatus() override
    {
        if (ended)
            return ended;
        int status = 0;
        pid_t reaped = 0;
        do {
            reaped = ::waitpid(pid, &status, WNOHANG);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == pid)
            ended = exitFrom(status);
        // Reaped by someone else, as when this process ignores SIGCHLD: ended, how is unknown.
        else if (reaped < 0 && errno == ECHILD)
            ended = ProcessExit {-1, false};
        // A handle kept for what the leader left behind holds no descriptor.
        if (ended)
            closeProcessDescriptor();
        return ended;
    }

    void signalGroup(ProcessSignal signal) override
    {
        ::kill(-pid, signalNumber(signal));
        // The leader may have moved to a group of its own. Once reaped, its id may be another
        // process's, so it only gets signals while its end is not yet known.
        if (!ended)
            ::kill(pid, signalNumber(signal));
    }

    bool hasGroupMembersLeft() override
    {
        // An unreaped leader still counts as a member of the group, so the group cannot be judged.
        if (!exitStatus())
            return true;
        return ::kill(-pid, 0) == 0 || errno == EPERM;
    }

    std::function<void()> interrupter() override
    {
        return [wake = wake] { wake->raise(); };
    }

private:
    void closeProcessDescriptor()
    {
        if (processDescriptor >= 0)
            ::close(processDescriptor);
        processDescriptor = -1;
    }

    pid_t pid;
    int processDescriptor;
    Capture outputCapture;
    Capture errorCapture;
    std::optional<ProcessExit> ended;
    std::shared_ptr<Wake> wake = std::make_shared<Wake>();
};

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

std::vector<char*> pointersTo(const std::vector<QByteArray>& texts)
{
    std::vector<char*> pointers;
    for (const QByteArray& text : texts)
        pointers.push_back(const_cast<char*>(text.constData()));
    pointers.push_back(nullptr);
    return pointers;
}

QString reasonFor(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

std::expected<std::unique_ptr<LaunchedProcess>, QString> LinuxProcessLauncher::start(const ProcessLaunch& launch)
{
    if (launch.arguments.isEmpty())
        return std::unexpected(reasonFor(EINVAL));
    std::array<int, 2> output {-1, -1};
    std::array<int, 2> error {-1, -1};
    auto fail = [&](int code) {
        for (int descriptor : {output[0], output[1], error[0], error[1]}) {
            if (descriptor >= 0)
                ::close(descriptor);
        }
        return std::unexpected(reasonFor(code));
    };
    if (::pipe2(output.data(), O_CLOEXEC) != 0 || ::pipe2(error.data(), O_CLOEXEC) != 0)
        return fail(errno);
    ::fcntl(output[0], F_SETFL, O_NONBLOCK);
    ::fcntl(error[0], F_SETFL, O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    const QByteArray folder = QFile::encodeName(launch.workingDirectory);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());

    // Leading its own group lets one signal reach everything it started; a clean signal state
    // keeps SIGTERM working on it whatever this process blocks or ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signalSet;
    sigemptyset(&signalSet);
    posix_spawnattr_setsigmask(&attributes, &signalSet);
    sigfillset(&signalSet);
    posix_spawnattr_setsigdefault(&attributes, &signalSet);

    std::vector<QByteArray> arguments;
    for (const QString& argument : launch.arguments)
        arguments.push_back(QFile::encodeName(argument));
    const std::vector<QByteArray> variables = environmentWith(launch.environment);
    const std::vector<char*> argumentPointers = pointersTo(arguments);
    const std::vector<char*> variablePointers = pointersTo(variables);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(
        &pid, arguments.front().constData(), &actions, &attributes, argumentPointers.data(), variablePointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return fail(spawned);
    ::close(output[1]);
    ::close(error[1]);

    const int processDescriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return std::make_unique<LinuxLaunchedProcess>(pid, processDescriptor, output[0], error[0], launch);
}

} // namespace lumenfly
