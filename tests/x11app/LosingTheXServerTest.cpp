#include "OwnUserEnvironment.h"
#include "ServedApplication.h"
#include "XServer.h"

#include "app/SingleInstance.h"
#include "support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

// Long enough for any loaded machine; only a hang reaches it.
constexpr auto patience = 60s;

// Whether the application at that socket answers a start.
bool answers(const QString& socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(startMessage("lumenfly://robust/probe"));
    QByteArray answer;
    while (answer.size() < 2 && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return (answer + socket.readAll()).startsWith("ok");
}

// The X server dies under the running program: it says why it ends, ends with a failure and
// closes down as a quit does, without crashing or hanging.
TEST(LosingTheXServer, EndsTheApplicationInOrderWithAMessage)
{
    if (!XServer::isAvailable())
        GTEST_SKIP() << "no Xvfb and openbox on this machine";
    // Starting a server names it in $DISPLAY; the rest of the suite keeps its own.
    const QByteArray suiteDisplay = qgetenv("DISPLAY");
    auto started = XServer::start();
    qputenv("DISPLAY", suiteDisplay);
    ASSERT_TRUE(started) << started.error().toStdString();
    XServer& server = **started;

    QTemporaryDir home;
    const QProcessEnvironment environment = ownUserEnvironment(home, server.displayName());

    QProcess lumenfly;
    lumenfly.setProcessEnvironment(environment);
    lumenfly.start(QStringLiteral(LUMENFLY_BINARY), {});
    ASSERT_TRUE(lumenfly.waitForStarted());
    const QString socketPath = SingleInstance::socketPath([&](const char* name) -> std::optional<QString> {
        const QString value = environment.value(QString::fromLatin1(name));
        return value.isEmpty() ? std::nullopt : std::optional(value);
    });
    ASSERT_TRUE(spinUntil([&] { return lumenfly.state() == QProcess::Running && answers(socketPath); }, patience))
        << "the application never answered its socket: " << lumenfly.readAllStandardError().toStdString();

    server.kill();
    ASSERT_TRUE(spinUntil([&] { return lumenfly.state() == QProcess::NotRunning; }, patience)) << "the application hangs without its X server";
    const QString output = QString::fromLocal8Bit(lumenfly.readAllStandardError());
    EXPECT_EQ(lumenfly.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_NE(lumenfly.exitCode(), 0);
    EXPECT_TRUE(output.contains(QStringLiteral("Lost the connection to the X server"))) << output.toStdString();
    // Closed as a quit closes it, before the shell and its stores: ended any other way, the
    // process would leave its socket behind.
    EXPECT_FALSE(QFile::exists(socketPath)) << "the application did not close down in order";
}

} // namespace

} // namespace lumenfly::test
