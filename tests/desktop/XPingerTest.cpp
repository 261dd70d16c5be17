#include "DesktopTest.h"
#include "XTestWindow.h"

#include "platform/x11/XEventPump.h"
#include "platform/x11/XPinger.h"

#include <future>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

using XPingerTest = DesktopTest;

TEST_F(XPingerTest, TellsAnsweringClientsFromSilentOnes)
{
    XPinger pinger(server().displayName());

    struct Case {
        const char* name;
        XTestWindow::Ping ping;
        std::chrono::milliseconds timeout;
        XPinger::Answer expected;
    };
    // A silent client costs its whole time-out; an answering one is only given ample time.
    const Case cases[] = {
        {"answers", XTestWindow::Ping::answered, 10s, XPinger::Answer::answered},
        {"lists the ping but never answers", XTestWindow::Ping::ignored, 200ms, XPinger::Answer::timedOut},
        {"does not list the ping", XTestWindow::Ping::notListed, 10s, XPinger::Answer::notSupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XTestWindow::Options options;
        options.ping = c.ping;
        XTestWindow window(server().displayName(), options);
        // Off the main thread, whose event pump must stay free to receive the answer.
        auto answer = std::async(std::launch::async, [&] { return pinger.ping(window.id(), c.timeout); });
        ASSERT_TRUE(spinUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, 20s));
        EXPECT_EQ(answer.get(), c.expected);
    }
}

} // namespace
} // namespace lumenfly::test
