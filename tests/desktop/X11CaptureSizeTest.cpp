#include "DesktopTest.h"
#include "TestClient.h"
#include "platform/x11/X11WindowServer.h"

#include <QColor>

namespace lumenfly::test {

namespace {

class X11CaptureSizeTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        capture.emplace(server().connection());
        windowServer.emplace(server().connection(), *capture);
    }

    std::optional<X11Capture> capture;
    std::optional<X11WindowServer> windowServer;
};

} // namespace

// What the window module keeps of a window is no larger than a tile draws it, yet tells the
// window's size in points; the window-list image is the whole window, for a full-size preview.
TEST_F(X11CaptureSizeTest, HardwareCapturesAreScaledDownAndTheWindowListImageIsFullSize)
{
    TestClient client;
    ASSERT_TRUE(client.isRunning());
    const auto window = client.open(QStringLiteral("large"), QStringLiteral("width=900 height=600 colour=#33aa55"));
    ASSERT_TRUE(window) << window.error().toStdString();
    const QRgb colour = QColor(QStringLiteral("#33aa55")).rgb();

    const auto images = windowServer->hardwareCaptureWindowList(windowServer->mainConnectionID(), {*window}, 0xA00);
    ASSERT_TRUE(images);
    ASSERT_EQ(images->size(), 1u);
    const QImage& kept = images->front();
    const QSize bound = windowServer->hardwareCaptureBound();
    EXPECT_TRUE(kept.width() == bound.width() || kept.height() == bound.height()) << kept.width() << "x" << kept.height();
    EXPECT_LE(kept.width(), bound.width());
    EXPECT_LE(kept.height(), bound.height());
    EXPECT_NEAR(kept.deviceIndependentSize().width(), 900, 3);
    EXPECT_NEAR(kept.deviceIndependentSize().height(), 600, 3);
    EXPECT_EQ(kept.pixel(kept.width() / 2, kept.height() / 2), colour);

    const auto whole = windowServer->createWindowListImage(RectF::null(), WindowListOption::includingWindow, *window, 0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), QSize(900, 600));
}

// Told the largest picture a tile draws (the large tile on the largest panel, at one and at two
// pixels per point), a large window's kept picture fills it, so no tile draws it scaled up.
TEST_F(X11CaptureSizeTest, HardwareCapturesFillTheBoundTheyAreGiven)
{
    TestClient client;
    ASSERT_TRUE(client.isRunning());
    const auto window = client.open(QStringLiteral("wide"), QStringLiteral("width=1200 height=675 colour=#3355aa"));
    ASSERT_TRUE(window) << window.error().toStdString();
    EXPECT_EQ(windowServer->hardwareCaptureBound(), X11WindowServer::defaultCaptureBound);

    struct BoundCase {
        QSize bound;
        QSize kept;
    };
    const BoundCase cases[] = {{{255, 145}, {255, 143}}, {{510, 290}, {510, 286}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bound.width());
        windowServer->setHardwareCaptureBound(c.bound);
        const auto images = windowServer->hardwareCaptureWindowList(windowServer->mainConnectionID(), {*window}, 0xA00);
        ASSERT_TRUE(images);
        ASSERT_EQ(images->size(), 1u);
        EXPECT_EQ(images->front().size(), c.kept);
        EXPECT_NEAR(images->front().deviceIndependentSize().width(), 1200, 3);
    }
}

} // namespace lumenfly::test
