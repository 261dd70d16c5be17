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
#include <QUuid>

#include <gtest/gtest.h>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

// Long enough for any loaded machine; only a hang reaches it.
constexpr auto patience = 60s;

// The real program on a server of its own, for a user whose one tab holds `rows`.
class RunningLumenfly {
public:
    explicit RunningLumenfly(const QStringList& rows)
    {
        const QByteArray suiteDisplay = qgetenv("DISPLAY");
        auto started = XServer::start();
        qputenv("DISPLAY", suiteDisplay);
        if (!started) {
            failure = started.error();
            return;
        }
        server = std::move(*started);
        environment = ownUserEnvironment(home, server->displayName());
        writeConfiguration(rows);
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(LUMENFLY_BINARY), {});
        socketPath = SingleInstance::socketPath([this](const char* name) -> std::optional<QString> {
            const QString value = environment.value(QString::fromLatin1(name));
            return value.isEmpty() ? std::nullopt : std::optional(value);
        });
    }
    ~RunningLumenfly()
    {
        program.kill();
        program.waitForFinished();
    }

    // Once it answers a later start, which opens its panel.
    bool openPanel()
    {
        return spinUntil([&] { return program.state() == QProcess::Running && answersStart(); }, patience);
    }
    // The files mapped into the program's memory now.
    QByteArray mappings() const
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
        return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    }
    bool isRunning() const { return program.state() == QProcess::Running; }
    QString errors() { return QString::fromLocal8Bit(program.readAllStandardError()); }

    std::optional<QString> failure;

private:
    void writeConfiguration(const QStringList& rows) const
    {
        QStringList rowObjects;
        for (const QString& type : rows)
            rowObjects << QStringLiteral(R"({"id":"%1","tileSize":"medium","type":"%2"})").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), type);
        const QString folder = environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Lumenfly 7");
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/configuration.json"));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral(R"({"schemaVersion":7,"preferences":{"hasCompletedOnboarding":true},"tabs":[{"id":"%1","rows":[%2]}]})")
                       .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), rowObjects.join(u','))
                       .toUtf8());
    }
    bool answersStart() const
    {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (!socket.waitForConnected(1000))
            return false;
        socket.write(startMessage());
        QByteArray answer;
        while (answer.size() < 2 && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        return (answer + socket.readAll()).startsWith("ok");
    }

    std::unique_ptr<XServer> server;
    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcess program;
    QString socketPath;
};

// What the web engine brings into a process: itself, Qt Quick under it, and an OpenGL context,
// which maps the driver (here the software one, with its compiler). Qt's X11 platform maps the
// small OpenGL dispatch library anyway.
const char* const engineLibraries[] = {"lumenfly-widget-engine", "libQt6WebEngineCore", "libQt6Quick", "_dri.so", "libLLVM"};

// A user without a widgets row never pays for the web engine: none of it is mapped, nor any
// OpenGL, even with the panel open.
TEST(WidgetEngineOnDemand, NothingOfTheEngineNorOpenGLIsLoadedWithoutAWidgetsRow)
{
    if (!XServer::isAvailable())
        GTEST_SKIP() << "no Xvfb and openbox on this machine";
    RunningLumenfly lumenfly({QStringLiteral("applications"), QStringLiteral("windows"), QStringLiteral("clipboard")});
    ASSERT_FALSE(lumenfly.failure) << lumenfly.failure->toStdString();
    ASSERT_TRUE(lumenfly.openPanel()) << lumenfly.errors().toStdString();
    const QByteArray mapped = lumenfly.mappings();
    ASSERT_FALSE(mapped.isEmpty());
    for (const char* library : engineLibraries)
        EXPECT_FALSE(mapped.contains(library)) << library;
}

// The engine comes when a widgets row is shown, in the real program, and its pages start.
TEST(WidgetEngineOnDemand, TheEngineLoadsWhenAWidgetsRowIsShown)
{
    if (!XServer::isAvailable())
        GTEST_SKIP() << "no Xvfb and openbox on this machine";
    RunningLumenfly lumenfly({QStringLiteral("widgets")});
    ASSERT_FALSE(lumenfly.failure) << lumenfly.failure->toStdString();
    ASSERT_TRUE(lumenfly.openPanel()) << lumenfly.errors().toStdString();
    EXPECT_TRUE(spinUntil([&] { return !lumenfly.isRunning() || lumenfly.mappings().contains("libQt6WebEngineCore"); }, patience));
    EXPECT_TRUE(lumenfly.mappings().contains("lumenfly-widget-engine"));
    EXPECT_TRUE(lumenfly.isRunning()) << lumenfly.errors().toStdString();
    EXPECT_FALSE(lumenfly.errors().contains(QStringLiteral("widget engine"))) << lumenfly.errors().toStdString();
}

} // namespace

} // namespace lumenfly::test
