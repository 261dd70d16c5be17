/*
 * Runs SystemPluginRunner against real zsh scripts and checks both the result and what is left on
 * the machine afterwards. The fixture writes each script into a temporary folder and blocks on the
 * run, while a log sink captures what the runner reports. Helpers read /proc for this process's
 * pipes and pidfds, its children and the processes carrying a mark; settles() polls them where
 * clean-up may end after delivery. Tests that compare descriptor counts make one throw-away run
 * first, so that first-use descriptors are not taken for a leak. The last tests run the example
 * plugins and check what PluginOutput makes of their text.
 */
#include "platform/linux/LinuxProcessLauncher.h"
#include "plugins/PluginOutput.h"
#include "plugins/PluginRunner.h"
#include "plugins/PluginExamples.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/QtExecutor.h"

#include "Printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <QFileSystemWatcher>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

using namespace lumenfly;
using namespace std::chrono_literals;

// These run real zsh processes on real time; the longest waits are the runner's own limits.
namespace {

// The pipes and process descriptors this process holds: what a run opens. Other kinds come and
// go with the threads of the executor's pools, on their own schedule.
qsizetype openDescriptors()
{
    // QDir::System is needed because a link to a pipe is neither a file nor a folder to Qt and
    // would be left out of the listing.
    const QDir folder(QStringLiteral("/proc/self/fd"));
    qsizetype count = 0;
    for (const QString& entry : folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        std::array<char, 64> target {};
        const QByteArray path = QFile::encodeName(folder.filePath(entry));
        // readlink adds no terminator, so the length bounds the text. A descriptor closed since
        // the listing gives -1, which becomes an empty name and is not counted.
        const ssize_t length = ::readlink(path.constData(), target.data(), target.size());
        const std::string_view kind(target.data(), static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
        if (kind.starts_with("pipe:") || kind == "anon_inode:[pidfd]")
            ++count;
    }
    return count;
}

// Processes whose parent is this one, zombies included.
QStringList children()
{
    QStringList found;
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(stat.readAll());
        // The command name stands in parentheses and may itself hold spaces or a ')', so the
        // fields are taken after the last one. For "42 (my sh) Z 7 ..." the rest is "Z 7 ...":
        // field 0 is the state, field 1 the parent's id.
        const QStringList fields = line.mid(line.lastIndexOf(u')') + 2).split(u' ');
        if (fields.size() > 1 && fields[1] == self)
            found.append(pid + u' ' + fields[0]);
    }
    return found;
}

// Processes whose environment sets LUMENFLY_TEST_RUN_MARK to `mark`.
QStringList marked(const QString& mark)
{
    QStringList found;
    const QByteArray variable = "LUMENFLY_TEST_RUN_MARK=" + mark.toUtf8();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        // Entries are separated by NUL and compared whole, so a longer value that merely begins
        // with the mark does not match. A process whose environment cannot be opened is passed
        // over.
        if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(variable))
            found.append(pid);
    }
    return found;
}

// What a run left is ended after its result is delivered: asked until it is gone, within a cap
// that only bounds a failure.
bool settles(const std::function<bool()>& isSettled)
{
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Asks before it sleeps, so a state already reached costs no wait. The sleep runs no event
    // loop: what is awaited must come from other threads or processes, not from work queued to
    // this thread.
    while (!isSettled()) {
        if (std::chrono::steady_clock::now() >= giveUpAt)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class PluginRunnerTest : public ::testing::Test {
protected:
    // Writes an executable zsh script and returns its path. A second call with the same name and
    // folder overwrites the first, so a test that needs two scripts at once must name them apart.
    QString script(const QString& body, const QString& name = QStringLiteral("plugin.sh"), QString folder = {})
    {
        if (folder.isEmpty())
            folder = temporary.path();
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/zsh\n" + body.toUtf8() + "\n");
        file.close();
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }

    // Blocks until the result arrives, with an event loop turning inside waitFor, so signals such
    // as a folder watcher's are still handled meanwhile. The temporary runner lives to the end of
    // the full expression and so outlasts its run.
    PluginRunResult run(const QString& file, Seconds timeout, const QMap<QString, QString>& environment = {},
        const QString& shell = QStringLiteral("/bin/zsh"), CancellationToken cancellation = {})
    {
        return QCoro::waitFor(SystemPluginRunner(executor, launcher, shell).run(file, timeout, environment, cancellation));
    }

    QtExecutor executor;
    LinuxProcessLauncher launcher;
    QTemporaryDir temporary;
    LogCaptureSink log;
    ScopedLogSink installed {log};
};

} // namespace

TEST_F(PluginRunnerTest, EndsEveryRunWithItsOutputAndLeavesNothingBehind)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // When a run ends, in seconds: bounds wide enough for a loaded machine that still tell a kill at
    // the limit from one at the start or one never sent, and reading stopped a second after the
    // plugin from reading until what it left behind lets go, a minute later.
    struct Case {
        const char* name;
        const char* body;
        double timeout;
        PluginRunResult expected;
        double endsAfter;
        double endsBefore;
    };
    // Half a second lies between SIGTERM and SIGKILL, hence the lower bound of 1.5 s for the
    // plugin that ignores the first at a limit of 1 s. The "hi" plugin ends almost at once, but a
    // second of grace from then passes 1 s, so it counts as timed out while keeping status 0.
    // Where something sleeps for 60 s, an end before 30 s shows that the run did not wait for it.
    // Bytes that are not UTF-8 are expected to give an empty text, not replacement characters.
    const Case cases[] = {
        {"exits on its own", "echo one; printf two; exit 3", 10, {"one\ntwo", false, 3}, 0, infinity},
        {"not UTF-8", "printf '\\xff\\xfe'", 10, {"", false, 0}, 0, infinity},
        {"sleeps past the limit", "echo before; sleep 60", 1, {"before\n", true, 15}, 1, 30},
        {"ignores SIGTERM", "trap '' TERM; echo before; while :; do sleep 0.1; done", 1, {"before\n", true, 9}, 1.5, 30},
        // What the background child writes after the plugin's second of grace is not waited for.
        {"background child holds stdout", "echo hello; (sleep 60; echo late) &; exit 0", 10, {"hello\n", false, 0}, 0, 30},
        // The plugin ends well within its limit, but its second of grace would pass the limit.
        {"background child at the limit", "echo hi; (sleep 60; echo late) &; exit 0", 1, {"hi\n", true, 0}, 1, 30},
        {"an infinite limit is a year's", "echo done", infinity, {"done\n", false, 0}, 0, infinity},
        {"a limit beyond a year is a year's", "echo done", 1e300, {"done\n", false, 0}, 0, infinity},
        {"a limit that is no number leaves no time", "sleep 60", std::nan(""), {"", true, 15}, 0, 30},
        {"a negative limit leaves no time", "sleep 60", -infinity, {"", true, 15}, 0, 30},
    };
    // The first delivery starts what the executor makes on first use; count only after it.
    run(script(QStringLiteral("exit 0")), Seconds(10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype descriptorsBefore = openDescriptors();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(run(script(QString::fromUtf8(c.body)), Seconds(c.timeout)), c.expected);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_GE(seconds, c.endsAfter);
        EXPECT_LT(seconds, c.endsBefore);
        EXPECT_TRUE(settles([&] { return openDescriptors() == descriptorsBefore; })) << openDescriptors();
        EXPECT_TRUE(settles([] { return children().isEmpty(); })) << children().join(u',').toStdString();
    }
}

TEST_F(PluginRunnerTest, ARunNoThreadCanWatchEndsAtOnceLeavingNothingBehind)
{
    // Its blocking pool drops work unrun, as an executor shutting down does.
    class DroppingQueue final : public Queue {
    public:
        QString name() const override { return QStringLiteral("dropping"); }
        void post(std::function<void()>) override {}
        WorkItem after(Seconds, std::function<void()>) override { return {}; }
        bool isCurrent() const override { return false; }
    };
    // Forwards everything but the blocking pool to the real executor, so only work sent to that
    // pool is lost. It holds a reference and must not outlive the inner executor.
    class DroppingExecutor final : public Executor {
    public:
        explicit DroppingExecutor(Executor& inner) : inner(inner) {}
        const Clock& clock() const override { return inner.clock(); }
        Queue& main() override { return inner.main(); }
        Queue& serialQueue(const QString& name) override { return inner.serialQueue(name); }
        Queue& pool() override { return inner.pool(); }
        Queue& blockingPool() override { return dropping; }
        Queue* currentQueue() const override { return inner.currentQueue(); }
        Subscription onAboutToBlock(std::function<void()> hook) override { return inner.onAboutToBlock(std::move(hook)); }

    private:
        Executor& inner;
        DroppingQueue dropping;
    };
    DroppingExecutor dropping(executor);
    const QString file = script(QStringLiteral("sleep 60"));
    // Named apart from plugin.sh, which has been written already and would be overwritten. It runs
    // on the real executor, since the dropping one could not complete it.
    run(script(QStringLiteral("exit 0"), QStringLiteral("warm-up.sh")), Seconds(10));
    const qsizetype descriptorsBefore = openDescriptors();

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(QCoro::waitFor(SystemPluginRunner(dropping, launcher, QStringLiteral("/bin/zsh")).run(file, Seconds(10), {}, {})),
        (PluginRunResult {"", false, -1}));

    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "the plugin was not waited for";
    // Compared without settles(): here the clean-up has to be complete by the time the result is
    // delivered.
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    EXPECT_EQ(children(), QStringList());
    const auto lines = log.withFormat("не удалось запустить плагин %{public}s: %{public}s");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].arguments[0].text, file);
}

TEST_F(PluginRunnerTest, ACancelledRunEndsAtOnceLeavingNothingBehind)
{
    // Cancelled while the plugin waits on a child, within its minute, once it has said it started
    // and made its ready file: the run ends as if its limit had come, but is no time-out.
    struct Case {
        const char* name;
        const char* body;
        bool isCancelledOnceStarted;
        PluginRunResult expected;
    };
    // The order inside the scripts matters: the trap is set and the text written before the ready
    // file appears, so the cancellation it sets off can neither arrive ahead of the trap nor lose
    // "started". Status 15 or 9 tells which signal ended the plugin; -1 with no output is the run
    // that was cancelled beforehand.
    const Case cases[] = {
        {"ends on SIGTERM", "echo started; : > ready; sleep 60", true, {"started\n", false, 15}},
        {"ignores SIGTERM", "trap '' TERM; echo started; : > ready; while :; do sleep 0.1; done", true, {"started\n", false, 9}},
        {"cancelled before it starts", "echo started", false, {"", false, -1}},
    };
    run(script(QStringLiteral("exit 0"), QStringLiteral("warm-up.sh")), Seconds(10));
    const QString ready = temporary.filePath(QStringLiteral("ready"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A ready file left by the case before would let the first change in the folder cancel
        // this run before its plugin had begun.
        QFile::remove(ready);
        const qsizetype descriptorsBefore = openDescriptors();
        CancellationSource cancellation;
        QFileSystemWatcher folder({temporary.path()});
        // Called from the event loop inside run(). The watcher is declared after what the lambda
        // refers to and so is destroyed first, which ends the connection.
        QObject::connect(&folder, &QFileSystemWatcher::directoryChanged, [&] {
            if (QFile::exists(ready))
                cancellation.cancel();
        });
        if (!c.isCancelledOnceStarted)
            cancellation.cancel();
        const auto started = std::chrono::steady_clock::now();

        EXPECT_EQ(run(script(QString::fromUtf8(c.body)), Seconds(60), {}, QStringLiteral("/bin/zsh"), cancellation.token()), c.expected);

        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "the run waited for its limit";
        EXPECT_TRUE(settles([&] { return openDescriptors() == descriptorsBefore; })) << openDescriptors();
        EXPECT_TRUE(settles([] { return children().isEmpty(); })) << children().join(u',').toStdString();
    }
}

TEST_F(PluginRunnerTest, EndsWhatAPluginLeftRunningInItsGroup)
{
    // Background children with their output elsewhere, so nothing waits for them; each would
    // outlive the test. The plugin prints the child's process group.
    struct Case {
        const char* name;
        const char* child;
    };
    const Case cases[] = {
        {"ends on SIGTERM", "sleep 1000 >/dev/null 2>&1 &"},
        {"ignores SIGTERM", "(trap '' TERM; sleep 1000) >/dev/null 2>&1 &"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // $! is the child's id, and read -A splits its stat line into an array that zsh counts
        // from 1: id, name, state, parent, group. So [5] is the process group.
        const QString file = script(QString::fromUtf8(c.child) + QStringLiteral("\nread -r -A stat < /proc/$!/stat; print $stat[5]"));

        const auto result = run(file, Seconds(10));

        EXPECT_FALSE(result.timedOut);
        bool isNumber = false;
        const pid_t group = result.stdout.trimmed().toInt(&isNumber);
        // The group must be above 1 before it is negated: kill(-1, ...) reaches every process the
        // user may signal, and kill(0, ...) the test's own group.
        ASSERT_TRUE(isNumber && group > 1) << result.stdout.toStdString();
        // SIGKILL follows SIGTERM half a second after the run, but the group lasts until whoever
        // inherited the killed child reaps it; the wait only bounds a failure.
        const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Signal 0 sends nothing and only asks whether the group still has a member; a zombie
        // counts as one.
        while (::kill(-group, 0) == 0 && std::chrono::steady_clock::now() < giveUpAt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // ESRCH tells a group that is gone from one that exists but may not be signalled, which
        // fails with EPERM. errno is read straight after kill, before another call can change it.
        const bool isGroupGone = ::kill(-group, 0) != 0 && errno == ESRCH;
        if (!isGroupGone)
            ::kill(-group, SIGKILL);
        EXPECT_TRUE(isGroupGone) << "the plugin's child outlived its run";
    }
}

// In the script the inner subshell exits at once, so its sleep loses its parent, and $PPID is the
// keeper that the plugin kills. Neither parentage nor the keeper can then lead to the sleep, which
// is why marked() looks for it by environment.
TEST_F(PluginRunnerTest, APluginThatKillsItsKeeperLeavesNothingBehind)
{
    // What it leaves is no longer its keeper's; every process of the runs carries one mark in its
    // environment, and the runs go on side by side.
    const QString file = script(QStringLiteral("( sleep 600 & ); kill -9 $PPID"));
    const QString mark = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const SystemPluginRunner runner(executor, launcher, QStringLiteral("/bin/zsh"));
    std::vector<QCoro::Task<PluginRunResult>> runs;
    // All twenty are started before the first is awaited. While waitFor blocks on one, its event
    // loop carries the others on.
    for (int index = 0; index < 20; ++index)
        runs.push_back(runner.run(file, Seconds(60), {{QStringLiteral("LUMENFLY_TEST_RUN_MARK"), mark}}, {}));
    for (auto& pending : runs)
        EXPECT_FALSE(QCoro::waitFor(std::move(pending)).timedOut);

    EXPECT_TRUE(settles([&] { return marked(mark).isEmpty(); })) << marked(mark).join(u',').toStdString();
    for (const QString& pid : marked(mark))
        ::kill(pid.toInt(), SIGKILL);
    EXPECT_TRUE(settles([] { return children().isEmpty(); })) << children().join(u',').toStdString();
}

TEST_F(PluginRunnerTest, RunsAPathWithQuoteSpaceAndDollarInItsFolder)
{
    const QString folder = temporary.filePath(QStringLiteral("it's a $HOME"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The file name adds a backquoted command and a variable: pasted unquoted into a shell line,
    // the path would be expanded and split. $PWD shows that the plugin starts in its own folder,
    // and $0 that it is called by its full path.
    const QString file = script(QStringLiteral("echo \"$PWD\"; echo \"$0\""), QStringLiteral("pl'ug $x`id`.sh"), folder);

    EXPECT_EQ(run(file, Seconds(10)), (PluginRunResult {folder + u'\n' + file + u'\n', false, 0}));
}

TEST_F(PluginRunnerTest, LaysTheCallersVariablesOverTheApplicationsEnvironment)
{
    qputenv("LUMENFLY_TEST_KEPT", "app");
    qputenv("LUMENFLY_TEST_REPLACED", "app");
    const QString file = script(QStringLiteral("echo \"$LUMENFLY_TEST_KEPT $LUMENFLY_TEST_REPLACED $LUMENFLY_ROW_ID\""));

    const auto result = run(file, Seconds(10), {{"LUMENFLY_TEST_REPLACED", "caller"}, {"LUMENFLY_ROW_ID", "row"}});

    EXPECT_EQ(result.stdout, QStringLiteral("app caller row\n"));
    // The variables belong to the whole test process and would reach later tests. The check above
    // is an EXPECT, so these lines run even when it fails.
    qunsetenv("LUMENFLY_TEST_KEPT");
    qunsetenv("LUMENFLY_TEST_REPLACED");
}

TEST_F(PluginRunnerTest, StandardErrorGoesOnlyToTheLogAsPrivateText)
{
    EXPECT_EQ(run(script(QStringLiteral("echo out; echo secret >&2")), Seconds(10)).stdout, QStringLiteral("out\n"));

    const auto lines = log.withFormat("plugin stderr %{public}s: %{private}s");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].arguments[0].text, QStringLiteral("plugin.sh"));
    EXPECT_EQ(lines[0].arguments[1].text, QStringLiteral("secret\n"));
    EXPECT_EQ(lines[0].arguments[1].privacy, LogPrivacy::privateValue);
}

TEST_F(PluginRunnerTest, KeepsTheStartOfAnOverlongOutputWithoutHalfACharacter)
{
    // One byte, then two-byte characters: the limit falls inside one of them.
    const QString file = script(QStringLiteral(
        "printf a; head -c 3000000 /dev/zero | tr '\\0' '\\303' | sed 's/\\o303\\o303/\\o303\\o251/g'; "
        "head -c 200000 /dev/zero >&2"));

    // tr makes 3,000,000 bytes of \303 and sed turns each pair into \303\251, the UTF-8 form of é:
    // 1,500,000 characters after the "a".
    const auto result = run(file, Seconds(10));

    // With an even limit L, the "a" and (L - 2) / 2 whole characters fit, L / 2 in all. For L = 10
    // that is "a" and four é, 9 bytes; the tenth byte, half an é, is left out.
    EXPECT_EQ(result.stdout.size(), SystemPluginRunner::outputLimit / 2);
    EXPECT_TRUE(result.stdout.startsWith(QStringLiteral("aé")));
    // One line for each stream, as standard error passes its own limit too. Its zero bytes are one
    // character each, so the length of the logged text equals the limit in bytes.
    EXPECT_EQ(log.withFormat("plugin %{public}s: %{public}s обрезан до %lld байт, отброшено %lld").size(), 2u);
    ASSERT_EQ(log.withFormat("plugin stderr %{public}s: %{private}s").size(), 1u);
    EXPECT_EQ(log.withFormat("plugin stderr %{public}s: %{private}s")[0].arguments[1].text.size(),
        SystemPluginRunner::errorLimit);
}

TEST_F(PluginRunnerTest, ReportsAShellThatCannotStartAndAMissingPlugin)
{
    const QString file = script(QStringLiteral("echo never"));
    EXPECT_EQ(run(file, Seconds(10), {}, QStringLiteral("/nonexistent/zsh")), (PluginRunResult {"", false, -1}));
    EXPECT_EQ(log.withFormat("не удалось запустить плагин %{public}s: %{public}s").size(), 1u);

    // Here the shell does start and reports the missing file with its own status 127, so no failed
    // start is logged; the count of 2 below comes from the first and the third run.
    EXPECT_EQ(run(temporary.filePath(QStringLiteral("missing.sh")), Seconds(10)), (PluginRunResult {"", false, 127}));
    // A plugin whose folder went away meanwhile has nowhere to start.
    EXPECT_EQ(run(temporary.filePath(QStringLiteral("gone/cpu.sh")), Seconds(10)), (PluginRunResult {"", false, -1}));
    EXPECT_EQ(log.withFormat("не удалось запустить плагин %{public}s: %{public}s").size(), 2u);
    EXPECT_EQ(children(), QStringList());
}

TEST_F(PluginRunnerTest, TheManagementExampleLinksItsRowOnlyForAUuid)
{
    PluginExamples::installExamples(temporary.path());
    const QString file = temporary.filePath(QStringLiteral("manage-plugins.1d.sh"));
    struct Case {
        const char* rowId;
        const char* query;
    };
    // The id goes into links only if the whole value is a UUID, in capitals or small letters. The
    // third value ends in a valid one, but what stands before it would add a parameter to the
    // link, so no query is expected.
    const Case cases[] = {
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", "?row=0F8FAD5B-D9CB-469F-A165-70867728950E"},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", "?row=0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"x&row=0F8FAD5B-D9CB-469F-A165-70867728950E", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rowId);
        const auto output = PluginOutput::parse(run(file, Seconds(10), {{"LUMENFLY_ROW_ID", c.rowId}}).stdout);
        const QString query = QString::fromUtf8(c.query);
        ASSERT_EQ(output.headerLines.size(), 2u);
        EXPECT_EQ(output.headerLines[0].text, QStringLiteral("Plugins"));
        EXPECT_EQ(output.headerLines[0].params.sfimage, QStringLiteral("puzzlepiece.extension"));
        EXPECT_EQ(output.headerLines[1], (PluginItem {QStringLiteral("Add or create →"), {}, {}, false}));
        ASSERT_EQ(output.menuItems.size(), 6u);
        const QString links[] = {"lumenfly://plugins/new" + query, "lumenfly://plugins/add" + query,
            "lumenfly://plugins/more", "lumenfly://plugins/folder" + query};
        for (std::size_t index = 0; index < 4; ++index)
            EXPECT_EQ(output.menuItems[index].params.href, links[index]);
        EXPECT_TRUE(output.menuItems[4].separator);
        EXPECT_EQ(output.menuItems[5].text, QStringLiteral("How Plugins Work"));
        EXPECT_EQ(output.menuItems[5].params.href, QStringLiteral("lumenfly://plugins/guide"));
    }
}

TEST_F(PluginRunnerTest, TheSystemFigureExamplesPrintTheirTiles)
{
    PluginExamples::installExamples(temporary.path());
    struct Case {
        const char* fileName;
        const char* firstWord;
    };
    // Only the first word is compared, as the figures after it depend on the machine. REPOS_ROOT
    // below is the temporary folder, in which this test makes no repository.
    const Case cases[] = {{"system.30s.sh", "CPU "}, {"disk.5m.sh", "System disk "}, {"git.5m.sh", "Git"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const auto result = run(temporary.filePath(QString::fromUtf8(c.fileName)), Seconds(10),
            {{"REPOS_ROOT", temporary.path()}});
        EXPECT_EQ(result.exitStatus, 0);
        const auto output = PluginOutput::parse(result.stdout);
        ASSERT_FALSE(output.headerLines.empty());
        EXPECT_TRUE(output.headerLines[0].text.startsWith(QString::fromUtf8(c.firstWord))) << result.stdout.toStdString();
        EXPECT_FALSE(output.menuItems.empty());
    }
}

TEST_F(PluginRunnerTest, TheFigureExamplesPrintANameWithABarAsTextOnly)
{
    PluginExamples::installExamples(temporary.path());
    // What follows a bar in a printed line is read as parameters, so this name, printed raw, would
    // give its row a command to run. The expected text has a broken bar in its place and the rest
    // unchanged.
    const QString name = QStringLiteral("x | bash=sh param1=-c terminal=false");
    const QString shown = QStringLiteral("x ¦ bash=sh param1=-c terminal=false");
    ASSERT_TRUE(QDir().mkpath(temporary.filePath(QStringLiteral("repos/") + name + QStringLiteral("/.git"))));
    ASSERT_TRUE(QDir().mkpath(temporary.filePath(QStringLiteral("volumes/") + name)));
    // The disk example reads mounted volumes; here its volumes are a folder and df reports each
    // as a mount of its own.
    const QString fakeDf = script(QStringLiteral("print -r -- 'Filesystem Size Used Avail Use% Mounted on'; "
                                                 "print -r -- \"fake 10G 5G 5G 50% $3\""),
        QStringLiteral("df"));
    // The fake df prints its third argument as the mount place, so a volume comes back under its
    // own path with 5G of 10G free.
    const QString disk = temporary.filePath(QStringLiteral("disk.5m.sh"));
    QFile diskFile(disk);
    ASSERT_TRUE(diskFile.open(QIODevice::ReadOnly));
    QString diskText = QString::fromUtf8(diskFile.readAll());
    diskFile.close();
    const QString mountPlaces = QStringLiteral("/media/$user/*(N/) /run/media/$user/*(N/) /mnt/*(N/)");
    // Both texts must match the installed example to the letter. If one were not found, replace()
    // would change nothing and the test would read the machine's real volumes, so it stops here.
    ASSERT_TRUE(diskText.contains(mountPlaces) && diskText.contains(QStringLiteral("df -hP")));
    // The path is quoted but the pattern is not, so zsh still expands it: N lets it match nothing
    // without an error, and / keeps to folders.
    diskText.replace(mountPlaces, u'\'' + temporary.filePath(QStringLiteral("volumes")) + QStringLiteral("'/*(N/)"));
    diskText.replace(QStringLiteral("df -hP"), u'\'' + fakeDf + QStringLiteral("' -hP"));
    ASSERT_TRUE(diskFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    diskFile.write(diskText.toUtf8());
    diskFile.close();

    struct Case {
        const char* fileName;
        QStringList lines;
    };
    const Case cases[] = {
        {"git.5m.sh", {QStringLiteral("○ %1 clean").arg(shown)}},
        {"disk.5m.sh", {QStringLiteral("%1 5 GB").arg(shown), QStringLiteral("%1: 5 GB free, 50% used").arg(shown)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        const auto result = run(temporary.filePath(QString::fromUtf8(c.fileName)), Seconds(10),
            {{"REPOS_ROOT", temporary.filePath(QStringLiteral("repos"))}});
        EXPECT_EQ(result.exitStatus, 0);
        const auto output = PluginOutput::parse(result.stdout);
        QStringList texts;
        // A line may stand in the header or the menu, so both are searched, and no item of either
        // may have gained a command from the name.
        for (const auto* items : {&output.headerLines, &output.menuItems}) {
            for (const PluginItem& item : *items) {
                texts.append(item.text);
                EXPECT_EQ(item.params.bash, std::nullopt) << item.text.toStdString();
            }
        }
        for (const QString& line : c.lines)
            EXPECT_TRUE(texts.contains(line)) << line.toStdString() << " in\n" << result.stdout.toStdString();
    }
}
