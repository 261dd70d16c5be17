#include "DesktopTest.h"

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

} // namespace lumenfly::test
