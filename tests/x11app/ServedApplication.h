#pragma once

#include "X11Session.h"

#include "app/LumenflyApplication.h"
#include "app/SingleInstance.h"
#include "shell/ApplicationScene.h"
#include "shell/LumenflyCoordinator.h"
#include "support/EventLoop.h"

#include <QByteArray>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace lumenfly::test {

// A start as a second start says it on the socket: the magic, the link's length and the link.
inline QByteArray startMessage(const QByteArray& link = {})
{
    QByteArray message("LFLY");
    message.resize(8);
    qToBigEndian(quint32(link.size()), message.data() + 4);
    return message + link;
}

// The whole application, started and answering on its single-instance socket.
class ServedApplicationTest : public testing::Test {
protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        if (!X11Session::current().server)
            GTEST_SKIP() << "no Xvfb and openbox on this machine";
        application = std::make_unique<LumenflyApplication>(Paths::fromEnvironment());
        ASSERT_TRUE(spinUntil([this] { return coordinator() && coordinator()->isStarted(); }, 20s));
        auto instance = SingleInstance::claim(SingleInstance::socketPath(Paths::processEnvironment()), {});
        ASSERT_TRUE(instance);
        application->serve(std::move(*instance));
    }

    void TearDown() override { application.reset(); }

    LumenflyCoordinator* coordinator() const { return application->scene().delegate().coordinator(); }

    std::unique_ptr<LumenflyApplication> application;
};

} // namespace lumenfly::test
