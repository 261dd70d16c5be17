#include "LoopProbe.h"
#include "ServedApplication.h"
#include "X11Session.h"
#include "XTestWindow.h"

#include "app/LumenflyApplication.h"
#include "app/SingleInstance.h"
#include "shell/ApplicationScene.h"
#include "shell/LumenflyCoordinator.h"
#include "support/EventLoop.h"

#include <QLocalSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

class BusyClientsOnX11 : public ServedApplicationTest {
protected:
    // How long a second start waits for its answer, less the time the main thread, which answers,
    // waited for a processor: what the application's own work and waits cost, whatever else loads
    // the machine. Nothing when no answer came within the patience. A start without a link opens
    // the panel.
    static std::optional<std::chrono::nanoseconds> answerTime(const QByteArray& link)
    {
        const auto started = std::chrono::steady_clock::now();
        const auto waitedBefore = runnableWait();
        QLocalSocket socket;
        QObject::connect(&socket, &QLocalSocket::connected, &socket, [&] { socket.write(startMessage(link)); });
        socket.connectToServer(SingleInstance::socketPath(Paths::processEnvironment()));
        QByteArray answer;
        const bool isAnswered = spinUntil(
            [&] {
                answer += socket.readAll();
                return answer.size() >= 2;
            },
            60s);
        if (!isAnswered || answer != "ok")
            return std::nullopt;
        return (std::chrono::steady_clock::now() - started) - (runnableWait() - waitedBefore);
    }
};

// A client that writes a title of 10 MB again and again loads the server, not the application:
// its socket answers a start at once all the while.
TEST_F(BusyClientsOnX11, TheSocketAnswersWhileAClientRewritesAHugeTitle)
{
    const QString display = X11Session::current().server->displayName();
    XTestWindow window(display);
    ASSERT_TRUE(window.mapManaged(XWindows(X11Session::current().server->connection())));

    std::atomic<bool> isStopped = false;
    std::atomic<int> rounds = 0;
    std::thread rewriting([&] {
        xcb_connection_t* handle = window.ownConnection().handle();
        const XAtoms& atoms = window.ownConnection().atoms();
        QByteArray huge(10 * 1024 * 1024, 'x');
        while (!isStopped) {
            const QByteArray round = QByteArray::number(rounds.load());
            huge.replace(0, round.size(), round);
            xcb_change_property(handle, XCB_PROP_MODE_REPLACE, window.id(), atoms.netWmName, atoms.utf8String, 8,
                std::uint32_t(huge.size()), huge.constData());
            // As fast as the server takes them in: the writes block while its buffer is full.
            xcb_flush(handle);
            ++rounds;
        }
    });
    ASSERT_TRUE(spinUntil([&] { return rounds >= 20; }, 60s));

    // Before and after a start that opens the panel, which lists the windows with their titles.
    std::chrono::nanoseconds slowest {};
    for (const char* link : {"lumenfly://robust/busy", "lumenfly://robust/busy", "", "lumenfly://robust/busy", "lumenfly://robust/busy"}) {
        const auto took = answerTime(link);
        ASSERT_TRUE(took.has_value()) << "a start with \"" << link << "\" was not answered";
        slowest = std::max(slowest, *took);
        const int before = rounds;
        ASSERT_TRUE(spinUntil([&] { return rounds >= before + 5; }, 60s));
    }
    isStopped = true;
    rewriting.join();
    const double slowestMs = std::chrono::duration<double, std::milli>(slowest).count();
    RecordProperty("slowestAnswerMs", std::to_string(slowestMs));
    RecordProperty("titleRewrites", std::to_string(rounds.load()));
    // The aim is a frame or two; this catches a loop that waits for the server.
    EXPECT_LT(slowest, std::chrono::nanoseconds(2s)) << "the slowest answer took " << slowestMs << " ms";
}

} // namespace

} // namespace lumenfly::test
