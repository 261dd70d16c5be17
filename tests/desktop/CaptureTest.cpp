/*
 * Checks that capturing a window yields exactly its own pixels at its own size, or the fitting
 * failure when there is nothing to read. Each test opens or creates windows on a real X server,
 * captures them through a separate connection and compares pixels with a known colour or a painted
 * pattern. Shared memory, plain requests and scaled captures are held against the same kind of
 * pattern. Changes made by the window manager or a client arrive later, so tests wait for the
 * state they need before capturing.
 */
#include "DesktopTest.h"
#include "TestClient.h"

#include "platform/x11/X11Capture.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XcbPointer.h"
#include "runtime/FittedImage.h"
#include "support/EventLoop.h"

#include <QColor>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <functional>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;
using Failure = X11Capture::Failure;

// Only against a hang: the window manager reacts within milliseconds.
constexpr auto reactionLimit = 10s;

// Reads the stored 32-bit word as it is, so it suits only 32-bit formats and coordinates inside
// the image. QImage::pixel would undo the premultiplication of a translucent image, and the
// comparison with the X pixel value would fail.
QRgb pixelAt(const QImage& image, int x, int y)
{
    return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
}

class CaptureTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A connection of its own, as the backend has: the redirection lasts as long as it does.
        auto opened = XConnection::open(server().displayName());
        ASSERT_TRUE(opened) << opened.error().toStdString();
        connection = std::move(*opened);
        // The capture works on this connection, which is declared before it and therefore
        // destroyed after it.
        capture = std::make_unique<X11Capture>(*connection);
        ASSERT_TRUE(capture->isCaptureSupported());
        client = std::make_unique<TestClient>();
        ASSERT_TRUE(client->isRunning());
    }

    xcb_connection_t* handle() const { return connection->handle(); }

    bool isViewable(xcb_window_t window) const
    {
        // Errors are discarded and leave a null reply, so a window that no longer exists counts as
        // not viewable, just like an unmapped one.
        const XcbPointer<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(handle(), xcb_get_window_attributes(handle(), window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    QSize sizeOf(xcb_window_t window) const
    {
        const XcbPointer<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(handle(), xcb_get_geometry(handle(), window), nullptr));
        // The geometry's width and height leave out the border. A missing window gives an invalid
        // size, which equals no real one, so a wait for a size goes on.
        return geometry ? QSize(geometry->width, geometry->height) : QSize();
    }

    // Needs the cookie of a checked request. The error of an unchecked one would turn up among the
    // connection's events instead, and this would report success.
    bool succeeded(xcb_void_cookie_t cookie) const
    {
        const XcbPointer<xcb_generic_error_t> error(xcb_request_check(handle(), cookie));
        return !error;
    }

    // Covers the window with the picture, an RGB32 image of its size, in this machine's byte order.
    // The server paints a background pixmap itself, so the client's own drawing cannot race it.
    bool paint(xcb_window_t window, const QImage& picture) const
    {
        const auto width = std::uint16_t(picture.width());
        const auto height = std::uint16_t(picture.height());
        const xcb_pixmap_t background = xcb_generate_id(handle());
        xcb_create_pixmap(handle(), 24, background, window, width, height);
        const xcb_gcontext_t context = xcb_generate_id(handle());
        xcb_create_gc(handle(), context, background, 0, nullptr);
        // Sent in bands of 100 rows to bound the size of each request: 700 rows of 1000 pixels
        // make seven requests of 400000 bytes, and 675 rows end with a band of 75. RGB32 rows have
        // no padding, so the rows of a band lie back to back in the image.
        for (int y = 0; y < height; y += 100) {
            const int rows = std::min(100, height - y);
            xcb_put_image(handle(), XCB_IMAGE_FORMAT_Z_PIXMAP, background, context, width, std::uint16_t(rows), 0, std::int16_t(y), 0, 24,
                std::uint32_t(picture.bytesPerLine() * rows), picture.constScanLine(y));
        }
        // A child window laid over the whole content carries the picture. It inherits its parent's
        // depth, which must be 24 to match the pixmap.
        const xcb_window_t painted = xcb_generate_id(handle());
        xcb_create_window(handle(), XCB_COPY_FROM_PARENT, painted, window, 0, 0, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP, &background);
        xcb_free_gc(handle(), context);
        // The server keeps the pixmap for as long as the window uses it as background, so our name
        // for it can go at once.
        xcb_free_pixmap(handle(), background);
        // The check waits for the server, which handles requests in order, so everything above has
        // been carried out by then. Had the window not been created, mapping it would fail too.
        return succeeded(xcb_map_window_checked(handle(), painted));
    }

    std::unique_ptr<XConnection> connection;
    std::unique_ptr<X11Capture> capture;
    std::unique_ptr<TestClient> client;
};

// The corners tell the window's content from the frame around it.
TEST_F(CaptureTest, GivesTheWindowsOwnContentAtItsSize)
{
    struct WindowCase {
        const char* name;
        int width;
        int height;
        const char* colour;
        bool isFullScreen = false;
    };
    // Asked of the server, so that the last case covers the whole screen whatever its size.
    const int screenWidth = connection->screen().width_in_pixels;
    const int screenHeight = connection->screen().height_in_pixels;
    const XWindowCommands commands(*connection);
    const WindowCase cases[] = {
        {"plain", 400, 300, "#3366cc"},
        {"dot", 1, 1, "#ff0000"},
        // The window manager would shrink a screen-sized window to fit its frame on the screen.
        {"screen", screenWidth, screenHeight, "#00ff80", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto window = client->open(QString::fromLatin1(c.name),
            QStringLiteral("width=%1 height=%2 colour=%3").arg(c.width).arg(c.height).arg(QLatin1String(c.colour)));
        ASSERT_TRUE(window) << window.error().toStdString();
        if (c.isFullScreen)
            commands.changeState(*window, XWindowCommands::StateAction::add, connection->atoms().netWmStateFullscreen);
        // The size is waited for because the window manager answers the full-screen request in its
        // own time.
        ASSERT_TRUE(spinUntil([&] { return sizeOf(*window) == QSize(c.width, c.height); }, reactionLimit));
        const auto image = capture->captureWindow(*window);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), QSize(c.width, c.height));
        EXPECT_EQ(image->format(), QImage::Format_RGB32);
        const QRgb colour = QColor(QLatin1String(c.colour)).rgb();
        // For the 400 by 300 window these are (200, 150), (0, 0) and (399, 299); for the single
        // dot all three are the same pixel. The whole word is compared, so the unused top byte
        // must read 0xff as well.
        EXPECT_EQ(pixelAt(*image, c.width / 2, c.height / 2), colour);
        EXPECT_EQ(pixelAt(*image, 0, 0), colour);
        EXPECT_EQ(pixelAt(*image, c.width - 1, c.height - 1), colour);
    }
}

// A picture in which every row and column differs, so an offset, a stride or a band boundary read
// wrong shows; wide and tall enough that the fallback reads it in several bands.
TEST_F(CaptureTest, SharedMemoryAndPlainRequestsGiveTheSamePicture)
{
    ASSERT_EQ(xcb_get_setup(handle())->image_byte_order, XCB_IMAGE_ORDER_LSB_FIRST) << "The pattern is written in this machine's order";
    // The pattern is painted through a pixmap of depth 24, which must match the window's depth.
    ASSERT_EQ(connection->screen().root_depth, 24);
    const int width = 1000;
    const int height = 700;
    const auto window = client->open(QStringLiteral("pattern"), QStringLiteral("width=%1 height=%2").arg(width).arg(height));
    ASSERT_TRUE(window) << window.error().toStdString();

    QImage pattern(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // Red and green repeat every 256 pixels, and blue tells the repeats apart: (700, 300)
        // gives red 188, green 44 and blue 2 * 64 + 1 * 16 = 144. At this size blue stays at or
        // below 224, so the mask cuts nothing off.
        for (int x = 0; x < width; ++x)
            pattern.setPixel(x, y, qRgb(x & 0xff, y & 0xff, (x / 256 * 64 + y / 256 * 16) & 0xff));
    }
    ASSERT_TRUE(paint(*window, pattern));

    const auto shared = capture->captureWindow(*window);
    ASSERT_TRUE(shared);
    EXPECT_TRUE(capture->usesSharedMemory());
    const X11Capture withoutSharedMemory(*connection, X11Capture::SharedMemory::never);
    EXPECT_FALSE(withoutSharedMemory.usesSharedMemory());
    const auto requested = withoutSharedMemory.captureWindow(*window);
    ASSERT_TRUE(requested);
    // Each picture is compared with the pattern, not with the other, so a mistake common to both
    // ways would still show.
    EXPECT_TRUE(*shared == pattern);
    EXPECT_TRUE(*requested == pattern);
}

// A picture made small for a tile shows what a smooth scale of the whole window shows: each of
// its pixels averages all it covers, so fine detail (text, a one-pixel checkerboard) turns to its
// mean instead of to whichever pixels a sampler happened to hit.
TEST_F(CaptureTest, APictureScaledDownShowsWhatASmoothScaleOfTheWholeWindowShows)
{
    ASSERT_EQ(xcb_get_setup(handle())->image_byte_order, XCB_IMAGE_ORDER_LSB_FIRST) << "The pattern is written in this machine's order";
    ASSERT_EQ(connection->screen().root_depth, 24);
    struct ScaleCase {
        QSize window;
        QSize bound;
    };
    const ScaleCase cases[] = {
        {{1000, 700}, {148, 84}},
        {{333, 517}, {148, 84}},
        {{1200, 675}, {510, 290}},
        // Not smaller than the bound in height: scaled in width alone.
        {{900, 80}, {148, 84}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height() << " within " << c.bound.width() << "x"
                                        << c.bound.height());
        const QString name = QStringLiteral("scaled%1x%2").arg(c.window.width()).arg(c.window.height());
        const auto window = client->open(name, QStringLiteral("width=%1 height=%2").arg(c.window.width()).arg(c.window.height()));
        ASSERT_TRUE(window) << window.error().toStdString();
        // The left half is a checkerboard of single pixels, whose mean lies midway between black
        // and white. The right half has red and green ramps and blue stripes 40 columns wide: in a
        // window 1000 wide, column 500 has blue 0 and column 520 has blue 200.
        QImage pattern(c.window, QImage::Format_RGB32);
        for (int y = 0; y < c.window.height(); ++y) {
            for (int x = 0; x < c.window.width(); ++x) {
                const bool isLight = (x + y) % 2 == 0;
                pattern.setPixel(x, y,
                    x < c.window.width() / 2 ? (isLight ? qRgb(255, 255, 255) : qRgb(0, 0, 0))
                                             : qRgb(x * 255 / c.window.width(), y * 255 / c.window.height(), (x / 40 % 2) * 200));
            }
        }
        ASSERT_TRUE(paint(*window, pattern));
        const auto whole = capture->captureWindow(*window);
        ASSERT_TRUE(whole);
        // Establishes that the unscaled capture is exact, so any difference found below comes from
        // the scaling.
        ASSERT_TRUE(*whole == pattern);
        const QImage expected = fittedImage(*whole, c.bound);

        const auto scaled = capture->captureWindow(*window, c.bound);
        ASSERT_TRUE(scaled);
        // The connection's own events and errors reach the application's event loop.
        XcbPointer<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(handle(), xcb_get_input_focus(handle()), nullptr));
        // The reply to the harmless request above arrives after the errors of all earlier
        // requests, so these are already queued and polling without waiting finds them. A response
        // type of 0 marks an error.
        while (const XcbPointer<xcb_generic_event_t> event {xcb_poll_for_event(handle())})
            EXPECT_NE(event->response_type, 0) << "an error, code " << int(reinterpret_cast<xcb_generic_error_t*>(event.get())->error_code);
        ASSERT_EQ(scaled->size(), expected.size());
        EXPECT_EQ(scaled->format(), QImage::Format_RGB32);
        EXPECT_DOUBLE_EQ(scaled->devicePixelRatio(), expected.devicePixelRatio());
        // Tolerances are per colour channel: no single one may be off by more than 64, and the
        // average over all may not exceed 4. Picking single pixels from the checkerboard would
        // give 0 or 255 where about 127 is expected, and break both limits.
        int largest = 0;
        double total = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb ours = scaled->pixel(x, y);
                const QRgb smooth = expected.pixel(x, y);
                for (const int difference : {qRed(ours) - qRed(smooth), qGreen(ours) - qGreen(smooth), qBlue(ours) - qBlue(smooth)}) {
                    largest = std::max(largest, std::abs(difference));
                    total += std::abs(difference);
                }
            }
        }
        const double mean = total / (3.0 * expected.width() * expected.height());
        EXPECT_LE(largest, 64);
        EXPECT_LE(mean, 4.0);
        ASSERT_TRUE(client->close(name));
    }
}

// The capture before hiding must succeed, so that the later failure can only come from the window
// no longer being viewable. Hiding takes effect asynchronously, hence the wait in between.
TEST_F(CaptureTest, HiddenWindowsGiveNoImage)
{
    const XWindowCommands commands(*connection);
    struct HideCase {
        const char* name;
        std::function<void(xcb_window_t)> hide;
    };
    const HideCase cases[] = {
        {"minimised", [&](xcb_window_t window) { commands.iconify(window); }},
        {"withdrawn",
            [&](xcb_window_t window) {
                xcb_unmap_window(handle(), window);
                xcb_flush(handle());
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto window = client->open(QString::fromLatin1(c.name));
        ASSERT_TRUE(window) << window.error().toStdString();
        ASSERT_TRUE(capture->captureWindow(*window));
        c.hide(*window);
        ASSERT_TRUE(spinUntil([&] { return !isViewable(*window); }, reactionLimit));
        const auto image = capture->captureWindow(*window);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error(), Failure::notViewable);
    }
}

TEST_F(CaptureTest, GoneWindowsGiveNoImage)
{
    const auto window = client->open(QStringLiteral("closing"));
    ASSERT_TRUE(window) << window.error().toStdString();
    ASSERT_TRUE(client->close(QStringLiteral("closing")));
    // The checked creation makes sure that this id names a live drawable that is not a window;
    // otherwise the case would merely repeat that of an id nobody uses.
    const xcb_pixmap_t pixmap = xcb_generate_id(handle());
    ASSERT_TRUE(succeeded(xcb_create_pixmap_checked(handle(), 24, pixmap, connection->root(), 8, 8)));

    // A closed window, an id of another kind and no window at all must be told apart from a hidden
    // window, but not from each other.
    for (const xcb_window_t gone : {*window, xcb_window_t(pixmap), xcb_window_t(XCB_WINDOW_NONE)}) {
        SCOPED_TRACE(gone);
        const auto image = capture->captureWindow(gone);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error(), Failure::windowGone);
    }
    xcb_free_pixmap(handle(), pixmap);
}

// The server keeps the pixels; the client need not answer anything.
TEST_F(CaptureTest, ReadsAClientThatAnswersNothing)
{
    const auto window = client->open(QStringLiteral("stuck"), QStringLiteral("colour=#123456"));
    ASSERT_TRUE(window) << window.error().toStdString();
    ASSERT_TRUE(client->request(QStringLiteral("pings off"), QStringLiteral("pings off")));
    ASSERT_EQ(::kill(pid_t(client->pid()), SIGSTOP), 0);
    const auto image = capture->captureWindow(*window);
    ::kill(pid_t(client->pid()), SIGCONT);
    // Asserted only after the client has been resumed, because a failed assertion leaves the test
    // at once and would leave the process stopped.
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelAt(*image, 200, 150), qRgb(0x12, 0x34, 0x56));
}

// Without a window manager's frame the window has a pixmap of its own, which includes its border;
// a 32-bit visual keeps its alpha, premultiplied as X has it.
TEST_F(CaptureTest, ReadsAnUnframedTranslucentWindowWithoutItsBorder)
{
    const xcb_visualtype_t* argbVisual = nullptr;
    for (auto depths = xcb_screen_allowed_depths_iterator(&connection->screen()); depths.rem > 0 && !argbVisual; xcb_depth_next(&depths)) {
        if (depths.data->depth != 32)
            continue;
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
            // The red mask requires the channel order of QImage's 32-bit formats, so pixel values
            // can be compared as they are. The search ends with the first depth that has a match.
            if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visuals.data->red_mask == 0xff0000)
                argbVisual = visuals.data;
        }
    }
    if (!argbVisual)
        GTEST_SKIP() << "The X server has no 32-bit visual.";

    // A window whose visual differs from its parent's needs a colormap and a border pixel of its
    // own, or the server refuses to create it.
    const xcb_colormap_t colormap = xcb_generate_id(handle());
    xcb_create_colormap(handle(), XCB_COLORMAP_ALLOC_NONE, colormap, connection->root(), argbVisual->visual_id);
    const xcb_window_t window = xcb_generate_id(handle());
    const QRgb translucent = 0x80402010;
    // The values follow the order of the mask bits: background, border, override-redirect,
    // colormap. Override-redirect keeps the window manager from framing the window. The background
    // is valid premultiplied colour, since 0x40, 0x20 and 0x10 do not exceed the alpha of 0x80.
    const std::uint32_t values[] = {translucent, 0xffff0000, 1, colormap};
    ASSERT_TRUE(succeeded(xcb_create_window_checked(handle(), 32, window, connection->root(), 10, 10, 50, 40, 3,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, argbVisual->visual_id,
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP, values)));
    ASSERT_TRUE(succeeded(xcb_map_window_checked(handle(), window)));

    const auto image = capture->captureWindow(window);
    // Cleaned up before the assertions, so that a failing one leaves neither window nor colormap
    // behind.
    xcb_destroy_window(handle(), window);
    xcb_free_colormap(handle(), colormap);
    xcb_flush(handle());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(50, 40));
    EXPECT_EQ(image->format(), QImage::Format_ARGB32_Premultiplied);
    // The border is 3 wide and opaque red, so the pixmap measures 56 by 46 with the content
    // starting at (3, 3). Reading from its corner would give red here.
    EXPECT_EQ(pixelAt(*image, 0, 0), translucent);
    EXPECT_EQ(pixelAt(*image, 49, 39), translucent);
}

// Unmapped, so the server holds no pixels for them either: only the size is read.
TEST_F(CaptureTest, RefusesWindowsTooLargeToHold)
{
    // One step over the side limit in width, then in height, then a window long on both sides,
    // which would take 1024064000 bytes at four bytes a pixel.
    const QSize sizes[] = {{X11Capture::maximumSide + 1, 1}, {1, X11Capture::maximumSide + 1}, {16000, 16001}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const xcb_window_t window = xcb_generate_id(handle());
        ASSERT_TRUE(succeeded(xcb_create_window_checked(handle(), XCB_COPY_FROM_PARENT, window, connection->root(), 0, 0,
            std::uint16_t(size.width()), std::uint16_t(size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0,
            nullptr)));
        const auto image = capture->captureWindow(window);
        xcb_destroy_window(handle(), window);
        ASSERT_FALSE(image);
        // The windows were never mapped, so this answer also shows that the size is judged before
        // viewability.
        EXPECT_EQ(image.error(), Failure::tooLarge);
    }
}

} // namespace
} // namespace lumenfly::test
