#include "platform/linux/LinuxProcessLauncher.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <chrono>
#include <thread>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace lumenfly;
using namespace std::chrono_literals;

// Real processes that leave descendants outside their process group and session; the waits end
// as the processes do, and the caps only bound a failure.
namespace {

// Processes whose environment holds `mark`.
int marked(const QByteArray& mark)
{
    int count = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(mark))
            ++count;
    }
    return count;
}

// Processes whose parent is this one, zombies included.
int children()
{
    int count = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == ::getpid())
            ++count;
    }
    return count;
}

// The answer that ended the wait: asked again, a state that passed may be gone.
bool eventually(const std::function<bool()>& condition)
{
    const auto giveUpAt = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= giveUpAt)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class LinuxProcessKeeperTest : public ::testing::Test {
protected:
    // `command` for /bin/sh, its processes marked.
    ProcessLaunch shell(const QString& command) const
    {
        ProcessLaunch launch {{QStringLiteral("/bin/sh"), QStringLiteral("-c"), command}, temporary.path(), {}, 1 << 20, 1 << 20};
        launch.environment.insert(QStringLiteral("LUMENFLY_TEST_MARK"), mark);
        return launch;
    }

    std::unique_ptr<LaunchedProcess> start(const ProcessLaunch& launch)
    {
        auto started = launcher.start(launch);
        EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().toStdString());
        return started ? std::move(*started) : nullptr;
    }

    // Waits until the leader has ended.
    static bool leaderEnds(LaunchedProcess& process)
    {
        const auto giveUpAt = std::chrono::steady_clock::now() + 10s;
        while (!process.exitStatus() && std::chrono::steady_clock::now() < giveUpAt)
            process.waitFor(1s);
        return process.exitStatus().has_value();
    }

    int left() const { return marked("LUMENFLY_TEST_MARK=" + mark.toUtf8()); }

    void TearDown() override
    {
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
            if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains("LUMENFLY_TEST_MARK=" + mark.toUtf8()))
                ::kill(pid.toInt(), SIGKILL);
        }
    }

    QString mark = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QTemporaryDir temporary;
    LinuxProcessLauncher launcher;
};

// Left in another session, without a parent, and one of them deaf to SIGTERM. Each makes a file
// once it is as it stays, and the leader goes on only when all three are.
const char* const escapes = "rm -f 1 2 3; "
                            "setsid sh -c ': > 1; exec sleep 1000' >/dev/null 2>&1 & "
                            "( (sh -c ': > 2; exec sleep 1000' >/dev/null 2>&1 &) & ) ; "
                            "( setsid sh -c 'trap \"\" TERM; : > 3; exec sleep 1000' >/dev/null 2>&1 & ) ; "
                            "until [ -e 1 ] && [ -e 2 ] && [ -e 3 ]; do sleep 0.01; done; ";

} // namespace

TEST_F(LinuxProcessKeeperTest, TheGroupIsEverythingTheLeaderStarted)
{
    struct Case {
        const char* name;
        const char* leader;
        bool doesLeaderEnd;
        // What ends the group, in order.
        std::vector<ProcessSignal> sent;
        // How many of the processes are left after SIGTERM alone.
        int leftAfterTerminate;
    };
    const Case cases[] = {
        {"the leader ended, what it left is killed", "exit 0", true, {ProcessSignal::kill}, 0},
        {"SIGTERM ends all but the deaf one", "exec sleep 1000", false, {ProcessSignal::terminate, ProcessSignal::kill}, 1},
        // What it left is no longer the keeper's to find, and is found by the run's mark.
        {"the leader killed its keeper", "kill -9 $PPID", true, {ProcessSignal::terminate, ProcessSignal::kill}, 1},
    };
    const QDir folder(temporary.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"1", "2", "3"})
            QFile::remove(folder.filePath(QString::fromUtf8(name)));
        const auto process = start(shell(QString::fromUtf8(escapes) + QString::fromUtf8(c.leader)));
        ASSERT_TRUE(process);
        // Counting the leader's processes tells nothing: the subshells that start them count too.
        ASSERT_TRUE(eventually([&] {
            return folder.exists(QStringLiteral("1")) && folder.exists(QStringLiteral("2")) && folder.exists(QStringLiteral("3"))
                && (!c.doesLeaderEnd || process->exitStatus());
        }));
        EXPECT_TRUE(process->hasGroupMembersLeft());

        for (const ProcessSignal signal : c.sent) {
            process->signalGroup(signal);
            if (signal == ProcessSignal::terminate) {
                EXPECT_TRUE(eventually([&] { return left() == c.leftAfterTerminate; })) << left();
                EXPECT_TRUE(process->hasGroupMembersLeft());
            }
        }

        EXPECT_TRUE(eventually([&] {
            process->waitFor(10ms);
            return !process->hasGroupMembersLeft();
        }));
        EXPECT_EQ(left(), 0);
        EXPECT_TRUE(process->exitStatus().has_value());
    }
    EXPECT_EQ(children(), 0);
}

TEST_F(LinuxProcessKeeperTest, LettingGoKillsWhatTheLeaderLeftAndReapsItAll)
{
    struct Case {
        const char* leader;
        ProcessExit exit;
    };
    // A killed keeper cannot tell how the leader ended.
    const Case cases[] = {{"exit 5", {5, false}}, {"kill -9 $PPID", {-1, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leader);
        const qsizetype before = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
        auto process = start(shell(QString::fromUtf8(escapes) + QString::fromUtf8(c.leader)));
        ASSERT_TRUE(process);
        ASSERT_TRUE(leaderEnds(*process));
        EXPECT_EQ(process->exitStatus(), c.exit);
        EXPECT_GE(left(), 3);

        process.reset();

        // Gone by the time the handle is: nothing left, not even a zombie of ours.
        EXPECT_EQ(left(), 0);
        EXPECT_EQ(children(), 0);
        EXPECT_EQ(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), before);
    }
}

TEST_F(LinuxProcessKeeperTest, ThisProcessInheritsNothing)
{
    auto process = start(shell(QString::fromUtf8(escapes) + QStringLiteral("exit 0")));
    ASSERT_TRUE(process);
    ASSERT_TRUE(leaderEnds(*process));

    // Only the keeper is a child of ours; whatever was orphaned went to it.
    int isSubreaper = -1;
    ASSERT_EQ(::prctl(PR_GET_CHILD_SUBREAPER, &isSubreaper), 0);
    EXPECT_EQ(isSubreaper, 0);
    EXPECT_EQ(children(), 1);
}
