/*
 * Runs real shell commands through the launcher and checks what comes back through the process
 * handle: captured output, exit status, signals to the group and the reason for a failed start. A
 * test usually builds a launch with shell(), starts it, then calls finish(), which drives the
 * handle with waitFor() until the leader has ended and both streams are closed; only then are the
 * results final. Descriptor counts taken before and after show whether a released process or a
 * failed start left anything open.
 */
#include "platform/linux/LinuxProcessLauncher.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <signal.h>
#include <unistd.h>

using namespace lumenfly;
using namespace std::chrono_literals;

// These run real processes; the waits end as the processes do, and the caps only bound a failure.
namespace {

// Only differences between two calls mean anything, since the listing may count its own descriptor
// too. QDir::System is needed because links to pipes and sockets name no real file and would
// otherwise be left out.
qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

// Waits until the leader has ended and both streams are read to their end.
bool finish(LaunchedProcess& process)
{
    const auto giveUpAt = std::chrono::steady_clock::now() + 20s;
    // The exit status alone is not enough: output may still sit in the pipes, or a surviving child
    // may hold them open.
    while (!process.exitStatus() || process.output().isOpen || process.error().isOpen) {
        if (std::chrono::steady_clock::now() >= giveUpAt)
            return false;
        process.waitFor(1s);
    }
    return true;
}

// Whether the process group is gone, asked until it is or the cap passes: a killed member the
// system's first process inherited stays in the group until that process reaps it.
bool groupEnds(LaunchedProcess& process)
{
    const auto giveUpAt = std::chrono::steady_clock::now() + 10s;
    while (process.hasGroupMembersLeft() && std::chrono::steady_clock::now() < giveUpAt)
        std::this_thread::sleep_for(10ms);
    return !process.hasGroupMembersLeft();
}

class LinuxProcessLauncherTest : public ::testing::Test {
protected:
    ProcessLaunch shell(const QString& command) const
    {
        // No extra environment, and a limit of 1048576 bytes for each stream, far above what the
        // tests that keep it print.
        return {{QStringLiteral("/bin/sh"), QStringLiteral("-c"), command}, temporary.path(), {}, 1 << 20, 1 << 20};
    }

    // Returns null after recording the failure, so callers have to assert on the result before
    // using it.
    std::unique_ptr<LaunchedProcess> start(const ProcessLaunch& launch)
    {
        auto started = launcher.start(launch);
        EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().toStdString());
        return started ? std::move(*started) : nullptr;
    }

    QTemporaryDir temporary;
    LinuxProcessLauncher launcher;
};

TEST_F(LinuxProcessLauncherTest, StartsInItsFolderWithTheEnvironmentLaidOverAsLeaderOfItsOwnGroup)
{
    qputenv("LUMENFLY_TEST_KEPT", "app");
    qputenv("LUMENFLY_TEST_REPLACED", "app");
    // The shell splits its own stat line into words, the fifth being the process group. A process
    // leads its group exactly when that number equals its pid, and only then is "leader" printed.
    auto launch = shell(QStringLiteral("pwd; echo \"$LUMENFLY_TEST_KEPT $LUMENFLY_TEST_REPLACED $LUMENFLY_TEST_ADDED\"; "
                                       "read pid name state parent group rest < /proc/$$/stat; "
                                       "[ \"$pid\" = \"$group\" ] && echo leader; echo oops >&2; exit 3"));
    launch.environment = {{QStringLiteral("LUMENFLY_TEST_REPLACED"), QStringLiteral("caller")},
        {QStringLiteral("LUMENFLY_TEST_ADDED"), QStringLiteral("added")}};

    const auto process = start(launch);
    ASSERT_TRUE(process);
    ASSERT_TRUE(finish(*process));
    qunsetenv("LUMENFLY_TEST_KEPT");
    qunsetenv("LUMENFLY_TEST_REPLACED");

    // After the bytes come the number of bytes dropped beyond the limit and whether the stream is
    // still open.
    EXPECT_EQ(process->output(), (CapturedStream {temporary.path().toUtf8() + "\napp caller added\nleader\n", 0, false}));
    EXPECT_EQ(process->error(), (CapturedStream {"oops\n", 0, false}));
    EXPECT_EQ(process->exitStatus(), (ProcessExit {3, false}));
    EXPECT_FALSE(process->hasGroupMembersLeft());
}

TEST_F(LinuxProcessLauncherTest, KeepsTheStartOfEachStreamAndReadsTheRest)
{
    // Far more than a pipe holds: a writer nobody read from would never end.
    auto launch = shell(QStringLiteral("head -c 300000 /dev/zero | tr '\\0' x; printf abcdef >&2"));
    launch.outputLimit = 10;
    launch.errorLimit = 3;

    const auto process = start(launch);
    ASSERT_TRUE(process);
    ASSERT_TRUE(finish(*process));

    // Of 300000 bytes the first 10 are kept and the other 299990 only counted; of "abcdef" the
    // limit of 3 keeps "abc" and counts 3.
    EXPECT_EQ(process->output(), (CapturedStream {"xxxxxxxxxx", 300000 - 10, false}));
    EXPECT_EQ(process->error(), (CapturedStream {"abc", 3, false}));
    EXPECT_EQ(process->exitStatus(), (ProcessExit {0, false}));
}

TEST_F(LinuxProcessLauncherTest, SignalsReachTheLeaderAndWhatItLeftWithDefaultHandling)
{
    // What this process ignores and blocks must not carry over to what it starts.
    class IgnoringTerminate {
    public:
        // Both an ignored signal and a blocked one survive exec. Unless the launcher resets them,
        // the sleeps started below would never react to SIGTERM.
        IgnoringTerminate()
        {
            struct sigaction ignoring {};
            ignoring.sa_handler = SIG_IGN;
            ::sigaction(SIGTERM, &ignoring, &previous);
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, SIGTERM);
            ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
        }
        // The mask goes back first, while SIGTERM is still ignored, so one that arrived meanwhile
        // is discarded instead of ending the test run.
        ~IgnoringTerminate()
        {
            ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
            ::sigaction(SIGTERM, &previous, nullptr);
        }

    private:
        struct sigaction previous {};
        sigset_t previousMask {};
    } ignoring;

    struct Case {
        ProcessSignal signal;
        ProcessExit exit;
    };
    const Case cases[] = {{ProcessSignal::terminate, {SIGTERM, true}}, {ProcessSignal::kill, {SIGKILL, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exit.status);
        // The background sleep is sent to /dev/null so that it does not hold the captured pipes
        // open. With exec the leader itself becomes the second sleep, so its exit status shows the
        // signal directly.
        const auto process = start(shell(QStringLiteral("sleep 1000 >/dev/null 2>&1 & exec sleep 1000")));
        ASSERT_TRUE(process);
        EXPECT_EQ(process->exitStatus(), std::nullopt);

        process->signalGroup(c.signal);

        ASSERT_TRUE(finish(*process));
        EXPECT_EQ(process->exitStatus(), c.exit);
        EXPECT_TRUE(groupEnds(*process)) << "the background sleep outlived the signal";
    }
}

TEST_F(LinuxProcessLauncherTest, StopsReadingAtOnceAndEndsARunningLeaderWhenLetGo)
{
    const qsizetype descriptorsBefore = openDescriptors();
    // The leader keeps its output open and never ends by itself.
    auto process = start(shell(QStringLiteral("echo $$; exec sleep 1000")));
    ASSERT_TRUE(process);
    const auto giveUpAt = std::chrono::steady_clock::now() + 20s;
    // The trailing newline shows that the whole pid has arrived and not just its first digits. As
    // exec keeps the pid, the number printed by the shell is also that of the sleep.
    while (!process->output().bytes.endsWith('\n') && std::chrono::steady_clock::now() < giveUpAt)
        process->waitFor(1s);

    // Closes both streams at once although the leader still runs; what was captured so far stays
    // readable.
    process->stopReading();
    EXPECT_FALSE(process->output().isOpen);
    EXPECT_FALSE(process->error().isOpen);
    bool isNumber = false;
    const pid_t leader = process->output().bytes.trimmed().toInt(&isNumber);
    ASSERT_TRUE(isNumber) << process->output().bytes.toStdString();
    EXPECT_EQ(process->exitStatus(), std::nullopt);

    // The checks follow without any wait, so letting go has to return only after the leader is
    // reaped. Signal 0 merely probes, and a zombie would still answer it with success.
    process.reset();
    // Killed and reaped: no such process remains, not even a zombie.
    EXPECT_EQ(::kill(leader, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

TEST_F(LinuxProcessLauncherTest, SaysWhyAProcessCannotStart)
{
    struct Case {
        const char* name;
        ProcessLaunch launch;
    };
    // The second case names a program that exists, so its error can come only from the folder.
    // Both must end in the same system error text.
    const Case cases[] = {
        {"missing program", {{QStringLiteral("/nonexistent/program")}, temporary.path(), {}, 1, 1}},
        {"missing folder", {{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exit 0")},
                               temporary.filePath(QStringLiteral("missing")), {}, 1, 1}},
    };
    const qsizetype descriptorsBefore = openDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = launcher.start(c.launch);
        ASSERT_FALSE(started.has_value());
        EXPECT_EQ(started.error(), QString::fromLocal8Bit(std::strerror(ENOENT)));
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

} // namespace
