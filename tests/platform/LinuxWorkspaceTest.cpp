#include "platform/linux/LinuxWorkspace.h"

#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace lumenfly;
using namespace lumenfly::test;
using namespace std::chrono_literals;

// The window module asks on its own threads, which were started before the GUI thread saw the
// application become active. The flags between the two threads are relaxed, so that only the
// workspace itself orders what the worker reads after the GUI thread's change.
TEST(LinuxWorkspaceTest, AWorkerThreadSeesTheApplicationBecomeFrontmost)
{
    LinuxWorkspace workspace;
    std::atomic<bool> asks {false};
    std::atomic<int> answer {-1};
    std::thread worker([&] {
        while (!asks.load(std::memory_order_relaxed))
            std::this_thread::yield();
        const auto frontmost = workspace.frontmostApplication();
        answer.store(frontmost ? frontmost->pid : 0, std::memory_order_relaxed);
    });

    QWidget window;
    window.show();
    window.activateWindow();
    const bool isActive = spinUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, 10s);
    asks.store(true, std::memory_order_relaxed);
    worker.join();

    ASSERT_TRUE(isActive);
    EXPECT_EQ(answer.load(), QCoreApplication::applicationPid());
}

// A web page shown by no browser is told as such, from xdg-open's word: it starts whatever the
// desktop has, and says in its exit status whether anything took the page.
TEST(LinuxWorkspaceTest, AWebPageIsToldShownOnlyWhenABrowserTookIt)
{
    struct Case {
        const char* name;
        // The xdg-open on the PATH, none when empty.
        const char* opener;
        bool isShown;
    };
    const Case cases[] = {
        {"a browser took it", "#!/bin/sh\nexit 0\n", true},
        {"no method to open it", "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n", false},
        {"no xdg-open at all", "", false},
    };
    const QByteArray path = qgetenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir bin;
        ASSERT_TRUE(bin.isValid());
        if (*c.opener) {
            QFile opener(bin.filePath(QStringLiteral("xdg-open")));
            ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
            opener.write(c.opener);
            opener.close();
            opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(bin.path()));
        std::optional<bool> told;
        {
            LinuxWorkspace workspace;
            workspace.openWebPage(QUrl(QStringLiteral("https://lumenfly.example/contact-us/")), [&told](bool isShown) { told = isShown; });
            spinUntil([&] { return told.has_value(); }, 10s);
        }
        qputenv("PATH", path);
        ASSERT_TRUE(told.has_value());
        EXPECT_EQ(*told, c.isShown);
    }
}
