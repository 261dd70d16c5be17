#include "OpenPanel.h"
#include "X11Session.h"
#include "Screenshot.h"

#include "TestClient.h"
#include "app/LumenflyApplication.h"
#include "model/ConfigurationStore.h"
#include "model/PanelTab.h"
#include "model/Preferences.h"
#include "panel/OverlayView.h"
#include "panel/PanelChrome.h"
#include "platform/EventMonitors.h"
#include "platform/x11/XcbPointer.h"
#include "shell/ApplicationScene.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OverlayWindowService.h"
#include "support/EventLoop.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QWindow>

#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <thread>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

// The pointer as a user moves it and clicks with it, through XTest, in root pixels.
class Mouse {
public:
    explicit Mouse(const XConnection& connection) : connection(connection) {}

    void moveTo(QPoint at) const
    {
        fake(XCB_MOTION_NOTIFY, 0, at);
        xcb_flush(connection.handle());
    }
    // The press and the release go out together, as a quick click does.
    void click(QPoint at) const
    {
        fake(XCB_MOTION_NOTIFY, 0, at);
        fake(XCB_BUTTON_PRESS, 1, {});
        fake(XCB_BUTTON_RELEASE, 1, {});
        xcb_flush(connection.handle());
    }

private:
    void fake(std::uint8_t type, std::uint8_t detail, QPoint at) const
    {
        xcb_test_fake_input(connection.handle(), type, detail, XCB_CURRENT_TIME, connection.root(), std::int16_t(at.x()),
            std::int16_t(at.y()), 0);
    }

    const XConnection& connection;
};

// Runs what the main thread has to do but for the sockets it watches: Qt goes on handling its
// windows' input while the X server's raw reports of the same input wait unread, as they may when
// both queue up behind a busy main thread.
bool spinUntilLeavingSocketsAlone(const std::function<bool()>& isDone, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!isDone() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
        std::this_thread::sleep_for(1ms);
    }
    return isDone();
}

QMenu* openMenu()
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed() ? menu : nullptr;
}

class OwnMenusOnX11 : public testing::Test {
protected:
    void SetUp() override
    {
        if (!X11Session::current().server)
            GTEST_SKIP() << "no Xvfb and openbox on this machine";
        ASSERT_TRUE(client.isRunning());
        application = std::make_unique<LumenflyApplication>(Paths::fromEnvironment());
        ASSERT_TRUE(spinUntil([this] { return coordinator() && coordinator()->isStarted(); }, 20s));
    }

    void TearDown() override { application.reset(); }

    const XConnection& connection() const { return X11Session::current().server->connection(); }
    LumenflyCoordinator* coordinator() const { return application->scene().delegate().coordinator(); }
    ConfigurationStore& store() const { return *application->scene().delegate().store(); }
    bool isOpen() const { return coordinator()->overlay().window() != nullptr; }
    std::size_t rowCount() const { return store().activeTab()->rows.get().size(); }

    // The window's place on the root, in root pixels.
    QRect rootGeometry(xcb_window_t window) const
    {
        const XcbPointer<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection().handle(), xcb_get_geometry(connection().handle(), window), nullptr));
        const XcbPointer<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(connection().handle(),
            xcb_translate_coordinates(connection().handle(), window, connection().root(), 0, 0), nullptr));
        if (!geometry || !origin)
            return {};
        return {origin->dst_x, origin->dst_y, geometry->width, geometry->height};
    }

    bool isViewable(const QWidget* window) const
    {
        const XcbPointer<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            connection().handle(), xcb_get_window_attributes(connection().handle(), static_cast<xcb_window_t>(window->winId())), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // Asks the window manager to move another client's window there; whether it did.
    bool moveWindow(xcb_window_t window, QPoint to) const
    {
        const std::uint32_t position[] = {std::uint32_t(to.x()), std::uint32_t(to.y())};
        xcb_configure_window(connection().handle(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
        xcb_flush(connection().handle());
        return spinUntil([&] { return (rootGeometry(window).topLeft() - to).manhattanLength() < 40; }, 10s);
    }

    TestClient client;
    Mouse mouse {connection()};
    std::unique_ptr<LumenflyApplication> application;
};

// Choosing an entry of the panel's Add Row menu where the menu lies beyond the panel is a click
// on this application's own window: the row is added and the panel stays open. A click on the
// other client's window closes it.
TEST_F(OwnMenusOnX11, ChoosingFromTheAddRowMenuBeyondThePanelKeepsItOpen)
{
    const auto other = client.open(QStringLiteral("other"), QStringLiteral("title=Elsewhere width=160 height=120 colour=#406080"));
    ASSERT_TRUE(other);
    // Out of the way of the panel, wherever the cases put it.
    ASSERT_TRUE(moveWindow(*other, {40, 560}));
    Preferences& preferences = store().preferences();
    preferences.panelSize.set(Preferences::PanelSize::compact);

    // Moves heard by a global monitor went to another application's window, and come after every
    // input made before them.
    int movesElsewhere = 0;
    EventMonitors& monitors = application->seams().eventMonitors;
    const auto fence = monitors.addGlobalMonitor(eventMaskOf(InputEventType::mouseMoved), [&](const InputEvent&) { ++movesElsewhere; });
    ASSERT_TRUE(fence);
    const std::unique_ptr<void, std::function<void(void*)>> removeFence(this, [&](void*) { monitors.removeMonitor(*fence); });

    struct Case {
        const char* name;
        // The panel's place as fractions of the screen, x from the left, y from the bottom.
        double fractionX;
        double fractionY;
        // Whether the entry chosen must lie where the menu was pushed back from the screen's edge.
        bool isAtScreenEdge;
        const char* screenshot;
    };
    const Case cases[] = {
        {"panel near the top, the menu hanging below it", 0.5, 0.95, false, "add-row-menu-outside-panel.png"},
        {"panel in the bottom right corner, the menu pushed in from the screen's edge", 1.0, 0.0, true,
            "add-row-menu-at-screen-edge.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preferences.overlayFractionX.set(c.fractionX);
        preferences.overlayFractionY.set(c.fractionY);
        coordinator()->toggle();
        ASSERT_TRUE(spinUntil([] { return openPanelView() != nullptr; }, 10s));
        OverlayView* view = openPanelView();
        QWidget* panelWindow = view->window();
        // The panel's window is kept across openings: Qt may not have heard yet that the last
        // closing unmapped it, so the server says when it is mapped again where Qt, which places
        // the menu and reads the clicks, has it.
        ASSERT_TRUE(spinUntil(
            [&] {
                const QWindow* native = panelWindow->windowHandle();
                return native && native->isExposed() && isViewable(panelWindow)
                    && rootGeometry(static_cast<xcb_window_t>(panelWindow->winId())) == native->geometry();
            },
            10s));
        const QRect panel = rootGeometry(static_cast<xcb_window_t>(panelWindow->winId()));
        const QRect elsewhere = rootGeometry(*other);
        const QPoint elsewhereSpot = elsewhere.center();
        ASSERT_FALSE(panel.contains(elsewhereSpot)) << "the other client's window lies under the panel";

        AddRowButton* button = view->addRowButton();
        ASSERT_NE(button, nullptr);
        mouse.click(button->mapToGlobal(button->rect().center()));
        ASSERT_TRUE(spinUntil([] { return openMenu() != nullptr; }, 10s)) << "the Add Row menu never opened";
        QMenu* menu = openMenu();
        const QRect menuFrame = menu->geometry();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();

        // An enabled entry outside the panel; at the screen's edge, the one nearest to it.
        QAction* chosen = nullptr;
        QRect chosenFrame;
        for (QAction* action : menu->actions()) {
            const QRect frame(menu->mapToGlobal(menu->actionGeometry(action).topLeft()), menu->actionGeometry(action).size());
            if (!action->isEnabled() || action->isSeparator() || frame.isEmpty())
                continue;
            if (c.isAtScreenEdge ? (!chosen || frame.bottom() > chosenFrame.bottom()) : (!chosen && !panel.intersects(frame))) {
                chosen = action;
                chosenFrame = frame;
            }
        }
        ASSERT_NE(chosen, nullptr) << "no enabled entry of the menu at " << menuFrame.y() << "+" << menuFrame.height()
                                   << " lies outside the panel at " << panel.y() << "+" << panel.height();
        if (c.isAtScreenEdge) {
            ASSERT_TRUE(menuFrame.bottom() >= screen.bottom() - 8 || menuFrame.right() >= screen.right() - 8)
                << "the menu did not reach the screen's edge";
        } else {
            ASSERT_FALSE(panel.contains(chosenFrame.center()));
        }

        mouse.moveTo(chosenFrame.center());
        ASSERT_TRUE(spinUntil([&] { return menu->activeAction() == chosen; }, 10s));
        // For people to look at, with the entry about to be chosen lit.
        saveScreenshot(QLatin1String(c.screenshot));

        const std::size_t rowsBefore = rowCount();
        movesElsewhere = 0;
        mouse.click(chosenFrame.center());
        // Qt's handling of the click closes the menu; the application may read the server's report
        // of where the click went only after that, and here it is given every chance to.
        EXPECT_TRUE(spinUntilLeavingSocketsAlone([&] { return rowCount() == rowsBefore + 1; }, 10s))
            << "choosing the entry added no row";
        // Once the move onto the other client is heard, so was the click before it.
        mouse.moveTo(elsewhereSpot);
        ASSERT_TRUE(spinUntil([&] { return movesElsewhere > 0; }, 10s));
        EXPECT_TRUE(isOpen()) << "choosing from the panel's own menu closed the panel";

        mouse.click(elsewhereSpot);
        EXPECT_TRUE(spinUntil([&] { return !isOpen(); }, 10s)) << "a click on another client's window left the panel open";
        if (isOpen())
            coordinator()->hide();
    }
}

} // namespace

} // namespace lumenfly::test
