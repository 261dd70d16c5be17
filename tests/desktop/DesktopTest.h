#pragma once

#include "XServer.h"

#include <gtest/gtest.h>

#include <QString>

#include <xcb/xcb.h>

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
    // Until the window manager lists the window among its clients; false only when it never does.
    static bool waitUntilListed(xcb_window_t window);

private:
    static std::unique_ptr<XServer> suiteServer;
    static QString startError;
};

} // namespace lumenfly::test
