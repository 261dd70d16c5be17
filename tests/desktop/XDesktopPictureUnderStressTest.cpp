#include "DesktopTest.h"
#include "LoopProbe.h"
#include "TestClient.h"
#include "XTestWindow.h"

#include "platform/x11/XDesktopPicture.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XProperties.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"
#include "support/EventLoop.h"

#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

// Long enough for any loaded machine; only a hang reaches it.
constexpr auto patience = 30s;
// A loop that waits for the server stalls for seconds; the aim, a frame, is what the figure shows.
constexpr auto absurdGap = 250ms;

class XDesktopPictureUnderStressTest : public DesktopTest {
public:
    static void TearDownTestSuite()
    {
        // The window manager that took over goes before its server.
        if (replacement) {
            replacement->kill();
            replacement->waitForFinished();
            replacement.reset();
        }
        DesktopTest::TearDownTestSuite();
    }

protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        pump.emplace(server().connection());
        picture.emplace(server().connection(), *pump);
        ASSERT_TRUE(spinUntil([&] { return picture->state()->isSettled; }, patience));
    }

    void TearDown() override
    {
        picture.reset();
        pump.reset();
    }

    const XWindowFacts* pictured(xcb_window_t window) const { return picture->state()->find(window); }

    // The picture's clients, frontmost first, are the window manager's list.
    bool matchesTheServer() const
    {
        const auto listed = XWindows(server().connection()).clientsFrontToBack();
        const auto state = picture->state();
        if (!listed || listed->size() != state->clients.size())
            return false;
        for (std::size_t index = 0; index < listed->size(); ++index)
            if (state->clients[index]->window != (*listed)[index])
                return false;
        return true;
    }

    // openbox takes the screen before it manages new windows, and one mapped in between stays
    // unmanaged: a probe is mapped again until it is managed.
    static bool managesNewWindows()
    {
        XTestWindow probe(server().displayName());
        xcb_connection_t* handle = probe.ownConnection().handle();
        const XWindows windows(server().connection());
        const auto isListed = [&] {
            const auto clients = windows.clientsFrontToBack();
            return clients && std::ranges::find(*clients, probe.id()) != clients->end();
        };
        return spinUntil(
            [&] {
                probe.map();
                if (spinUntil(isListed, 250ms))
                    return true;
                xcb_unmap_window(handle, probe.id());
                xcb_flush(handle);
                return false;
            },
            patience);
    }

    void recordGap(const LoopProbe& probe)
    {
        const double longestGap = std::chrono::duration<double, std::milli>(probe.longestGap()).count();
        RecordProperty("longestGapMs", std::to_string(longestGap));
#ifndef __SANITIZE_THREAD__
        EXPECT_LT(probe.longestGap(), std::chrono::nanoseconds(absurdGap)) << "the longest gap of the loop was " << longestGap << " ms";
#endif
    }

    static inline std::unique_ptr<QProcess> replacement;
    std::optional<XEventPump> pump;
    std::optional<XDesktopPicture> picture;
};

// Another window manager takes over: every client is managed afresh and the old one's frames go.
// The picture then lists what the new one lists, with the facts it publishes, and follows it.
TEST_F(XDesktopPictureUnderStressTest, AWindowManagerThatIsReplacedLeavesThePictureRight)
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty())
        GTEST_SKIP() << "no openbox to take over";
    TestClient client;
    const auto first = client.open(QStringLiteral("first"), QStringLiteral("title=First"));
    const auto second = client.open(QStringLiteral("second"), QStringLiteral("title=Second"));
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    ASSERT_TRUE(spinUntil([&] { return pictured(*first) && pictured(*second); }, patience));

    const XConnection& connection = server().connection();
    const auto checkWindow = [&] { return XProperties::windows(XProperties::read(connection, connection.root(), connection.atoms().netSupportingWmCheck)); };
    const auto before = checkWindow();
    ASSERT_TRUE(before.has_value());
    replacement = std::make_unique<QProcess>();
    replacement->start(openbox, {QStringLiteral("--replace"), QStringLiteral("--sm-disable")});
    ASSERT_TRUE(replacement->waitForStarted());
    ASSERT_TRUE(spinUntil([&] { const auto now = checkWindow(); return now && now != before; }, patience)) << "the new window manager never took over";
    ASSERT_TRUE(waitUntilListed(*first));
    ASSERT_TRUE(waitUntilListed(*second));
    ASSERT_TRUE(managesNewWindows());

    EXPECT_TRUE(spinUntil([&] { return matchesTheServer(); }, patience));
    // The window manager may refuse a request to activate; the picture shows what it decided.
    const XWindowCommands commands(connection);
    for (const xcb_window_t window : {*first, *second}) {
        commands.activate(window);
        EXPECT_TRUE(spinUntil([&] {
            const auto active = XWindows(connection).activeWindow();
            return active && picture->state()->active == active;
        }, patience)) << "activating window " << window;
    }
    ASSERT_EQ(client.request(QStringLiteral("title first Renamed"), QStringLiteral("titled first")), QStringLiteral("titled first"));
    EXPECT_TRUE(spinUntil([&] { return pictured(*first) && pictured(*first)->title == QStringLiteral("Renamed"); }, patience));
    EXPECT_EQ(pictured(*second)->title, QStringLiteral("Second"));
    // A window that comes after is managed, which the next tests need, and seen.
    const auto third = client.open(QStringLiteral("third"), QStringLiteral("title=Third"));
    ASSERT_TRUE(third.has_value());
    ASSERT_TRUE(waitUntilListed(*third));
    EXPECT_TRUE(spinUntil([&] { return pictured(*third) && pictured(*third)->title == QStringLiteral("Third"); }, patience));
    EXPECT_TRUE(spinUntil([&] { return matchesTheServer(); }, patience));
}

// A thousand windows come and go within two seconds: the picture ends as the server is, the reads
// it waits for stay few, what it keeps goes with the windows, and the loop never stops for long.
TEST_F(XDesktopPictureUnderStressTest, AThousandWindowsThatComeAndGoLeaveThePictureRight)
{
    constexpr int count = 1000;
    XTestWindow witness(server().displayName());
    ASSERT_TRUE(witness.mapManaged(XWindows(server().connection())));
    ASSERT_TRUE(spinUntil([&] { return pictured(witness.id()) != nullptr; }, patience));

    LoopProbe probe;
    std::size_t mostPending = 0;
    std::size_t mostKept = 0;
    // Fifty every 50 ms for a second, then gone as fast: most live long enough to be managed.
    auto storm = std::async(std::launch::async, [&] {
        auto opened = XConnection::open(server().displayName());
        if (!opened)
            return false;
        xcb_connection_t* handle = (*opened)->handle();
        const XAtoms& atoms = (*opened)->atoms();
        std::vector<xcb_window_t> windows;
        for (int index = 0; index < count; ++index) {
            const xcb_window_t window = xcb_generate_id(handle);
            xcb_create_window(handle, XCB_COPY_FROM_PARENT, window, (*opened)->root(), index % 400, index % 300, 50, 40, 0,
                XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
            const QByteArray title = "storm " + QByteArray::number(index);
            xcb_change_property(handle, XCB_PROP_MODE_REPLACE, window, atoms.netWmName, atoms.utf8String, 8, std::uint32_t(title.size()),
                title.constData());
            xcb_map_window(handle, window);
            windows.push_back(window);
            if (index % 50 == 49) {
                xcb_flush(handle);
                std::this_thread::sleep_for(50ms);
            }
        }
        for (std::size_t index = 0; index < windows.size(); ++index) {
            xcb_destroy_window(handle, windows[index]);
            if (index % 50 == 49) {
                xcb_flush(handle);
                std::this_thread::sleep_for(50ms);
            }
        }
        std::free(xcb_get_input_focus_reply(handle, xcb_get_input_focus(handle), nullptr));
        return true;
    });
    std::size_t mostClients = 0;
    const auto isRight = [&] {
        mostPending = std::max(mostPending, picture->pendingCount());
        mostKept = std::max(mostKept, picture->keptCount());
        mostClients = std::max(mostClients, picture->state()->clients.size());
        if (storm.wait_for(0s) != std::future_status::ready)
            return false;
        const auto state = picture->state();
        const bool hasStorm = std::ranges::any_of(state->clients, [](const auto& facts) {
            return facts->title && facts->title->startsWith(QStringLiteral("storm"));
        });
        return !hasStorm && state->find(witness.id()) && matchesTheServer();
    };
    EXPECT_TRUE(spinUntil(isRight, patience));
    EXPECT_TRUE(storm.get());
    RecordProperty("mostPending", std::to_string(mostPending));
    RecordProperty("mostKept", std::to_string(mostKept));
    RecordProperty("mostClients", std::to_string(mostClients));
    EXPECT_GT(mostClients, 1u) << "no window of the storm was ever managed";
    recordGap(probe);
    // Each window read once with its dozen facts, not once per change of the list.
    EXPECT_LE(mostPending, std::size_t(count) * 16);
    // Nothing stays of the windows that went.
    EXPECT_TRUE(spinUntil([&] { return picture->keptCount() <= picture->state()->clients.size() + 4; }, patience))
        << picture->keptCount() << " kept for " << picture->state()->clients.size() << " clients";
}

// A title of 10 MB, written again and again: the picture reads its first 64 KiB each time, so
// neither its memory nor the loop's time grows with what the client writes.
TEST_F(XDesktopPictureUnderStressTest, ATitleOfTenMegabytesRewrittenAllTheTimeIsReadInItsFirstPart)
{
    XTestWindow window(server().displayName());
    ASSERT_TRUE(window.mapManaged(XWindows(server().connection())));
    ASSERT_TRUE(spinUntil([&] { return pictured(window.id()) != nullptr; }, patience));

    constexpr int rounds = 30;
    LoopProbe probe;
    auto rewriting = std::async(std::launch::async, [&] {
        xcb_connection_t* handle = window.ownConnection().handle();
        const XAtoms& atoms = window.ownConnection().atoms();
        QByteArray huge(10 * 1024 * 1024, 'x');
        for (int round = 1; round <= rounds; ++round) {
            const QByteArray mark = "round " + QByteArray::number(round) + " ";
            huge.replace(0, mark.size(), mark);
            xcb_change_property(handle, XCB_PROP_MODE_REPLACE, window.id(), atoms.netWmName, atoms.utf8String, 8,
                std::uint32_t(huge.size()), huge.constData());
            std::free(xcb_get_input_focus_reply(handle, xcb_get_input_focus(handle), nullptr));
        }
    });
    std::size_t mostPending = 0;
    const QString last = QStringLiteral("round %1 ").arg(rounds);
    const bool isDone = spinUntil(
        [&] {
            mostPending = std::max(mostPending, picture->pendingCount());
            const XWindowFacts* facts = pictured(window.id());
            return rewriting.wait_for(0s) == std::future_status::ready && facts && facts->title && facts->title->startsWith(last);
        },
        patience);
    ASSERT_TRUE(isDone);
    EXPECT_EQ(pictured(window.id())->title->size(), qsizetype(XProperties::textLimit));
    EXPECT_LE(mostPending, 4u);
    recordGap(probe);
}

} // namespace
} // namespace lumenfly::test
