#pragma once

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace lumenfly::test {

// Real threads and real time: spins the main event loop, where QtExecutor's main queue runs, until
// isDone() holds or the limit passes. The limit only keeps a hang from blocking the suite.
inline bool spinUntil(const std::function<bool()>& isDone, std::chrono::milliseconds limit)
{
    if (isDone())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (isDone())
            loop.quit();
    });
    QTimer cap;
    cap.setSingleShot(true);
    QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(std::chrono::milliseconds(1));
    cap.start(limit);
    loop.exec();
    return isDone();
}

} // namespace lumenfly::test
