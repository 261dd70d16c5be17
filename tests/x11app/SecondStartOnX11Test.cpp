#include "OpenPanel.h"
#include "ServedApplication.h"
#include "X11Session.h"

#include "app/LumenflyApplication.h"
#include "app/SingleInstance.h"
#include "panel/OverlayView.h"
#include "runtime/LogCaptureSink.h"
#include "shell/ApplicationScene.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OverlayWindowService.h"
#include "support/EventLoop.h"

#include <QApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

class SecondStartOnX11 : public ServedApplicationTest {
protected:
    // The real program started again, as a desktop's launcher does; its exit code.
    static int startAgain(const QStringList& arguments)
    {
        QProcess second;
        second.start(QStringLiteral(LUMENFLY_BINARY), arguments);
        // The event loop runs meanwhile: the first instance answers from it.
        if (!spinUntil([&] { return second.state() == QProcess::NotRunning; }, 30s))
            return -1;
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }
};

// Starting Lumenfly again without a link opens the panel in the one running. A hundred such
// starts within a second leave that one panel open, neither closed nor doubled, and the socket
// still hands the next start's link over.
TEST_F(SecondStartOnX11, AStartWithoutALinkOpensThePanelAndAPileOfThemKeepsOneOpen)
{
    ASSERT_TRUE(openPanelViews().empty());
    EXPECT_EQ(startAgain({}), 0);
    ASSERT_TRUE(spinUntil([] { return openPanelViews().size() == 1; }, 10s)) << "the second start opened no panel";
    const PanelWindow* panel = coordinator()->overlay().window();
    ASSERT_NE(panel, nullptr);

    // Each as a second start talks: connect, say it has no links, wait for the answer.
    std::vector<std::unique_ptr<QLocalSocket>> starts;
    for (int start = 0; start < 100; ++start) {
        auto socket = std::make_unique<QLocalSocket>();
        QLocalSocket* raw = socket.get();
        QObject::connect(raw, &QLocalSocket::connected, raw, [raw] { raw->write(startMessage()); });
        raw->connectToServer(SingleInstance::socketPath(Paths::processEnvironment()));
        starts.push_back(std::move(socket));
    }
    const auto answered = [&] {
        return std::ranges::count_if(starts, [](const auto& socket) {
            return socket->bytesAvailable() >= 2 || socket->state() == QLocalSocket::UnconnectedState;
        });
    };
    ASSERT_TRUE(spinUntil([&] { return answered() == 100; }, 30s)) << answered() << " of 100 starts were answered";
    for (const auto& socket : starts)
        EXPECT_EQ(socket->readAll(), "ok");
    EXPECT_EQ(openPanelViews().size(), 1u);
    EXPECT_EQ(coordinator()->overlay().window(), panel) << "the panel was closed or made anew";

    LogCaptureSink logs;
    ScopedLogSink capture {logs};
    const QString link = QStringLiteral("lumenfly://handed-over/after-a-pile-of-starts");
    EXPECT_EQ(startAgain({link}), 0);
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto records = logs.records();
            return std::ranges::any_of(records, [&](const LogRecord& record) { return record.text.contains(link); });
        },
        10s))
        << "the link never reached the running application";
    EXPECT_EQ(openPanelViews().size(), 1u);
}

} // namespace

} // namespace lumenfly::test
