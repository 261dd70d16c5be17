/*
 * Checks against a real X server that the windows row lists windows of desktops other than the
 * current one, and that activating such a tile switches desktop and focuses the window. SetUp lets
 * a separate client open three windows, spreads them over three desktops and only then starts the
 * application, so it has to find them as they are. The test reads the row through the
 * application's registry and confirms the effect through its own XWindows object. Requests to the
 * server take effect later, so each step is followed by a bounded wait.
 */
#include "X11Session.h"

#include "TestClient.h"
#include "app/LumenflyApplication.h"
#include "model/RowRegistry.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"
#include "providers/windows/AppWindowsProvider.h"
#include "shell/ApplicationScene.h"
#include "shell/LumenflyCoordinator.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

// Desktops 2 and 3 hold windows before the application starts, and are never shown to it.
class AcrossDesktopsOnX11 : public testing::Test {
protected:
    void SetUp() override
    {
        if (!X11Session::current().server)
            GTEST_SKIP() << "no Xvfb and openbox on this machine";
        ASSERT_TRUE(client.isRunning());
        // The session's server is shared, and the test below ends on another desktop, so the
        // starting point is set and waited for.
        commands.setCurrentDesktop(0);
        ASSERT_TRUE(spinUntil([&] { return windows.currentDesktop() == 0u; }, 10s));
        // The last value is the desktop counted from 0.
        const std::tuple<const char*, const char*, std::uint32_t> opened[] = {
            {"here", "title=Here on the first width=400 height=300 colour=#3060a0", 0},
            {"second", "title=Away on the second width=420 height=300 colour=#a06030", 1},
            {"third", "title=Away on the third width=440 height=300 colour=#30a060", 2},
        };
        for (const auto& [name, options, desktop] : opened) {
            const auto window = client.open(QString::fromLatin1(name), QString::fromLatin1(options));
            ASSERT_TRUE(window) << window.error().toStdString();
            if (desktop != 0)
                commands.moveToDesktop(*window, desktop);
            // The next window is opened only once the server reports this one on its desktop.
            ASSERT_TRUE(spinUntil(
                [&, desktop = desktop] {
                    const auto facts = windows.facts(*window);
                    return facts && facts->desktop == desktop;
                },
                10s));
        }
        // Moving windows away must not have taken the current desktop along, or "here" would be on
        // another space.
        ASSERT_EQ(windows.currentDesktop(), 0u);
        application = std::make_unique<LumenflyApplication>(Paths::fromEnvironment());
        // The coordinator may not exist yet on the first turns, hence the null check before
        // isStarted.
        ASSERT_TRUE(spinUntil([this] { return coordinator() && coordinator()->isStarted(); }, 20s));
    }

    // If SetUp stopped before making the application, the pointer is empty and reset does nothing.
    void TearDown() override { application.reset(); }

    const XConnection& connection() const { return X11Session::current().server->connection(); }
    LumenflyCoordinator* coordinator() const { return application->scene().delegate().coordinator(); }

    // Gives the first windows row, or null if there is none. The registry keeps ownership, so the
    // pointer is good only while the provider stays registered.
    AppWindowsProvider* windowsRow() const
    {
        for (const auto& provider : coordinator()->registry().providers()) {
            if (auto* row = dynamic_cast<AppWindowsProvider*>(provider.get()))
                return row;
        }
        return nullptr;
    }

    // The window behind the row's tile of the window, once the row lists it.
    std::optional<std::pair<RowItem, WindowInfo>> waitForTile(AppWindowsProvider& row, xcb_window_t window) const
    {
        std::optional<std::pair<RowItem, WindowInfo>> found;
        // The result of the wait can be ignored: after a timeout found is still empty, and the
        // caller sees that. Each turn refreshes the row first, and item and info are copied out,
        // so they outlast later refreshes.
        spinUntil(
            [&] {
                row.refresh();
                for (const RowItem& item : row.items()) {
                    const auto info = row.windowInfoForItemID(item.id);
                    if (info && info->id == window)
                        found.emplace(item, *info);
                }
                return found.has_value();
            },
            10s);
        return found;
    }

    TestClient client;
    XWindows windows {connection()};
    XWindowCommands commands {connection()};
    std::unique_ptr<LumenflyApplication> application;
};

TEST_F(AcrossDesktopsOnX11, WindowsOfDesktopsNeverShownAreListedAndActivatingOneGoesToItsDesktop)
{
    AppWindowsProvider* row = windowsRow();
    ASSERT_NE(row, nullptr) << "the default tab has a windows row";

    struct Case {
        const char* name;
        bool isOnAnotherSpace;
        std::int64_t space;
    };
    // Spaces count from 1 and desktops from 0: "second" was moved to desktop 1 and must be
    // reported as space 2. Only the window on the current desktop, "here", is not on another
    // space.
    for (const auto& c : {Case {"here", false, 1}, Case {"second", true, 2}, Case {"third", true, 3}}) {
        SCOPED_TRACE(c.name);
        const xcb_window_t window = *client.window(QString::fromLatin1(c.name));
        const auto tile = waitForTile(*row, window);
        ASSERT_TRUE(tile) << "not in the windows row";
        EXPECT_EQ(tile->second.isOnAnotherSpace, c.isOnAnotherSpace);
        ASSERT_TRUE(tile->second.capturedWindow);
        EXPECT_EQ(tile->second.capturedWindow->desktopSpace, c.space);
    }

    const xcb_window_t third = *client.window(QStringLiteral("third"));
    const auto tile = waitForTile(*row, third);
    ASSERT_TRUE(tile);
    row->activate(tile->first);
    // Both conditions must hold at the same moment, the desktop with index 2 (space 3) and the
    // focus on the window. In the failure message 99 and 0 stand for a value that could not be
    // read.
    EXPECT_TRUE(spinUntil([&] { return windows.currentDesktop() == 2u && windows.activeWindow() == third; }, 10s))
        << "desktop " << windows.currentDesktop().value_or(99) << ", active " << windows.activeWindow().value_or(0);
}

} // namespace
} // namespace lumenfly::test
