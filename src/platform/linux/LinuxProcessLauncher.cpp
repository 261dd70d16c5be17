#include "platform/linux/LinuxProcessLauncher.h"

#include "runtime/Wake.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumenfly {
namespace {

using namespace std::chrono_literals;

// Without a process descriptor, how often a wait looks whether the keeper ended.
constexpr auto exitPollInterval = 10ms;
// Without a wake-up descriptor, how often a wait looks whether it was interrupted.
constexpr auto interruptPollInterval = 50ms;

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


// What the keeper tells through its status pipe once the process ended: how, and whether
// nothing it started was left.
struct KeeperReport {
    int status = 0;
    int isAlone = 0;
};

// The keeper's commands, one byte each.
constexpr char terminateCommand = 'T';
constexpr char killCommand = 'K';
// How often the keeper kills again while something of the group is left.
constexpr int killRoundMilliseconds = 10;

// What the keeper needs, made before the fork: between fork and exec this process's other
// threads may hold any lock, so the keeper allocates nothing and calls only what is safe in a
// signal handler.
struct KeeperPlan {
    const char* program = nullptr;
    char* const* arguments = nullptr;
    char* const* environment = nullptr;
    const char* folder = nullptr;
    int output = -1;
    int error = -1;
    int status = -1;
    int control = -1;
    // Closed on exec, so it ends empty when the process started; else it carries the errno.
    int startReport = -1;
    // The run's mark; none when its hard limit is 0.
    rlimit mark {};
};

// Every process of the system by parent, read from /proc, and those descended from the keeper;
// static, so the keeper needs no heap.
constexpr int processCapacity = 1 << 15;
pid_t processIds[processCapacity];
pid_t parentIds[processCapacity];
pid_t groupIds[processCapacity];
bool isDescendant[processCapacity];
pid_t descendants[processCapacity];

// The parent and the process group in a /proc/<pid>/stat line, after the name in parentheses,
// which may hold anything: ") S 1234 5678 ...".
bool parentAndGroupIn(const char* text, ssize_t length, pid_t& parent, pid_t& group)
{
    ssize_t at = length - 1;
    while (at >= 0 && text[at] != ')')
        --at;
    if (at < 0)
        return false;
    at += 4;
    for (pid_t* field : {&parent, &group}) {
        *field = 0;
        while (at < length && text[at] >= '0' && text[at] <= '9')
            *field = *field * 10 + (text[at++] - '0');
        ++at;
    }
    return true;
}

int readProcessTable()
{
    const int folder = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return 0;
    int count = 0;
    alignas(8) char entries[8192];
    while (count < processCapacity) {
        const long got = ::syscall(SYS_getdents64, folder, entries, sizeof entries);
        if (got <= 0)
            break;
        for (long at = 0; at < got && count < processCapacity;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            pid_t pid = 0;
            const char* name = entry->d_name;
            for (; *name >= '0' && *name <= '9'; ++name)
                pid = pid * 10 + (*name - '0');
            if (*name != 0 || pid <= 0)
                continue;
            char path[32] = "/proc/";
            int end = 6;
            for (const char* digit = entry->d_name; *digit; ++digit)
                path[end++] = *digit;
            for (const char* rest = "/stat"; *rest; ++rest)
                path[end++] = *rest;
            path[end] = 0;
            const int statFile = ::openat(folder, path + 6, O_RDONLY | O_CLOEXEC);
            if (statFile < 0)
                continue;
            char line[512];
            const ssize_t length = ::read(statFile, line, sizeof line);
            ::close(statFile);
            if (length <= 0)
                continue;
            if (!parentAndGroupIn(line, length, parentIds[count], groupIds[count]))
                continue;
            processIds[count] = pid;
            ++count;
        }
    }
    ::close(folder);
    return count;
}

// Sends `signal` to everything descended from the keeper, parents first, but for the members of
// `signalledGroup`, which got it already.
void signalDescendants(int signal, pid_t signalledGroup)
{
    const int count = readProcessTable();
    for (int index = 0; index < count; ++index)
        isDescendant[index] = false;
    descendants[0] = ::getpid();
    int found = 1;
    bool isGrowing = true;
    while (isGrowing) {
        isGrowing = false;
        for (int index = 0; index < count; ++index) {
            if (isDescendant[index])
                continue;
            for (int known = 0; known < found; ++known) {
                if (descendants[known] != parentIds[index])
                    continue;
                isDescendant[index] = true;
                isGrowing = true;
                descendants[found++] = processIds[index];
                if (groupIds[index] != signalledGroup)
                    ::kill(processIds[index], signal);
                break;
            }
        }
    }
}

void writeAll(int descriptor, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

[[noreturn]] void failStart(int descriptor, int code)
{
    writeAll(descriptor, &code, sizeof code);
    ::_exit(127);
}

// Closes every descriptor but the ones kept, so no other pipe of this process stays open here.
void closeAllBut(int* kept, int count)
{
    for (int index = 1; index < count; ++index) {
        for (int at = index; at > 0 && kept[at - 1] > kept[at]; --at)
            std::swap(kept[at - 1], kept[at]);
    }
    unsigned int from = 3;
    for (int index = 0; index < count; ++index) {
        if (kept[index] < 0 || static_cast<unsigned int>(kept[index]) < from)
            continue;
        if (static_cast<unsigned int>(kept[index]) > from)
            ::close_range(from, static_cast<unsigned int>(kept[index]) - 1, 0);
        from = static_cast<unsigned int>(kept[index]) + 1;
    }
    ::close_range(from, ~0U, 0);
}

[[noreturn]] void runProcess(const KeeperPlan& plan)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);
    // Above the standard ones first, so no dup2 below overwrites a source still needed.
    const int output = ::fcntl(plan.output, F_DUPFD_CLOEXEC, 10);
    const int error = ::fcntl(plan.error, F_DUPFD_CLOEXEC, 10);
    if (output < 0 || error < 0)
        failStart(plan.startReport, errno);
    if (::dup2(output, STDOUT_FILENO) < 0 || ::dup2(error, STDERR_FILENO) < 0)
        failStart(plan.startReport, errno);
    if (plan.folder && ::chdir(plan.folder) != 0)
        failStart(plan.startReport, errno);
    if (plan.mark.rlim_max > 0)
        ::setrlimit(RLIMIT_LOCKS, &plan.mark);
    ::execve(plan.program, plan.arguments, plan.environment);
    failStart(plan.startReport, errno);
}

[[noreturn]] void keep(KeeperPlan plan)
{
    // This process's handlers are no use here; everything is blocked and read when wanted, and
    // the process gets a clean state back before its exec.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &byDefault, nullptr);
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    // A group of its own: a Ctrl+C meant for the application does not end the keeper.
    ::setpgid(0, 0);
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        failStart(plan.startReport, errno);
    int kept[] = {plan.output, plan.error, plan.status, plan.control, plan.startReport};
    closeAllBut(kept, static_cast<int>(std::size(kept)));
    for (int descriptor : {plan.output, plan.error, plan.status, plan.control, plan.startReport}) {
        if (descriptor >= 0)
            ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    }
    sigset_t childEnds;
    sigemptyset(&childEnds);
    sigaddset(&childEnds, SIGCHLD);
    const int childSignals = ::signalfd(-1, &childEnds, SFD_CLOEXEC | SFD_NONBLOCK);
    if (childSignals < 0)
        failStart(plan.startReport, errno);

    // Not fork(): its handlers take locks another thread of the application may have held at the
    // fork that made the keeper, and would wait for them for good.
    const pid_t process = ::_Fork();
    if (process == 0)
        runProcess(plan);
    if (process < 0)
        failStart(plan.startReport, errno);
    for (int descriptor : {plan.output, plan.error, plan.startReport}) {
        if (descriptor >= 0)
            ::close(descriptor);
    }

    bool hasEnded = false;
    bool isReported = false;
    bool isKilling = false;
    bool isControlOpen = true;
    int status = 0;
    // The process's group first, as one signal reaches all of it, also what it is forking this
    // moment; then what is outside it, once each, as a second SIGTERM would run a trap again. The
    // group's id is the process's own, so only until it is reaped, when the id may be another's.
    const auto signalAll = [&](int signal) {
        if (!hasEnded)
            ::kill(-process, signal);
        signalDescendants(signal, hasEnded ? 0 : process);
    };
    while (true) {
        bool isAlone = false;
        while (true) {
            int childStatus = 0;
            const pid_t reaped = ::waitpid(-1, &childStatus, WNOHANG);
            if (reaped > 0) {
                if (reaped == process) {
                    hasEnded = true;
                    status = childStatus;
                }
                continue;
            }
            if (reaped < 0 && errno == EINTR)
                continue;
            isAlone = reaped < 0 && errno == ECHILD;
            break;
        }
        if (hasEnded && !isReported) {
            const KeeperReport report {status, isAlone ? 1 : 0};
            writeAll(plan.status, &report, sizeof report);
            isReported = true;
        }
        if (isAlone)
            ::_exit(0);
        if (isKilling)
            signalAll(SIGKILL);

        pollfd watched[] = {{childSignals, POLLIN, 0}, {plan.control, POLLIN, 0}};
        ::poll(watched, isControlOpen ? 2 : 1, isKilling ? killRoundMilliseconds : -1);
        if (watched[0].revents != 0) {
            signalfd_siginfo ended;
            while (::read(childSignals, &ended, sizeof ended) > 0) {
            }
        }
        if (isControlOpen && watched[1].revents != 0) {
            char commands[16];
            const ssize_t count = ::read(plan.control, commands, sizeof commands);
            if (count < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Whoever started the process is gone, or let go of it: nothing of it stays.
            if (count <= 0) {
                isControlOpen = false;
                isKilling = true;
            }
            for (ssize_t index = 0; index < count; ++index) {
                if (commands[index] == killCommand) {
                    isKilling = true;
                } else if (commands[index] == terminateCommand) {
                    signalAll(SIGTERM);
                }
            }
        }
    }
}

// A keeper killed by what it kept leaves the run's processes to whoever adopts them, out of its
// reach. So each run carries a mark of its own: a hard limit on file locks, which the kernel no
// longer enforces, lowered to a value no other run has. Every descendant inherits it, across
// sessions and exec; no unprivileged process can raise it back, and only one bent on leaving
// lowers it further. Adopting them instead, as a subreaper, would make this process the parent
// of whatever the programs it opens leave, among children Qt and the web engine wait for.
rlimit markFor(std::uint64_t run)
{
    rlimit own {};
    if (::getrlimit(RLIMIT_LOCKS, &own) != 0)
        return {};
    const rlim_t id = (static_cast<rlim_t>(::getpid()) << 24) | (run & 0xFFFFFF);
    if (own.rlim_max == 0 || own.rlim_max - 1 <= id)
        return {};
    const rlim_t hard = own.rlim_max - 1 - id;
    return {std::min(own.rlim_cur, hard), hard};
}

bool hasProcessEnded(pid_t pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int statFile = ::open(path, O_RDONLY | O_CLOEXEC);
    if (statFile < 0)
        return true;
    char line[512];
    const ssize_t length = ::read(statFile, line, sizeof line);
    ::close(statFile);
    const char* close = length > 0 ? static_cast<const char*>(::memrchr(line, ')', static_cast<std::size_t>(length))) : nullptr;
    if (!close || close + 2 >= line + length)
        return true;
    return close[2] == 'Z' || close[2] == 'X';
}

// Sends `signal` to every process that carries `mark` and has not ended, wherever it was
// reparented; how many took it.
int signalMarked(const rlimit& mark, int signal)
{
    if (mark.rlim_max == 0)
        return 0;
    DIR* folder = ::opendir("/proc");
    if (!folder)
        return 0;
    int signalled = 0;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != 0)
            continue;
        rlimit limit {};
        if (::prlimit(static_cast<pid_t>(pid), RLIMIT_LOCKS, nullptr, &limit) != 0 || limit.rlim_max != mark.rlim_max)
            continue;
        if (!hasProcessEnded(static_cast<pid_t>(pid)) && ::kill(static_cast<pid_t>(pid), signal) == 0)
            ++signalled;
    }
    ::closedir(folder);
    return signalled;
}

ProcessExit exitFrom(int status)
{
    if (WIFSIGNALED(status))
        return {WTERMSIG(status), true};
    return {WEXITSTATUS(status), false};
}

class LinuxLaunchedProcess final : public LaunchedProcess {
public:
    LinuxLaunchedProcess(pid_t keeper, int keeperDescriptor, int status, int control, int output, int error,
        const ProcessLaunch& launch, rlimit mark)
        : keeper(keeper)
        , keeperDescriptor(keeperDescriptor)
        , statusDescriptor(status)
        , controlDescriptor(control)
        , outputCapture(output, launch.outputLimit)
        , errorCapture(error, launch.errorLimit)
        , mark(mark)
    {
    }

    ~LinuxLaunchedProcess() override
    {
        outputCapture.close();
        errorCapture.close();
        // The keeper kills what is left and ends once it reaped the last of it.
        closeDescriptor(controlDescriptor);
        reapKeeper(0);
        // Or else it was killed: then what it kept is killed here, round after round, as it
        // may be forking meanwhile. Their new parents reap them.
        if (!isKeeperDone) {
            while (signalMarked(mark, SIGKILL) > 0)
                ::poll(nullptr, 0, killRoundMilliseconds);
        }
        closeDescriptor(statusDescriptor);
        closeDescriptor(keeperDescriptor);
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
        if (!ended && statusDescriptor >= 0)
            watched.push_back({statusDescriptor, POLLIN, 0});
        if (!isKeeperReaped && keeperDescriptor >= 0)
            watched.push_back({keeperDescriptor, POLLIN, 0});

        // Rounded up, so the wait never ends before its time.
        auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(std::max(timeout, Seconds::zero()));
        milliseconds = std::min<std::chrono::milliseconds>(milliseconds, 24h);
        if (!isKeeperReaped && keeperDescriptor < 0)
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
            else if (entry.fd == statusDescriptor)
                exitStatus();
            else if (entry.fd == keeperDescriptor)
                reapKeeper();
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
        readReport();
        // A keeper that ended without a word was killed by someone else: how the process ended
        // is unknown.
        if (!ended && reapKeeper()) {
            readReport();
            if (!ended)
                ended = ProcessExit {-1, false};
        }
        return ended;
    }

    void signalGroup(ProcessSignal signal) override
    {
        if (isAlone || controlDescriptor < 0)
            return;
        if (reapKeeper()) {
            if (!isKeeperDone)
                signalMarked(mark, signal == ProcessSignal::kill ? SIGKILL : SIGTERM);
            return;
        }
        const char command = signal == ProcessSignal::kill ? killCommand : terminateCommand;
        while (::send(controlDescriptor, &command, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
    }

    bool hasGroupMembersLeft() override
    {
        if (!exitStatus())
            return true;
        if (isAlone)
            return false;
        if (!reapKeeper())
            return true;
        return !isKeeperDone && signalMarked(mark, 0) > 0;
    }

    std::function<void()> interrupter() override
    {
        return [wake = wake] { wake->raise(); };
    }

private:
    static void closeDescriptor(int& descriptor)
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
    }

    void readReport()
    {
        KeeperReport report;
        ssize_t count = 0;
        do {
            count = ::read(statusDescriptor, &report, sizeof report);
        } while (count < 0 && errno == EINTR);
        // Written at once and smaller than a pipe's atomic write, so it comes whole or not at all.
        if (count == sizeof report) {
            ended = exitFrom(report.status);
            isAlone = report.isAlone != 0;
        }
    }

    // Whether the keeper has ended; `options` 0 waits for it.
    bool reapKeeper(int options = WNOHANG)
    {
        if (isKeeperReaped)
            return true;
        int status = 0;
        pid_t reaped = 0;
        do {
            reaped = ::waitpid(keeper, &status, options);
        } while (reaped < 0 && errno == EINTR);
        // Reaped by someone else, as when this process ignores SIGCHLD, is ended too, but how
        // is unknown.
        if (reaped == keeper || (reaped < 0 && errno == ECHILD)) {
            isKeeperReaped = true;
            isKeeperDone = reaped == keeper && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            closeDescriptor(keeperDescriptor);
        }
        return isKeeperReaped;
    }

    pid_t keeper;
    int keeperDescriptor;
    int statusDescriptor;
    int controlDescriptor;
    Capture outputCapture;
    Capture errorCapture;
    std::optional<ProcessExit> ended;
    // The keeper reported that nothing was left when the process ended, and ends at once.
    bool isAlone = false;
    bool isKeeperReaped = false;
    // The keeper ended as it does, once nothing it kept was left, rather than killed.
    bool isKeeperDone = false;
    rlimit mark;
    // Shared with the interrupters handed out, which may outlive the process.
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
    // Read end first, then write end, as pipe2 gives them.
    std::array<int, 2> output {-1, -1};
    std::array<int, 2> error {-1, -1};
    std::array<int, 2> status {-1, -1};
    // A socket, so a command to a keeper that is gone is an error rather than a SIGPIPE.
    std::array<int, 2> control {-1, -1};
    std::array<int, 2> startReport {-1, -1};
    const auto closeAll = [&] {
        for (const auto* pipe : {&output, &error, &status, &control, &startReport}) {
            for (int descriptor : *pipe) {
                if (descriptor >= 0)
                    ::close(descriptor);
            }
        }
    };
    const auto fail = [&](int code) {
        closeAll();
        return std::unexpected(reasonFor(code));
    };
    for (auto* pipe : {&output, &error, &status, &startReport}) {
        if (::pipe2(pipe->data(), O_CLOEXEC) != 0)
            return fail(errno);
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control.data()) != 0)
        return fail(errno);
    for (int descriptor : {output[0], error[0], status[0], control[1]})
        ::fcntl(descriptor, F_SETFL, O_NONBLOCK);

    std::vector<QByteArray> arguments;
    for (const QString& argument : launch.arguments)
        arguments.push_back(QFile::encodeName(argument));
    const std::vector<QByteArray> variables = environmentWith(launch.environment);
    const std::vector<char*> argumentPointers = pointersTo(arguments);
    const std::vector<char*> variablePointers = pointersTo(variables);
    const QByteArray folder = QFile::encodeName(launch.workingDirectory);
    static std::atomic<std::uint64_t> runs = 0;
    const rlimit mark = markFor(runs++);
    const KeeperPlan plan {
        .program = arguments.front().constData(),
        .arguments = argumentPointers.data(),
        .environment = variablePointers.data(),
        .folder = folder.isEmpty() ? nullptr : folder.constData(),
        .output = output[1],
        .error = error[1],
        .status = status[1],
        .control = control[0],
        .startReport = startReport[1],
        .mark = mark,
    };

    // _Fork runs no fork handlers: the keeper touches nothing of this process's libraries. Under
    // ThreadSanitizer the keeper's own checked code needs the sanitizer's fork handling.
#if defined(__SANITIZE_THREAD__)
    const pid_t keeper = ::fork();
#else
    const pid_t keeper = ::_Fork();
#endif
    if (keeper == 0)
        keep(plan);
    if (keeper < 0)
        return fail(errno);
    for (int* descriptor : {&output[1], &error[1], &status[1], &control[0], &startReport[1]}) {
        ::close(*descriptor);
        *descriptor = -1;
    }

    // Empty once the process runs the program; else why it could not.
    int reason = 0;
    ssize_t count = 0;
    do {
        count = ::read(startReport[0], &reason, sizeof reason);
    } while (count < 0 && errno == EINTR);
    if (count == sizeof reason) {
        // The keeper reaps the failed process and ends with it.
        closeAll();
        while (::waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(reasonFor(reason));
    }
    ::close(startReport[0]);
    startReport[0] = -1;

    const int keeperDescriptor = static_cast<int>(::syscall(SYS_pidfd_open, keeper, 0));
    return std::make_unique<LinuxLaunchedProcess>(keeper, keeperDescriptor, status[0], control[1], output[0], error[0], launch, mark);
}

} // namespace lumenfly
