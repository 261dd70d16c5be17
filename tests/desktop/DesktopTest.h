#pragma once

#include "XServer.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>

namespace lumenfly::test {

// One X server for each test suite; $DISPLAY names it while the suite runs, so X clients the
// tests start find it.
class DesktopTest : public testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    void SetUp() override;

    static XServer& server() { return *suiteServer; }

private:
    static std::unique_ptr<XServer> suiteServer;
    static QString startError;
};

} // namespace lumenfly::test
