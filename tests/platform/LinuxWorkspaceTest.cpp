#include "platform/linux/LinuxWorkspace.h"

#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
