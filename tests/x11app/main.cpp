#include "X11Session.h"
#include "support/LeakCheck.h"

#if LUMENFLY_WEB_WIDGETS
#include "widgets/WidgetScheme.h"
#endif

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace lumenfly::test {

X11Session& X11Session::current()
{
    static X11Session session;
    return session;
}

} // namespace lumenfly::test

int main(int argc, char** argv)
{
    using namespace lumenfly::test;
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests starts nothing.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    QTemporaryDir home;
    for (const auto& [variable, folder] : {std::pair {"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
             {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "runtime"}}) {
        const QString path = home.filePath(QString::fromLatin1(folder));
        QDir().mkpath(path);
        qputenv(variable, path.toLocal8Bit());
    }
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    // A test that needs a screen of some size is run with LUMENFLY_TEST_SCREEN=WIDTHxHEIGHT.
    QSize screenSize(1280, 800);
    if (const QStringList size = qEnvironmentVariable("LUMENFLY_TEST_SCREEN").split(QLatin1Char('x')); size.size() == 2)
        screenSize = QSize(size[0].toInt(), size[1].toInt());
    std::unique_ptr<XServer> server;
    if (XServer::isAvailable()) {
        auto started = XServer::start(screenSize);
        if (started)
            server = std::move(*started);
        else
            std::fprintf(stderr, "x11_app_tests: %s\n", qPrintable(started.error()));
    }
    // Qt on the private server; without one, off screen, and every test skips.
    qputenv("QT_QPA_PLATFORM", server ? "xcb" : "offscreen");
    X11Session::current() = {server.get(), &home};

    // Widget pages: the engine's sandbox refuses root, which the test machines run as. The engine
    // is the application's module, loaded as the application loads it.
#if LUMENFLY_WEB_WIDGETS
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    int code = 0;
    {
        QApplication application(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Lumenfly"));
        QApplication::setQuitOnLastWindowClosed(false);
        code = RUN_ALL_TESTS();
        keepLibrariesLoadedForTheLeakCheck();
    }
    X11Session::current() = {};
    return code;
}
