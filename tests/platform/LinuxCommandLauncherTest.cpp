#include "platform/linux/LinuxCommandLauncher.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

using namespace lumenfly;

namespace {

// The file's text once a process has finished writing it, or nothing within the limit.
std::optional<QString> awaitFile(const QString& path)
{
    QDeadlineTimer limit(20'000);
    while (!limit.hasExpired()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QString text = QString::fromUtf8(file.readAll());
            if (text.endsWith(u'\n'))
                return text;
        }
        QThread::msleep(10);
    }
    return std::nullopt;
}

} // namespace

TEST(LinuxCommandLauncher, StartsAProgramThatRunsOnItsOwnInTheFolderWithOurEnvironmentAndStreams)
{
    if (!QFileInfo(QStringLiteral("/bin/zsh")).isExecutable())
        GTEST_SKIP() << "no /bin/zsh";
    QTemporaryDir folder;
    qputenv("LUMENFLY_LAUNCHER_TEST", "inherited");
    LinuxCommandLauncher launcher;
    // Written under another name first, so the file appears whole.
    const auto started = launcher.startDetached(
        {QStringLiteral("/bin/zsh"), QStringLiteral("-c"),
            QStringLiteral("print -r -- \"$PWD $LUMENFLY_LAUNCHER_TEST $1 $(readlink /proc/$$/fd/2)\" > writing && mv writing done"), QStringLiteral("zsh"),
            QStringLiteral("it's one")},
        folder.path());
    qunsetenv("LUMENFLY_LAUNCHER_TEST");
    ASSERT_TRUE(started) << started.error().toStdString();
    const auto text = awaitFile(folder.filePath(QStringLiteral("done")));
    ASSERT_TRUE(text);
    char target[256] = {};
    const ssize_t length = ::readlink("/proc/self/fd/2", target, sizeof target - 1);
    const QString ourError = QString::fromLocal8Bit(target, length > 0 ? length : 0);
    EXPECT_EQ(*text, QFileInfo(folder.path()).canonicalFilePath() + QStringLiteral(" inherited it's one ") + ourError + u'\n');
}

TEST(LinuxCommandLauncher, AProgramThatCannotStartIsReported)
{
    QTemporaryDir folder;
    LinuxCommandLauncher launcher;
    const auto missing = launcher.startDetached({folder.filePath(QStringLiteral("no-such-program"))}, folder.path());
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().isEmpty());
    EXPECT_FALSE(launcher.startDetached({}, folder.path()));
    EXPECT_FALSE(launcher.startDetached({QStringLiteral("/bin/sh")}, folder.filePath(QStringLiteral("no-such-folder"))));
}

TEST(LinuxCommandLauncher, TheTerminalIsDebiansChoiceThenTERMINALThenXterm)
{
    struct Case {
        const char* name;
        QStringList inPath;
        const char* terminalVariable;
        QString expected;
    };
    const Case cases[] = {
        {"alternative first", {"x-terminal-emulator", "kitty", "xterm"}, "kitty", "/usr/bin/x-terminal-emulator"},
        {"TERMINAL when found", {"kitty", "xterm"}, "kitty", "/usr/bin/kitty"},
        {"TERMINAL not in PATH", {"xterm"}, "kitty", "/usr/bin/xterm"},
        {"TERMINAL empty", {"xterm"}, "", "/usr/bin/xterm"},
        {"TERMINAL unset", {"xterm"}, nullptr, "/usr/bin/xterm"},
        {"nothing found", {}, "kitty", "xterm"},
    };
    const QStringList command {"/bin/zsh", "-l", "-c", "\"$@\"; exec \"${SHELL:-/bin/sh}\" -l", "lumenfly", "/opt/my tool", "it's"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto findInPath = [&](const QString& program) {
            return c.inPath.contains(program) ? QStringLiteral("/usr/bin/") + program : QString();
        };
        QProcessEnvironment environment;
        if (c.terminalVariable)
            environment.insert(QStringLiteral("TERMINAL"), QString::fromUtf8(c.terminalVariable));
        EXPECT_EQ(LinuxCommandLauncher::terminalCommand(command, findInPath, environment), QStringList({c.expected, "-e"}) + command);
    }
}
