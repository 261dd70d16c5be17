#include "OpenPanel.h"
#include "X11Session.h"

#include "TestClient.h"
#include "XKeys.h"
#include "app/LumenflyApplication.h"
#include "model/ConfigurationStore.h"
#include "model/PanelTab.h"
#include "model/Preferences.h"
#include "model/RowRegistry.h"
#include "model/TabRow.h"
#include "panel/OverlayController.h"
#include "panel/OverlayView.h"
#include "panel/PanelFooterHint.h"
#include "panel/PanelTabBar.h"
#include "panel/RowsScroller.h"
#include "platform/x11/XProperties.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XcbPointer.h"
#include "rowviews/TabRowView.h"
#include "settings/SettingsScene.h"
#include "shell/ApplicationScene.h"
#include "shell/ApplicationScene.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OverlayWindowService.h"
#include "support/EventLoop.h"
#if LUMENFLY_WEB_WIDGETS
#include "widgets/WidgetWebView.h"
#endif

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

constexpr xcb_keysym_t downKey = 0xff54;
constexpr xcb_keysym_t upKey = 0xff52;
constexpr xcb_button_t wheelDown = 5;
// A task bar along the bottom of the screen, as a desktop's panel reserves it.
constexpr int taskBarHeight = 40;

struct ScreenCase {
    const char* name;
    QSize screen;
    int rows;
};

void PrintTo(const ScreenCase& screenCase, std::ostream* out)
{
    *out << screenCase.name;
}

xcb_atom_t atom(const XConnection& connection, const char* name)
{
    return connection.internAtoms({QString::fromLatin1(name)}).front();
}

// Rows of kinds a tab may hold many of; widget pages start in view while keys are pressed.
TabRowType extraRowKind(int index)
{
    const TabRowType kinds[] = {TabRowType::widgets, TabRowType::folder, TabRowType::customItems, TabRowType::shelf, TabRowType::launcher};
    return kinds[static_cast<std::size_t>(index) % std::size(kinds)];
}

// The whole application on a screen of the case's size, with a task bar that takes the bottom of
// it, and the active tab holding the case's number of rows with large tiles: the default rows,
// whose windows and applications rows show a client's three windows, folder rows of a Downloads
// folder with files in it, and others. ctest starts each case on a server of its size
// (LUMENFLY_TEST_SCREEN).
class PanelOnItsScreen : public testing::TestWithParam<ScreenCase> {
protected:
    void SetUp() override
    {
        if (!X11Session::current().server)
            GTEST_SKIP() << "no Xvfb and openbox on this machine";
        const QSize screen = GetParam().screen;
        if (QGuiApplication::primaryScreen()->size() != screen)
            GTEST_SKIP() << "needs a " << screen.width() << "x" << screen.height() << " screen: run it with LUMENFLY_TEST_SCREEN="
                         << screen.width() << "x" << screen.height() << ", as ctest does";
        reserveTaskBar();
        ASSERT_TRUE(spinUntil([&] { return QGuiApplication::primaryScreen()->availableGeometry().height() == screen.height() - taskBarHeight; }, 10s))
            << "Qt never saw the work area shrink";

        const QDir downloads(QDir::home().filePath(QStringLiteral("Downloads")));
        QDir().mkpath(downloads.path());
        for (int index = 1; index <= 8; ++index) {
            QFile file(downloads.filePath(QStringLiteral("report-%1.txt").arg(index)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(client.isRunning());
        for (const char* title : {"Notes", "Sketch board", "Terminal"})
            ASSERT_TRUE(client.open(QString::fromLatin1(title).toLower().remove(QLatin1Char(' ')), QStringLiteral("title=%1").arg(QLatin1String(title))));

        application = std::make_unique<LumenflyApplication>(Paths::fromEnvironment());
        ASSERT_TRUE(spinUntil([this] { return coordinator() && coordinator()->isStarted(); }, 20s));
        ConfigurationStore& store = *application->scene().delegate().store();
        for (int index = 0; static_cast<int>(store.activeTab()->rows.get().size()) < GetParam().rows; ++index)
            store.addRow(extraRowKind(index));
        for (const auto& row : store.activeTab()->rows.get())
            row->tileSize.set(TileSize::large);
        // Until the window module has taken in the client's windows.
        ASSERT_TRUE(spinUntil(
            [&] {
                for (const auto& provider : coordinator()->registry().providers())
                    if (provider->id() == TabRowType::windows) {
                        provider->refresh();
                        return provider->items().size() >= 3;
                    }
                return false;
            },
            10s));
    }

    void TearDown() override
    {
        if (!X11Session::current().server)
            return;
        keyboard(upKey, XCB_KEY_RELEASE);
        keyboard(downKey, XCB_KEY_RELEASE);
        application.reset();
        if (taskBar) {
            xcb_destroy_window(connection().handle(), taskBar);
            xcb_flush(connection().handle());
        }
    }

    const XConnection& connection() const { return X11Session::current().server->connection(); }
    LumenflyCoordinator* coordinator() const { return application->scene().delegate().coordinator(); }
    Preferences& preferences() const { return application->scene().delegate().store()->preferences(); }

    // A dock window that reserves the bottom of the screen; the window manager takes it out of the
    // work area.
    void reserveTaskBar()
    {
        const QSize screen = GetParam().screen;
        xcb_connection_t* handle = connection().handle();
        taskBar = xcb_generate_id(handle);
        const std::uint32_t background[] = {connection().screen().black_pixel};
        xcb_create_window(handle, XCB_COPY_FROM_PARENT, taskBar, connection().root(), 0, int16_t(screen.height() - taskBarHeight),
            std::uint16_t(screen.width()), taskBarHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, connection().screen().root_visual, XCB_CW_BACK_PIXEL,
            background);
        const xcb_atom_t dock = atom(connection(), "_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(handle, XCB_PROP_MODE_REPLACE, taskBar, atom(connection(), "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
        const std::uint32_t strut[12] = {0, 0, 0, taskBarHeight, 0, 0, 0, 0, 0, 0, 0, std::uint32_t(screen.width() - 1)};
        xcb_change_property(handle, XCB_PROP_MODE_REPLACE, taskBar, atom(connection(), "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_change_property(handle, XCB_PROP_MODE_REPLACE, taskBar, atom(connection(), "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, strut);
        // Where it is made, which openbox otherwise leaves to its own placing (the middle of the
        // screen, over the windows the tests look at): the position and size are the user's.
        constexpr std::uint32_t userPosition = 1, userSize = 2;
        const std::uint32_t sizeHints[18] = {userPosition | userSize, 0, std::uint32_t(screen.height() - taskBarHeight),
            std::uint32_t(screen.width()), taskBarHeight};
        xcb_change_property(handle, XCB_PROP_MODE_REPLACE, taskBar, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, sizeHints);
        xcb_map_window(handle, taskBar);
        xcb_flush(handle);
    }

    // The work area as the window manager publishes it, in the server's pixels.
    QRect workArea() const
    {
        const auto values = XProperties::cardinals(XProperties::read(connection(), connection().root(), atom(connection(), "_NET_WORKAREA")));
        if (!values || values->size() < 4)
            return {};
        return QRect(int((*values)[0]), int((*values)[1]), int((*values)[2]), int((*values)[3]));
    }

    // Where the panel's window is on the server's screen, as the server has it.
    QRect serverGeometry(xcb_window_t window) const
    {
        xcb_connection_t* handle = connection().handle();
        const XcbPointer<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(handle, xcb_get_geometry(handle, window), nullptr));
        const XcbPointer<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(handle, xcb_translate_coordinates(handle, window, connection().root(), 0, 0), nullptr));
        if (!geometry || !origin)
            return {};
        return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }

    bool isViewable(xcb_window_t window) const
    {
        xcb_connection_t* handle = connection().handle();
        const XcbPointer<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(handle, xcb_get_window_attributes(handle, window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // The borders and title bar the window manager put around the window.
    QMargins frameExtents(xcb_window_t window) const
    {
        const auto values = XProperties::cardinals(XProperties::read(connection(), window, atom(connection(), "_NET_FRAME_EXTENTS")));
        if (!values || values->size() < 4)
            return {};
        return QMargins(int((*values)[0]), int((*values)[2]), int((*values)[1]), int((*values)[3]));
    }

    void keyboard(xcb_keysym_t keysym, std::uint8_t type)
    {
        if (const xcb_keycode_t code = keycodeOf(connection(), keysym))
            fakeKey(connection(), type, code);
    }
    void tap(xcb_keysym_t keysym)
    {
        keyboard(keysym, XCB_KEY_PRESS);
        keyboard(keysym, XCB_KEY_RELEASE);
    }

    void pointTo(QPoint point)
    {
        xcb_test_fake_input(connection().handle(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, connection().root(), int16_t(point.x()),
            int16_t(point.y()), 0);
        xcb_flush(connection().handle());
    }
    void click(xcb_button_t button)
    {
        for (const std::uint8_t type : {std::uint8_t(XCB_BUTTON_PRESS), std::uint8_t(XCB_BUTTON_RELEASE)})
            xcb_test_fake_input(connection().handle(), type, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection().handle());
    }

    // Opens the panel as the tray menu does and waits until it has the keyboard where the
    // service placed it.
    OverlayView* open()
    {
        coordinator()->toggle();
        OverlayView* view = nullptr;
        spinUntil([&] { return (view = openPanelView()) != nullptr; }, 10s);
        if (!view)
            return nullptr;
        QWidget* window = view->window();
        const auto id = static_cast<xcb_window_t>(window->winId());
        const bool isSettled = spinUntil(
            [&] {
                const auto active = XProperties::windows(XProperties::read(connection(), connection().root(), connection().atoms().netActiveWindow));
                return active && !active->empty() && active->front() == id && window->windowHandle()
                    && serverGeometry(id) == window->windowHandle()->geometry();
            },
            10s);
        return isSettled ? view : nullptr;
    }

    // The row's widget where the panel's rows viewport shows it, and on the server's screen.
    static QRect rowInViewport(const OverlayView& view, int index)
    {
        const TabRowView* row = view.rows().at(static_cast<std::size_t>(index));
        return QRect(row->mapTo(view.rowsScroller()->viewport(), QPoint()), row->size());
    }
    static bool showsWhole(const OverlayView& view, int index)
    {
        return view.rowsScroller()->viewport()->rect().contains(rowInViewport(view, index));
    }

    // The panel on the server's screen is inside the work area, and so are its pieces.
    void expectInsideWorkArea(const OverlayView& view)
    {
        const QRect area = workArea();
        ASSERT_EQ(area, QRect(0, 0, GetParam().screen.width(), GetParam().screen.height() - taskBarHeight));
        const QRect panel = serverGeometry(static_cast<xcb_window_t>(view.window()->winId()));
        EXPECT_TRUE(area.contains(panel)) << "panel at " << panel.x() << "," << panel.y() << " " << panel.width() << "x" << panel.height();
        for (const QWidget* piece : {static_cast<const QWidget*>(view.topTabBar()), static_cast<const QWidget*>(view.footer()),
                 static_cast<const QWidget*>(view.rowsScroller())})
            EXPECT_TRUE(area.contains(QRect(piece->mapToGlobal(QPoint()), piece->size())));
    }

    xcb_window_t taskBar = 0;
    TestClient client;
    std::unique_ptr<LumenflyApplication> application;
};

// The panel opens inside the work area, centred or where it was saved, and every row can be
// brought into view by the arrow keys and by the wheel.
TEST_P(PanelOnItsScreen, StaysInsideTheWorkAreaWithEveryRowInReach)
{
    const int rowCount = GetParam().rows;
    OverlayView* view = open();
    ASSERT_NE(view, nullptr);
    const WId openedIn = view->window()->winId();
    ASSERT_EQ(static_cast<int>(view->rows().size()), rowCount);
    expectInsideWorkArea(*view);
    RowsScroller& scroller = *view->rowsScroller();
    QScrollBar& bar = *scroller.verticalScrollBar();
    ASSERT_GT(bar.maximum(), 0) << "the rows fit: nothing here scrolls";

    OverlayController& controller = view->controller();
    for (int index = 1; index < rowCount; ++index) {
        tap(downKey);
        ASSERT_TRUE(spinUntil([&] { return controller.selectedRowIndex() == index; }, 10s)) << "down to row " << index;
        EXPECT_TRUE(spinUntil([&] { return showsWhole(*view, index); }, 10s)) << "row " << index << " out of sight";
        if (index == rowCount / 2 && GetParam().screen.height() == 768) {
            // For people to look at: the rows scrolled half way, between the tab bar and the footer.
            spinUntil([] { return false; }, 300ms);
            QDir().mkpath(QStringLiteral(LUMENFLY_SCREENSHOTS));
            QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(LUMENFLY_SCREENSHOTS "/panel-scrolling-on-x11.png"));
        }
    }
    EXPECT_EQ(bar.value(), bar.maximum());
    for (int index = rowCount - 2; index >= 0; --index) {
        tap(upKey);
        ASSERT_TRUE(spinUntil([&] { return controller.selectedRowIndex() == index; }, 10s)) << "up to row " << index;
        EXPECT_TRUE(spinUntil([&] { return showsWhole(*view, index); }, 10s)) << "row " << index << " out of sight";
    }
    ASSERT_EQ(bar.value(), 0);

    // The wheel over the rows, a notch at a time, down to the last.
    const QRect viewport(scroller.viewport()->mapToGlobal(QPoint()), scroller.viewport()->size());
    pointTo(viewport.center());
    std::set<int> seen;
    const auto look = [&] {
        for (int index = 0; index < rowCount; ++index)
            if (showsWhole(*view, index))
                seen.insert(index);
    };
    look();
    for (int turns = 0; bar.value() < bar.maximum() && turns < 200; ++turns) {
        const int before = bar.value();
        click(wheelDown);
        ASSERT_TRUE(spinUntil([&] { return bar.value() > before; }, 10s)) << "a notch of the wheel moved nothing";
        look();
    }
    EXPECT_EQ(bar.value(), bar.maximum());
    for (int index = 0; index < rowCount; ++index)
        EXPECT_TRUE(seen.contains(index)) << "the wheel never showed row " << index;
    EXPECT_NE(coordinator()->overlay().window(), nullptr) << "the wheel closed the panel";
#if LUMENFLY_WEB_WIDGETS
    // The widget pages started in the window the panel opened in: had it been made again for them,
    // it would have lost the keyboard for a moment.
    EXPECT_TRUE(spinUntil([&] { return view->window()->findChild<WidgetWebView*>() != nullptr; }, 20s)) << "no widget page started";
    EXPECT_EQ(view->window()->winId(), openedIn);
#endif

    // Saved near the bottom right of the screen, it is pushed back inside; what was saved stays.
    coordinator()->hide();
    ASSERT_TRUE(spinUntil([] { return openPanelView() == nullptr; }, 10s));
    preferences().overlayFractionX.set(0.97);
    preferences().overlayFractionY.set(0.15);
    view = open();
    ASSERT_NE(view, nullptr);
    expectInsideWorkArea(*view);
    coordinator()->hide();
    EXPECT_EQ(preferences().overlayFractionX.get(), 0.97);
    EXPECT_EQ(preferences().overlayFractionY.get(), 0.15);
}

// The settings window opens whole inside the work area, its title bar and bottom edge included,
// wherever the pointer is and wherever it was left hanging off the screen before.
TEST_P(PanelOnItsScreen, TheSettingsWindowOpensInsideTheWorkArea)
{
    const QRect area = workArea();
    ASSERT_EQ(area, QRect(0, 0, GetParam().screen.width(), GetParam().screen.height() - taskBarHeight));
    const auto settingsWindow = [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->findChild<SettingsScene*>())
                return window;
        return static_cast<QWidget*>(nullptr);
    };
    struct Case {
        const char* name;
        QPoint pointer;
        // Where the window was left, its frame's top left, before it opens again; nothing: new.
        std::optional<QPoint> leftAt;
    };
    const Case cases[] = {
        {"first opening, pointer low", QPoint(area.center().x(), area.bottom() - 5), std::nullopt},
        {"left with its bottom below the screen", area.center(), QPoint(area.left() + 20, area.bottom() - 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pointTo(c.pointer);
        application->scene().openSettings();
        QWidget* window = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (window = settingsWindow()) != nullptr; }, 10s));
        // Whole: with the frame the window manager drew around it, once it shows in it; until
        // then the window may stand anywhere.
        const auto frame = [&]() -> std::optional<QRect> {
            const auto id = static_cast<xcb_window_t>(window->winId());
            const QMargins extents = frameExtents(id);
            if (extents.isNull() || !isViewable(id))
                return std::nullopt;
            return serverGeometry(id).marginsAdded(extents);
        };
        const auto isInside = [&] {
            const auto now = frame();
            return now && area.contains(*now);
        };
        if (c.leftAt) {
            ASSERT_TRUE(spinUntil(isInside, 10s));
            // Moved by the user, its frame's corner put there: asked again until the window manager,
            // which may still be placing the window, has it there.
            const auto standsWhereLeft = [&] {
                const auto now = frame();
                return now && now->topLeft() == *c.leftAt;
            };
            ASSERT_TRUE(spinUntil(
                [&] {
                    if (standsWhereLeft())
                        return true;
                    XWindowCommands(connection()).moveResize(static_cast<xcb_window_t>(window->winId()),
                        {.x = c.leftAt->x(), .y = c.leftAt->y(), .gravity = XCB_GRAVITY_NORTH_WEST});
                    return false;
                },
                10s))
                << "the window was not moved off";
            ASSERT_FALSE(isInside());
            // Closed once the application has heard of the move, as a person's click comes after it.
            ASSERT_TRUE(spinUntil([&] { return frame() == window->windowHandle()->frameGeometry(); }, 10s));
            window->close();
            ASSERT_TRUE(spinUntil([&] { return settingsWindow() == nullptr; }, 10s));
            application->scene().openSettings();
            ASSERT_TRUE(spinUntil([&] { return (window = settingsWindow()) != nullptr; }, 10s));
        }
        // Where the window manager first shows it: put right at once, not corrected after.
        std::optional<QRect> shown;
        ASSERT_TRUE(spinUntil([&] { return (shown = frame()).has_value(); }, 10s));
        EXPECT_TRUE(area.contains(*shown)) << "settings window at " << shown->x() << "," << shown->y() << " " << shown->width() << "x"
                                           << shown->height();
        if (GetParam().screen.height() == 768 && c.leftAt && c.leftAt->y() > area.center().y()) {
            // For people to look at: the window back inside, painted all over (no row of it left
            // black, as the desktop behind it is).
            QImage screen;
            spinUntil(
                [&] {
                    screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                    for (int y = shown->top(); y <= shown->bottom(); ++y) {
                        bool isBlack = true;
                        for (int x = shown->left(); x <= shown->right() && isBlack; x += 8)
                            isBlack = screen.pixelColor(x, y) == Qt::black;
                        if (isBlack)
                            return false;
                    }
                    return true;
                },
                10s);
            if (QDir().mkpath(QStringLiteral(LUMENFLY_SCREENSHOTS)))
                screen.save(QStringLiteral(LUMENFLY_SCREENSHOTS "/settings-window-on-1366x768.png"));
        }
        window->close();
        ASSERT_TRUE(spinUntil([&] { return settingsWindow() == nullptr; }, 10s));
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, PanelOnItsScreen,
    testing::Values(ScreenCase {"1920x1080", {1920, 1080}, 8}, ScreenCase {"1366x768", {1366, 768}, 8}, ScreenCase {"800x600", {800, 600}, 30}),
    [](const testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

} // namespace

} // namespace lumenfly::test
