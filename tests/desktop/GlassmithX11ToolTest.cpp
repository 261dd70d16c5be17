#include "DesktopTest.h"
#include "TestClient.h"

#include "support/EventLoop.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

// Only against a hang: the tool ends within seconds.
constexpr auto patience = 60s;

using GlassmithX11ToolTest = DesktopTest;

// Started on a desktop that already has its windows, the tool lists every one of them and writes
// each one's picture, on its first look.
TEST_F(GlassmithX11ToolTest, ListsTheWindowsOpenWhenItStarts)
{
    TestClient client;
    ASSERT_TRUE(client.isRunning());
    constexpr int count = 60;
    for (int index = 0; index < count; ++index) {
        const QString name = QStringLiteral("window%1").arg(index);
        const auto window = client.open(name, QStringLiteral("title=Listed %1 width=160 height=120 colour=#2080c0").arg(index));
        ASSERT_TRUE(window.has_value()) << window.error().toStdString();
        ASSERT_TRUE(waitUntilListed(*window));
    }

    const QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment.insert(QString::fromLatin1(variable), home.path());
    // Each start races the window manager's answers afresh: a few starts show whether the tool
    // waits for them.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const QString pictures = QDir(home.path()).filePath(QStringLiteral("pictures%1").arg(run));
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(LUMENFLY_GLASSMITH_X11), {pictures});
        ASSERT_TRUE(tool.waitForStarted());
        ASSERT_TRUE(spinUntil([&] { return tool.state() == QProcess::NotRunning; }, patience)) << "the tool never ended";
        const QString output = QString::fromUtf8(tool.readAllStandardOutput());
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        int listed = 0;
        for (int index = 0; index < count; ++index)
            listed += output.contains(QStringLiteral("Listed %1\n").arg(index)) ? 1 : 0;
        EXPECT_EQ(listed, count) << output.toStdString();
        EXPECT_EQ(QDir(pictures).entryList({QStringLiteral("*.png")}, QDir::Files).size(), count);
    }
}

} // namespace
} // namespace lumenfly::test
