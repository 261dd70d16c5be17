/*
 * Drives a real X server and window manager: client windows are mapped, commands are sent to them,
 * and the outcome is read back through `XWindows`. The reader and the commands share the server's
 * connection, while every client window is opened from the display name. The window manager
 * answers in its own time, so a test sends a command and polls fresh facts with `spinUntil` before
 * it checks or sends what depends on it.
 */
#include "DesktopTest.h"
#include "XTestWindow.h"

#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"

#include <unistd.h>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

// Long enough for any loaded machine; only a hang reaches it.
constexpr auto patience = 10s;

class XWindowsTest : public DesktopTest {
protected:
    // The base comes first, since both members are built on the connection of its server. They are
    // optional because that connection is not there when the fixture is constructed.
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's own function, so it has
        // to be asked for here. GoogleTest then leaves out the test body, and the empty optionals
        // are never read.
        if (IsSkipped() || HasFatalFailure())
            return;
        windows.emplace(server().connection());
        commands.emplace(server().connection());
    }

    std::unique_ptr<XTestWindow> managedWindow(const XTestWindow::Options& options = {})
    {
        auto window = std::make_unique<XTestWindow>(server().displayName(), options);
        // ASSERT needs a function returning void, so a failed mapping is only recorded and the
        // caller still gets its window.
        EXPECT_TRUE(window->mapManaged(*windows));
        return window;
    }

    // Asks the server anew at each call, which is what lets the polling lambdas see a change.
    std::optional<XWindowFacts> factsOf(const XTestWindow& window) const { return windows->facts(window.id()); }

    std::optional<XWindows> windows;
    std::optional<XWindowCommands> commands;
};

TEST_F(XWindowsTest, ReadsWhatClientsSayAboutThemselves)
{
    // Atoms are numbered by the server, so the ones looked up here are valid on the window's own
    // connection too.
    const XAtoms& atoms = server().connection().atoms();
    XTestWindow::Options described;
    described.title = QStringLiteral("Grüße ✓");
    described.type = QStringLiteral("DIALOG");
    // Deliberately not this process's id: the facts must report the real one in spite of it.
    described.pid = 4242;
    // WM_CLASS is two null-terminated strings, instance then class. The literal keeps its inner
    // null and the one written at the end.
    described.wmClass = QByteArrayLiteral("notes\0Notes\0");
    const auto window = managedWindow(described);
    window->setText(atoms.gtkApplicationId, atoms.utf8String, "org.example.Notes");
    window->setCardinal(atoms.netWmWindowOpacity, 0x80000000);

    const auto facts = factsOf(*window);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->window, window->id());
    EXPECT_TRUE(facts->isViewable);
    EXPECT_EQ(facts->title, described.title);
    EXPECT_EQ(facts->wmClass, (WmClass {QStringLiteral("notes"), QStringLiteral("Notes")}));
    // The server's record of its maker, the test, whatever it names.
    EXPECT_EQ(facts->pid, std::uint32_t(getpid()));
    EXPECT_TRUE(facts->hasType(atoms.netWmWindowTypeDialog));
    EXPECT_EQ(facts->applicationId, QStringLiteral("org.example.Notes"));
    EXPECT_EQ(facts->opacity, 0x80000000u);
    EXPECT_EQ(facts->geometry.width, described.width);
    EXPECT_EQ(facts->geometry.height, described.height);
    // openbox decorates its clients: the frame lies around the client area.
    ASSERT_TRUE(facts->frameExtents);
    // `geometry` is the client area and the frame adds the extents: with 20 above and 5 below, a
    // client 200 high has a frame 225 high.
    const XGeometry frame = facts->frameGeometry();
    EXPECT_EQ(frame.x + std::int32_t(facts->frameExtents->left), facts->geometry.x);
    EXPECT_EQ(frame.y + std::int32_t(facts->frameExtents->top), facts->geometry.y);
    EXPECT_EQ(frame.height, facts->geometry.height + facts->frameExtents->top + facts->frameExtents->bottom);
}

// Older clients leave out the EWMH properties; the backend falls back to what is still known.
TEST_F(XWindowsTest, FallsBackToTheOlderTitleAndTheServersKnowledgeOfTheProcess)
{
    XTestWindow::Options plain;
    plain.title = QStringLiteral("Café");
    const auto window = managedWindow(plain);
    xcb_delete_property(window->ownConnection().handle(), window->id(), server().connection().atoms().netWmName);
    // STRING is Latin-1, where é is the single byte E9. Read as UTF-8, that byte alone would be
    // malformed.
    window->setText(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "Caf\xe9");

    const auto facts = factsOf(*window);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->title, QStringLiteral("Café"));
    // The window's connection is this process's own.
    EXPECT_EQ(facts->pid, std::uint32_t(getpid()));
}

TEST_F(XWindowsTest, AWindowGoneBetweenListAndReadHasNoFacts)
{
    const auto staying = managedWindow();
    const auto leaving = managedWindow();
    // The answers keep the order and length of this list, so a vanished window leaves an empty
    // slot and does not shift its neighbours. The last id belongs to no window made here.
    const std::vector<xcb_window_t> listed {staying->id(), leaving->id(), 0x1FFFFFF};
    leaving->destroy();

    const auto facts = windows->facts(listed);
    ASSERT_EQ(facts.size(), 3u);
    EXPECT_TRUE(facts[0]);
    EXPECT_FALSE(facts[1]);
    EXPECT_FALSE(facts[2]);
}

TEST_F(XWindowsTest, ListsClientsFrontToBackAsTheyAreRaised)
{
    const auto first = managedWindow();
    const auto second = managedWindow();
    const auto third = managedWindow();
    // A failed read or an empty list becomes XCB_WINDOW_NONE, which equals no client's id, so the
    // polling goes on.
    const auto frontmost = [&] {
        const auto clients = windows->clientsFrontToBack();
        return clients && !clients->empty() ? clients->front() : xcb_window_t(XCB_WINDOW_NONE);
    };

    // Each raise is awaited before the next. Raising first, third, second therefore leaves second,
    // third, first from front to back.
    for (const XTestWindow* raised : {first.get(), third.get(), second.get()}) {
        commands->restack(raised->id(), XCB_WINDOW_NONE, XWindowCommands::StackMode::above);
        EXPECT_TRUE(spinUntil([&] { return frontmost() == raised->id(); }, patience));
    }
    const auto clients = windows->clientsFrontToBack();
    ASSERT_TRUE(clients);
    const auto position = [&](const XTestWindow& window) { return std::ranges::find(*clients, window.id()) - clients->begin(); };
    EXPECT_LT(position(*second), position(*third));
    EXPECT_LT(position(*third), position(*first));
}

TEST_F(XWindowsTest, ActivatesIconifiesAndChangesState)
{
    const XAtoms& atoms = server().connection().atoms();
    const auto window = managedWindow();
    const auto other = managedWindow();

    commands->activate(window->id(), XCB_CURRENT_TIME, windows->activeWindow().value_or(XCB_WINDOW_NONE));
    // An unreadable active window is an empty optional, which equals no id and counts as not yet.
    EXPECT_TRUE(spinUntil([&] { return windows->activeWindow() == window->id(); }, patience));

    commands->changeState(window->id(), XWindowCommands::StateAction::add, atoms.netWmStateAbove);
    EXPECT_TRUE(spinUntil([&] { return factsOf(*window)->hasState(atoms.netWmStateAbove); }, patience));
    // A toggle depends on the state it finds, so it is sent only once the added state has been
    // seen.
    commands->changeState(window->id(), XWindowCommands::StateAction::toggle, atoms.netWmStateAbove);
    EXPECT_TRUE(spinUntil([&] { return !factsOf(*window)->hasState(atoms.netWmStateAbove); }, patience));

    commands->iconify(window->id());
    EXPECT_TRUE(spinUntil(
        [&] {
            // Both conditions are taken from one read: the hidden state and the unmapping need not
            // show at the same moment.
            const auto facts = factsOf(*window);
            return facts->hasState(atoms.netWmStateHidden) && !facts->isViewable;
        },
        patience));
    EXPECT_TRUE(factsOf(*other)->isViewable);
}

TEST_F(XWindowsTest, MovesAndResizesTheFrame)
{
    const auto window = managedWindow();
    constexpr std::uint8_t northWest = XCB_GRAVITY_NORTH_WEST;
    commands->moveResize(window->id(), {.x = 100, .y = 120, .width = 300, .height = 200, .gravity = northWest});

    // The position is the frame's but the size is the client area's, so decorations add to 300 by
    // 200 and do not eat into it.
    const auto isMoved = [&] {
        const auto facts = factsOf(*window);
        const XGeometry frame = facts->frameGeometry();
        return frame.x == 100 && frame.y == 120 && facts->geometry.width == 300 && facts->geometry.height == 200;
    };
    // The streamed reads run only on failure, and so show where the window ended up.
    EXPECT_TRUE(spinUntil(isMoved, patience)) << "at " << factsOf(*window)->frameGeometry().x << ","
                                              << factsOf(*window)->frameGeometry().y << " size "
                                              << factsOf(*window)->geometry.width << "x" << factsOf(*window)->geometry.height;

    // Only the size: the position stays.
    XMoveResize narrower;
    narrower.width = 250;
    narrower.gravity = northWest;
    commands->moveResize(window->id(), narrower);
    EXPECT_TRUE(spinUntil([&] { return factsOf(*window)->geometry.width == 250; }, patience));
    EXPECT_EQ(factsOf(*window)->frameGeometry().x, 100);
}

TEST_F(XWindowsTest, CloseReachesAClientThatHandlesIt)
{
    XTestWindow::Options closable;
    closable.handlesDelete = true;
    const auto window = managedWindow(closable);
    commands->close(window->id());
    // Only the arrival of the request is checked, not that the window goes away.
    EXPECT_TRUE(spinUntil([&] { return window->hasReceivedDelete(); }, patience));
}

TEST_F(XWindowsTest, SwitchesDesktopsAndMovesWindowsBetweenThem)
{
    const auto window = managedWindow();
    // Desktops count from 0, so desktop 1 needs at least two. An unreadable count becomes 0 and
    // stops the test here instead of in the waits below.
    ASSERT_GE(windows->numberOfDesktops().value_or(0), 2u);
    EXPECT_EQ(windows->currentDesktop(), 0u);
    EXPECT_EQ(factsOf(*window)->desktop, 0u);

    commands->moveToDesktop(window->id(), 1);
    EXPECT_TRUE(spinUntil([&] { return factsOf(*window)->desktop == 1u; }, patience));
    EXPECT_TRUE(spinUntil([&] { return !factsOf(*window)->isViewable; }, patience));

    commands->setCurrentDesktop(1);
    EXPECT_TRUE(spinUntil([&] { return windows->currentDesktop() == 1u && factsOf(*window)->isViewable; }, patience));

    commands->moveToDesktop(window->id(), XWindowFacts::allDesktops);
    EXPECT_TRUE(spinUntil([&] { return factsOf(*window)->desktop == XWindowFacts::allDesktops; }, patience));
    commands->setCurrentDesktop(0);
    EXPECT_TRUE(spinUntil([&] { return windows->currentDesktop() == 0u; }, patience));
    // No wait is needed: a window on all desktops stays mapped through the switch, whereas one
    // left on desktop 1 would now be hidden.
    EXPECT_TRUE(factsOf(*window)->isViewable);
}

} // namespace
} // namespace lumenfly::test
