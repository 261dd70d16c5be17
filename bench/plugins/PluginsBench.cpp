/*
 * Measures the work behind a row of script plugins: parsing their output, running one of them, and
 * refreshing a row of 200. The parser is fed generated text at its size limit and above it. The
 * runner is timed on a one-line script next to a bare spawn of the same command, so the difference
 * between the two is the runner's own share. The refresh uses real files in temporary folders,
 * while the other collaborators do nothing or decline at once, which keeps processes and dialogs
 * out of the figures.
 */
#include "model/TabRow.h"
#include "platform/linux/LinuxProcessLauncher.h"
#include "platform/sim/SimCommandLauncher.h"
#include "platform/sim/SimFileWatcher.h"
#include "plugins/PluginApproval.h"
#include "plugins/PluginFileActions.h"
#include "plugins/PluginOutput.h"
#include "plugins/PluginRunner.h"
#include "plugins/PluginTrust.h"
#include "providers/plugins/PluginsProvider.h"
#include "runtime/ManualExecutor.h"
#include "runtime/QtExecutor.h"
#include "services/WorkspaceClient.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; the bare spawn below passes it on, so the child
// gets this process's environment.
extern char** environ;

using namespace lumenfly;

namespace {

// Plugin output of tile lines and a nested menu with parameters, `characters` long, in `lineEnd`.
QString pluginOutput(qsizetype characters, const QString& lineEnd)
{
    QString text = QStringLiteral("CPU 12% | color=green") + lineEnd + QStringLiteral("RAM 40% | color=orange")
        + lineEnd + QStringLiteral("---") + lineEnd;
    // The dashes cycle through 0, 2, 4 and 6, so the menu goes three levels deep and then returns
    // to the top. Index 5 gives "--Item 5".
    for (int index = 0; text.size() < characters; ++index) {
        text += QString(2 * (index % 4), u'-')
            + QStringLiteral("Item %1 | href=\"https://example.com/%1\" color=#f80 param1=a param2=b refresh=true")
                  .arg(index)
            + lineEnd;
    }
    // The loop overshoots by up to a line, and the cut brings the text to the exact length,
    // possibly in the middle of that line.
    return text.left(characters);
}

// The text is plain ASCII, so its UTF-16 length equals its number of characters and lies exactly
// at the limit.
void parseAtTheCap(benchmark::State& state)
{
    const QString text = pluginOutput(PluginOutput::characterLimit, QStringLiteral("\n"));
    for (auto _ : state)
        benchmark::DoNotOptimize(PluginOutput::parse(text));
}
BENCHMARK(parseAtTheCap)->Unit(benchmark::kMillisecond);

// Above the cap in UTF-16 units, so the text is counted in characters and cut.
void parseOverTheCapWithCrLf(benchmark::State& state)
{
    const QString text = pluginOutput(PluginOutput::characterLimit + 50000, QStringLiteral("\r\n"));
    for (auto _ : state)
        benchmark::DoNotOptimize(PluginOutput::parse(text));
}
BENCHMARK(parseOverTheCapWithCrLf)->Unit(benchmark::kMillisecond);

// Writes the script on construction; the file goes with its temporary folder, so the object must
// live as long as the script is run.
struct OneLinePlugin {
    OneLinePlugin()
    {
        QFile script(path);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/zsh\necho hello\n");
        // Linux refuses to execute a file that is still open for writing, so it is closed first.
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }

    // Declared before the path, whose initializer asks this folder for it.
    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("one.sh"));
};

void runnerOnOneLinePlugin(benchmark::State& state)
{
    OneLinePlugin plugin;
    QtExecutor executor;
    LinuxProcessLauncher launcher;
    const SystemPluginRunner runner(executor, launcher, QStringLiteral("/bin/zsh"));
    // Blocks until the task is done while Qt's event loop keeps running, so one iteration covers
    // the whole life of the child process.
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(runner.run(plugin.path, Seconds(30), {}, {})));
}
// Real time, because most of the wait is spent in the child, which this process's CPU time does
// not include.
BENCHMARK(runnerOnOneLinePlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same command spawned and read to its end with nothing else around it.
void bareShellOnOneLinePlugin(benchmark::State& state)
{
    OneLinePlugin plugin;
    // Quoted so that the shell takes the path as one word. The array below points into this
    // buffer, which therefore has to outlive the loop.
    const QByteArray command = '\'' + QFile::encodeName(plugin.path) + '\'';
    // The list must end in a null pointer. The casts are there because posix_spawn takes pointers
    // to non-const characters.
    std::array<char*, 5> arguments {const_cast<char*>("/bin/zsh"), const_cast<char*>("-l"), const_cast<char*>("-c"),
        const_cast<char*>(command.constData()), nullptr};
    for (auto _ : state) {
        std::array<int, 2> pipe {};
        ::pipe(pipe.data());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the write end of the pipe, and its copy of the read
        // end is closed.
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe[0]);
        pid_t pid = 0;
        ::posix_spawn(&pid, "/bin/zsh", &actions, nullptr, arguments.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        std::array<char, 4096> buffer {};
        // A read returns 0 once no write end is left open. That is why the parent closes its own
        // copy first; otherwise this loop would wait without end.
        while (::read(pipe[0], buffer.data(), buffer.size()) > 0) {
        }
        ::close(pipe[0]);
        // Collecting the exit status also removes the ended child, so iterations do not pile up
        // zombie processes.
        int status = 0;
        ::waitpid(pid, &status, 0);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(bareShellOnOneLinePlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

struct NoWorkspace final : WorkspaceClient {
    std::vector<RunningAppInfo> runningApps() const override { return {}; }
    std::vector<RunningAppInfo> regularApps() const override { return {}; }
    void activate(std::int32_t) override {}
    void open(const QUrl&) override {}
    void launchApplication(const QUrl&) override {}
    void reveal(const QUrl&) override {}
    void terminate(std::int32_t) override {}
};

// The co_return makes this a coroutine that finishes with an empty result without starting a
// process.
struct NoRunner final : PluginRunner {
    QCoro::Task<PluginRunResult> run(QString, Seconds, QMap<QString, QString>, CancellationToken) const override { co_return PluginRunResult {}; }
};

// Both questions are answered during the call itself, with a refusal or with no request, so
// nothing waits for a user.
struct NoAlerts final : PluginAlertPresenter {
    void confirmApproval(const QUrl&, CancellationToken, std::function<void(bool)> completion) override { completion(false); }
    void askForNewPlugin(CancellationToken, std::function<void(std::optional<NewPluginRequest>)> completion) override
    {
        completion(std::nullopt);
    }
};

// Choices come back empty at once. Nothing is moved to the trash, so that callback is not called.
struct NoFileActions final : PluginFileActions {
    void chooseFolder(CancellationToken, Chosen completion) override { completion(std::nullopt); }
    void choosePluginFile(CancellationToken, Chosen completion) override { completion(std::nullopt); }
    void revealInFinder(const QUrl&) override {}
    void openInEditor(const QUrl&) override {}
    void moveToTrash(const QUrl&, std::function<void()>) override {}
};

// A row of 200 plugins of a couple of kilobytes each, every other one approved, each with the
// output of an earlier run in the cache, refreshed as the tick and every applied run do: listing,
// reading and hashing every file, intervals, trust and tiles.
void refreshOfTwoHundredPlugins(benchmark::State& state)
{
    QTemporaryDir folder;
    // A separate folder, so that cached outputs are not listed as plugins.
    QTemporaryDir caches;
    const QByteArray body = "#!/bin/zsh\n" + QByteArray("echo \"CPU $(sysctl -n vm.loadavg) | color=green\"\n").repeated(30);
    std::set<QString> approved;
    // The part of the file name ahead of its extension, as in plugin0.10s.sh. The fourth has no
    // number, which covers names without a usable interval.
    const QString units[] = {QStringLiteral("10s"), QStringLiteral("5m"), QStringLiteral("1h"), QStringLiteral("x")};
    for (int index = 0; index < 200; ++index) {
        const QString path = folder.filePath(QStringLiteral("plugin%1.%2.sh").arg(index).arg(units[index % 4]));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The appended index makes each file's content, and so its digest, differ. With equal
        // contents, approving one digest would approve all 200.
        file.write(body + QByteArray::number(index));
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        // Even indexes are approved, 100 in all. With four units in turn, these are the files
        // marked 10s and 1h.
        if (index % 2 == 0)
            approved.insert(*fileDigestText(path));
    }
    ManualExecutor executor;
    SimFileWatcher files;
    NoWorkspace workspace;
    NoRunner runner;
    NoAlerts alerts;
    NoFileActions fileActions;
    SimCommandLauncher commands;
    auto row = std::make_shared<TabRow>(TabRowType::plugins);
    row->folderPath = std::optional<QString>(folder.path());
    row->name = QStringLiteral("Plugins");
    PluginsProvider::Options options;
    options.cacheDirectory = caches.path();
    options.installExamples = false;
    PluginTrustRecords trust;
    // Reads the set by reference at each call, so the set has to outlive the provider.
    trust.pluginAllowlistProvider = [&approved] { return PluginAllowlist {approved, {}}; };
    // Created after everything it is given, and so destroyed before it.
    PluginsProvider provider(row, workspace, trust, runner, alerts, fileActions, commands, files, executor, Localization(), options, [] {});
    // The provider decides where an output is cached, so it has to exist before these files can be
    // written. They are in place before the first refresh.
    for (const QString& path : provider.pluginFiles()) {
        QFile cache(provider.cacheFileURL(path));
        cache.open(QIODevice::WriteOnly);
        cache.write("CPU 12% | color=green\nRAM 40%\n---\nTop | href=https://example.com\n--Child | bash=/bin/echo param1=a\n");
    }
    // An untimed first refresh, so that the loop measures repeated refreshes over unchanged files.
    provider.refresh();
    // Fails the benchmark if files were missed or added, since the time would then belong to a row
    // of another size.
    if (provider.items().size() != 200)
        state.SkipWithError("the row does not list 200 plugins");
    for (auto _ : state) {
        provider.refresh();
        benchmark::DoNotOptimize(provider.items().data());
    }
}
BENCHMARK(refreshOfTwoHundredPlugins)->Unit(benchmark::kMillisecond);

} // namespace
