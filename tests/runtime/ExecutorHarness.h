#pragma once

#include "runtime/ManualExecutor.h"
#include "runtime/QtExecutor.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace lumenfly::test {

// Drives an executor until a condition holds, so one test body can run on both executors.
struct ManualHarness {
    static constexpr const char* name = "ManualExecutor";

    bool runUntil(const std::function<bool()>& isDone) { return executor.runUntil(isDone, Seconds(60)); }

    ManualExecutor executor;
};

// Real threads and real time: spins the main event loop. The cap only stops a hang from blocking
// the suite; it is far beyond any case's own timing.
struct QtHarness {
    static constexpr const char* name = "QtExecutor";

    bool runUntil(const std::function<bool()>& isDone)
    {
        using namespace std::chrono_literals;
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (isDone())
                loop.quit();
        });
        QTimer cap;
        cap.setSingleShot(true);
        QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (!isDone()) {
            poll.start(1ms);
            cap.start(5s);
            loop.exec();
        }
        return isDone();
    }

    QtExecutor executor;
};

// For typed test suites that run one body on both executors.
using Harnesses = ::testing::Types<ManualHarness, QtHarness>;
class HarnessNames {
public:
    template <typename Harness>
    static std::string GetName(int) { return Harness::name; }
};

} // namespace lumenfly::test
