#include "OpenPanel.h"
#include "X11Session.h"

#include "app/LumenflyApplication.h"
#include "model/ConfigurationStore.h"
#include "model/Preferences.h"
#include "panel/OverlayView.h"
#include "platform/x11/XcbPointer.h"
#include "shell/ApplicationScene.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OverlayWindowService.h"
#include "support/EventLoop.h"
#include "support/Printers.h"

#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

// A window manager that frames a window in two steps, as a busy one may: the window first goes
// into a frame of one pixel in the screen's corner, and is told of the move it made there; the
// frame takes the window's place and size only later, which moves the window on the screen without
// its hearing of it. It sets no frame extents, and answers a request to move or resize a window as
// window managers must, with the place given.
class TwoStepWindowManager {
public:
    explicit TwoStepWindowManager(std::unique_ptr<XConnection> connection) : connection(std::move(connection)) {}

    // Whether it holds the screen: not while the last window manager still does.
    bool takeScreen()
    {
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        const XcbPointer<xcb_generic_error_t> error(xcb_request_check(handle(),
            xcb_change_window_attributes_checked(handle(), connection->root(), XCB_CW_EVENT_MASK, &mask)));
        return !error;
    }

    // Handles what has come: the first window asking to be mapped is framed; every request to
    // move or resize a window is granted.
    void serve()
    {
        while (const XcbPointer<xcb_generic_event_t> event {xcb_poll_for_event(handle())}) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_MAP_REQUEST)
                frame(reinterpret_cast<const xcb_map_request_event_t&>(*event).window);
            else if (type == XCB_CONFIGURE_REQUEST)
                grant(reinterpret_cast<const xcb_configure_request_event_t&>(*event));
        }
        xcb_flush(handle());
    }

    std::optional<xcb_window_t> framedClient() const { return client; }

    // The second step: the frame goes where the window asked to be, at its size.
    void finishFraming()
    {
        const XcbPointer<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(handle(), xcb_get_geometry(handle(), *client), nullptr));
        ASSERT_TRUE(geometry);
        const std::uint32_t place[] = {std::uint32_t(asked.x()), std::uint32_t(asked.y()), geometry->width, geometry->height};
        xcb_configure_window(handle(), frameWindow, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, place);
        xcb_flush(handle());
    }

    // Where the window stands on the screen.
    QPoint clientPlace() const
    {
        const XcbPointer<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(handle(),
            xcb_translate_coordinates(handle(), *client, connection->root(), 0, 0), nullptr));
        return origin ? QPoint(origin->dst_x, origin->dst_y) : QPoint(-1, -1);
    }

private:
    xcb_connection_t* handle() const { return connection->handle(); }

    void frame(xcb_window_t window)
    {
        if (client) {
            xcb_map_window(handle(), window);
            return;
        }
        const XcbPointer<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(handle(), xcb_get_geometry(handle(), window), nullptr));
        if (!geometry)
            return;
        asked = QPoint(geometry->x, geometry->y);
        frameWindow = xcb_generate_id(handle());
        // The window's own requests to move or resize come here, as they do to the root.
        const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        xcb_create_window(handle(), XCB_COPY_FROM_PARENT, frameWindow, connection->root(), 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, connection->screen().root_visual, XCB_CW_EVENT_MASK, &redirect);
        xcb_reparent_window(handle(), window, frameWindow, 1, 1);
        const std::uint32_t corner[] = {0, 0};
        xcb_configure_window(handle(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, corner);
        xcb_map_window(handle(), window);
        xcb_map_window(handle(), frameWindow);
        client = window;
    }

    void grant(const xcb_configure_request_event_t& request)
    {
        constexpr std::uint16_t placeAndSize = XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
        if (request.window != client) {
            std::vector<std::uint32_t> values;
            for (const auto& [flag, value] : {std::pair {XCB_CONFIG_WINDOW_X, std::uint32_t(request.x)},
                     std::pair {XCB_CONFIG_WINDOW_Y, std::uint32_t(request.y)}, std::pair {XCB_CONFIG_WINDOW_WIDTH, std::uint32_t(request.width)},
                     std::pair {XCB_CONFIG_WINDOW_HEIGHT, std::uint32_t(request.height)}})
                if (request.value_mask & flag)
                    values.push_back(value);
            xcb_configure_window(handle(), request.window, request.value_mask & placeAndSize, values.data());
            return;
        }
        // Raised, the frame goes on top; the window itself neither moves nor hears of it.
        if (request.value_mask & XCB_CONFIG_WINDOW_STACK_MODE) {
            const std::uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(handle(), frameWindow, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        }
        if (!(request.value_mask & placeAndSize))
            return;
        const XcbPointer<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(handle(), xcb_get_geometry(handle(), *client), nullptr));
        if (!geometry)
            return;
        if (request.value_mask & XCB_CONFIG_WINDOW_X)
            asked.setX(request.x);
        if (request.value_mask & XCB_CONFIG_WINDOW_Y)
            asked.setY(request.y);
        const std::uint16_t width = request.value_mask & XCB_CONFIG_WINDOW_WIDTH ? request.width : geometry->width;
        const std::uint16_t height = request.value_mask & XCB_CONFIG_WINDOW_HEIGHT ? request.height : geometry->height;
        const std::uint32_t size[] = {width, height};
        xcb_configure_window(handle(), *client, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        const std::uint32_t place[] = {std::uint32_t(asked.x()), std::uint32_t(asked.y()), width, height};
        xcb_configure_window(handle(), frameWindow, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, place);
        // The window hears where it now stands on the screen.
        xcb_configure_notify_event_t notify {};
        notify.response_type = XCB_CONFIGURE_NOTIFY;
        notify.event = *client;
        notify.window = *client;
        notify.x = std::int16_t(asked.x());
        notify.y = std::int16_t(asked.y());
        notify.width = width;
        notify.height = height;
        xcb_send_event(handle(), 0, *client, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&notify));
    }

    std::unique_ptr<XConnection> connection;
    std::optional<xcb_window_t> client;
    xcb_window_t frameWindow = XCB_WINDOW_NONE;
    // Where the window asked to stand.
    QPoint asked;
};

class LateFramingOnX11 : public testing::Test {
protected:
    void SetUp() override
    {
        if (!X11Session::current().server)
            GTEST_SKIP() << "no Xvfb and openbox on this machine";
        application = std::make_unique<LumenflyApplication>(Paths::fromEnvironment());
        ASSERT_TRUE(spinUntil([this] { return coordinator() && coordinator()->isStarted(); }, 20s));
    }

    void TearDown() override
    {
        application.reset();
        if (!server())
            return;
        // Its connection's end lets the screen go; openbox takes it for the tests after this one.
        windowManager.reset();
        if (hasStoppedOpenbox) {
            const std::optional<QString> failure = server()->startWindowManager();
            EXPECT_FALSE(failure) << failure->toStdString();
        }
    }

    static XServer* server() { return X11Session::current().server; }
    LumenflyCoordinator* coordinator() const { return application->scene().delegate().coordinator(); }

    void replaceOpenbox()
    {
        server()->stopWindowManager();
        hasStoppedOpenbox = true;
        auto connection = XConnection::open(server()->displayName());
        ASSERT_TRUE(connection) << connection.error().toStdString();
        windowManager = std::make_unique<TwoStepWindowManager>(std::move(*connection));
        ASSERT_TRUE(spinUntil([&] { return windowManager->takeScreen(); }, 10s));
    }

    std::unique_ptr<LumenflyApplication> application;
    std::unique_ptr<TwoStepWindowManager> windowManager;
    bool hasStoppedOpenbox = false;
};

// Where the panel stands and how large it is, as the application has it, are where it stands on
// the screen, however the window manager framed it: its menus open from there, the place it is
// kept at comes from there, and nothing of the framing is saved as a move of the user's.
TEST_F(LateFramingOnX11, ThePanelKnowsWhereItStandsAfterAWindowManagerFramedItInTwoSteps)
{
    Preferences& preferences = application->scene().delegate().store()->preferences();
    preferences.overlayFractionX.set(0.5);
    preferences.overlayFractionY.set(0.6);
    replaceOpenbox();
    coordinator()->toggle();
    ASSERT_TRUE(spinUntil(
        [&] {
            windowManager->serve();
            return windowManager->framedClient().has_value();
        },
        10s))
        << "the panel never asked to be mapped";
    OverlayView* view = openPanelView();
    ASSERT_NE(view, nullptr);
    QWidget* panelWindow = view->window();
    ASSERT_EQ(*windowManager->framedClient(), static_cast<xcb_window_t>(panelWindow->winId()));
    // What the window manager did before mapping it is heard before it shows.
    ASSERT_TRUE(spinUntil(
        [&] {
            windowManager->serve();
            return panelWindow->windowHandle()->isExposed();
        },
        10s));
    const PanelWindow* window = coordinator()->overlay().window();
    ASSERT_NE(window, nullptr);
    const auto frameSize = [&] { return QSizeF(window->frame().size.width, window->frame().size.height).toSize(); };
    // Asked while the frame is a pixel, as the service asks at every move of the window.
    EXPECT_EQ(frameSize(), panelWindow->size());

    windowManager->finishFraming();
    EXPECT_TRUE(spinUntil(
        [&] {
            windowManager->serve();
            return frameSize() == panelWindow->size() && panelWindow->mapToGlobal(QPoint()) == windowManager->clientPlace();
        },
        10s))
        << "the panel has itself at " << testing::PrintToString(panelWindow->mapToGlobal(QPoint())) << ", "
        << testing::PrintToString(frameSize()) << "; it stands at " << testing::PrintToString(windowManager->clientPlace()) << ", "
        << testing::PrintToString(panelWindow->size());
    coordinator()->hide();
    EXPECT_EQ(preferences.overlayFractionX.get(), 0.5);
    EXPECT_EQ(preferences.overlayFractionY.get(), 0.6);
}

} // namespace

} // namespace lumenfly::test
