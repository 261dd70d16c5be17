#pragma once

#include "runtime/ManualExecutor.h"
#include "runtime/QtExecutor.h"

#include "support/EventLoop.h"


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
        return spinUntil(isDone, 5s);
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
