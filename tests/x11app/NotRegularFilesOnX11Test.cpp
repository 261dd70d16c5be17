#include "OwnUserEnvironment.h"
#include "X11Session.h"

#include "app/SingleInstance.h"
#include "support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

// Long enough for any loaded machine; only a hang reaches it.
constexpr auto patience = 60s;

} // namespace

// configuration.json put there as a FIFO held the real program in its first read for ever, with
// the single-instance socket already claimed, so every later start waited on it too. The program
// starts, says what it refused, and answers the next start, which hands over and leaves.
TEST(SpecialFilesOnX11, TheApplicationStartsWithAConfigurationThatIsAFifo)
{
    if (!X11Session::current().server)
        GTEST_SKIP() << "no Xvfb and openbox on this machine";
    QTemporaryDir home;
    const QProcessEnvironment environment = ownUserEnvironment(home, X11Session::current().server->displayName());
    const QString folder = home.filePath(QStringLiteral("data/Lumenfly 7"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString configuration = QDir(folder).filePath(QStringLiteral("configuration.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(configuration).constData(), 0600), 0) << std::strerror(errno);

    QProcess lumenfly;
    lumenfly.setProcessEnvironment(environment);
    lumenfly.start(QStringLiteral(LUMENFLY_BINARY), {});
    ASSERT_TRUE(lumenfly.waitForStarted());
    const QString socketPath = SingleInstance::socketPath([&](const char* name) -> std::optional<QString> {
        const QString value = environment.value(QString::fromLatin1(name));
        return value.isEmpty() ? std::nullopt : std::optional(value);
    });
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(socketPath) || lumenfly.state() == QProcess::NotRunning; }, patience));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(LUMENFLY_BINARY), {});
    const bool secondEnded = spinUntil([&] { return second.state() == QProcess::NotRunning; }, patience);
    const QString output = QString::fromLocal8Bit(lumenfly.readAllStandardError());
    EXPECT_TRUE(secondEnded) << "the second start waits on the first: " << output.toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(lumenfly.state(), QProcess::Running) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Refusing to read %1: a FIFO").arg(configuration))) << output.toStdString();

    lumenfly.kill();
    lumenfly.waitForFinished();
    second.kill();
    second.waitForFinished();
}

} // namespace lumenfly::test
