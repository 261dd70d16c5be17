/*
 * Starts one X server per test suite and keeps either the server or its start error in statics,
 * since no test exists yet to report it; each test's setup then skips when the programs are
 * missing and fails with that error when the start failed.
 */
#include "DesktopTest.h"

#include "platform/x11/XWindows.h"
#include "support/EventLoop.h"

#include <algorithm>
#include <chrono>

namespace lumenfly::test {

std::unique_ptr<XServer> DesktopTest::suiteServer;
QString DesktopTest::startError;

void DesktopTest::SetUpTestSuite()
{
    if (!XServer::isAvailable())
        return;
    auto started = XServer::start();
    if (started)
        suiteServer = std::move(*started);
    else
        startError = started.error();
}

void DesktopTest::TearDownTestSuite()
{
    suiteServer.reset();
    startError.clear();
}

void DesktopTest::SetUp()
{
    if (!XServer::isAvailable())
        GTEST_SKIP() << "Xvfb or openbox is not installed (scripts/install-deps.sh installs both).";
    ASSERT_TRUE(suiteServer) << startError.toStdString();
}

bool DesktopTest::waitUntilListed(xcb_window_t window)
{
    const XWindows windows(server().connection());
    return spinUntil(
        [&] {
            const auto clients = windows.clientsFrontToBack();
            // A list that could not be read counts as not listed yet.
            return clients && std::ranges::find(*clients, window) != clients->end();
        },
        std::chrono::seconds(10));
}

} // namespace lumenfly::test
