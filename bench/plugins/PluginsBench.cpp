#include "platform/linux/LinuxProcessLauncher.h"
#include "plugins/PluginOutput.h"
#include "plugins/PluginRunner.h"
#include "runtime/QtExecutor.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace lumenfly;

namespace {

// Plugin output of tile lines and a nested menu with parameters, `characters` long, in `lineEnd`.
QString pluginOutput(qsizetype characters, const QString& lineEnd)
{
    QString text = QStringLiteral("CPU 12% | color=green") + lineEnd + QStringLiteral("RAM 40% | color=orange")
        + lineEnd + QStringLiteral("---") + lineEnd;
    for (int index = 0; text.size() < characters; ++index) {
        text += QString(2 * (index % 4), u'-')
            + QStringLiteral("Item %1 | href=\"https://example.com/%1\" color=#f80 param1=a param2=b refresh=true")
                  .arg(index)
            + lineEnd;
    }
    return text.left(characters);
}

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

struct OneLinePlugin {
    OneLinePlugin()
    {
        QFile script(path);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/zsh\necho hello\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }

    QTemporaryDir folder;
    QString path = folder.filePath(QStringLiteral("one.sh"));
};

void runnerOnOneLinePlugin(benchmark::State& state)
{
    OneLinePlugin plugin;
    QtExecutor executor;
    LinuxProcessLauncher launcher;
    const SystemPluginRunner runner(executor, launcher, QStringLiteral("/bin/zsh"));
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(runner.run(plugin.path, Seconds(30), {})));
}
BENCHMARK(runnerOnOneLinePlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same command spawned and read to its end with nothing else around it.
void bareShellOnOneLinePlugin(benchmark::State& state)
{
    OneLinePlugin plugin;
    const QByteArray command = '\'' + QFile::encodeName(plugin.path) + '\'';
    std::array<char*, 5> arguments {const_cast<char*>("/bin/zsh"), const_cast<char*>("-l"), const_cast<char*>("-c"),
        const_cast<char*>(command.constData()), nullptr};
    for (auto _ : state) {
        std::array<int, 2> pipe {};
        ::pipe(pipe.data());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe[0]);
        pid_t pid = 0;
        ::posix_spawn(&pid, "/bin/zsh", &actions, nullptr, arguments.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        std::array<char, 4096> buffer {};
        while (::read(pipe[0], buffer.data(), buffer.size()) > 0) {
        }
        ::close(pipe[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(bareShellOnOneLinePlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
