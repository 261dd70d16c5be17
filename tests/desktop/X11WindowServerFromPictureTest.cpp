/*
 * Builds two X11 window servers over one connection, one fed by an event pump and a desktop
 * picture, the other by neither, and drives both through the same changes on a live display. Each
 * burst sends its requests without waiting, polls the X server through XWindows until the end
 * state shows, and then polls until both servers give equal answers. The bursts share one set of
 * windows and build on each other, so their order matters.
 */
#include "DesktopTest.h"
#include "XTestWindow.h"

#include "platform/x11/X11Capture.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/XDesktopPicture.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"

#include <functional>
#include <memory>
#include <vector>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

// Long enough for any loaded machine; only a hang reaches it.
constexpr auto patience = 20s;

// The window server that answers from the desktop's picture, as the application wires it, against
// one that reads everything from the server at each question: after any burst of changes, once
// the window manager is done, both answer alike.
class X11WindowServerFromPictureTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A fatal failure or skip in the base set-up only returns from that function, so it has to
        // be checked here before the connection is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        const XConnection& connection = server().connection();
        windows.emplace(connection);
        commands.emplace(connection);
        // The switch is a request to the window manager, so the next line waits until the server
        // reports desktop 0.
        commands->setCurrentDesktop(0);
        ASSERT_TRUE(spinUntil([&] { return windows->currentDesktop() == 0u; }, patience));
        pump.emplace(connection);
        picture.emplace(connection, *pump);
        capture.emplace(connection);
        // Built after the pump, the picture and the capture because it is handed all three; the
        // one below gets neither pump nor picture.
        pictured.emplace(connection, *capture, &*pump, &*picture);
        reread.emplace(connection, *capture);
        ASSERT_TRUE(spinUntil([&] { return picture->state()->isSettled; }, patience));
    }

    void TearDown() override
    {
        opened.clear();
        // The window server was given a pointer to the picture, so it goes first. The pump
        // outlives both, as it is only destroyed with the members.
        pictured.reset();
        picture.reset();
    }

    // Does not wait for the window manager to list the window; callers do that through isListed.
    // The reference stays valid when the vector grows, because each window lives in its own heap
    // allocation.
    XTestWindow& open(const XTestWindow::Options& options = {})
    {
        opened.push_back(std::make_unique<XTestWindow>(server().displayName(), options));
        opened.back()->map();
        return *opened.back();
    }

    // Every answer of the one window server, as text to compare with the other's.
    static std::vector<PValue> answers(X11WindowServer& windowServer, const std::vector<xcb_window_t>& asked)
    {
        using namespace WindowListOption;
        // The order of entries is fixed, so two results can be compared position by position: four
        // lists, four answers for each window, then two for the whole desktop. With eight windows
        // that makes 4 + 32 + 2 = 38 entries. A missing answer becomes a null value, which keeps
        // the positions aligned.
        std::vector<PValue> all;
        for (const std::uint32_t options : {std::uint32_t(WindowListOption::all), onScreenOnly, excludeDesktopElements,
                 std::uint32_t(onScreenOnly | excludeDesktopElements)}) {
            const auto list = windowServer.copyWindowList(options, 0);
            all.push_back(list ? *list : PValue());
        }
        PValue::Array numbers;
        for (const xcb_window_t window : asked) {
            numbers.emplace_back(window);
            const auto alone = windowServer.copyWindowList(includingWindow, window);
            all.push_back(alone ? *alone : PValue());
            all.push_back(windowServer.copySpacesForWindows(1, 0xFFFFFFFF, PValue(PValue::Array {PValue(window)})).value_or(PValue()));
            all.push_back(PValue(windowServer.getWindowLevel(1, window).second));
            const auto [error, title] = windowServer.copyWindowProperty(1, window, QStringLiteral("kCGSWindowTitle"));
            // A marker text rather than null, so that a failed call differs from a successful one
            // with a null title.
            all.push_back(error == CGErrorCode::success ? title : PValue(QStringLiteral("no title")));
        }
        all.push_back(windowServer.copySpacesForWindows(1, 0xFFFFFFFF, PValue(numbers)).value_or(PValue()));
        all.push_back(windowServer.copyManagedDisplaySpaces(1).value_or(PValue()));
        return all;
    }

    // Waits until the server shows what `isDone` waits for, then until the picture's answers are
    // the server's; asks the picture's window server on the way too, so that an answer it keeps
    // from before the burst must give way.
    bool agreeOnceDone(const std::function<bool()>& isDone)
    {
        // Destroyed windows stay in the vector, so their ids are asked about too and both servers
        // must agree on windows that are gone.
        std::vector<xcb_window_t> asked;
        for (const auto& window : opened)
            asked.push_back(window->id());
        if (!spinUntil(isDone, patience)) {
            ADD_FAILURE() << "the window manager never got there";
            return false;
        }
        // Polled rather than compared once, since the picture may learn of a change later than a
        // direct read does.
        return spinUntil([&] { return answers(*pictured, asked) == answers(*reread, asked); }, patience);
    }

    // A client list that cannot be read counts as not naming the window.
    bool isListed(xcb_window_t window) const
    {
        const auto clients = windows->clientsFrontToBack();
        return clients && std::ranges::find(*clients, window) != clients->end();
    }

    // Members are destroyed in reverse order, so the window servers go before the capture, picture
    // and pump they were given.
    std::optional<XWindows> windows;
    std::optional<XWindowCommands> commands;
    std::optional<XEventPump> pump;
    std::optional<XDesktopPicture> picture;
    std::optional<X11Capture> capture;
    std::optional<X11WindowServer> pictured;
    std::optional<X11WindowServer> reread;
    std::vector<std::unique_ptr<XTestWindow>> opened;
};

TEST_F(X11WindowServerFromPictureTest, AnswersAsAFullReadAfterEachBurstOfChanges)
{
    const XAtoms& atoms = server().connection().atoms();
    // Windows of every level, asked about before the first burst so that the answers are kept.
    for (const char* type : {"", "", "", "DOCK", "DESKTOP", "NOTIFICATION", "MENU", ""}) {
        XTestWindow::Options options;
        options.title = QStringLiteral("Window %1").arg(opened.size());
        options.type = QString::fromLatin1(type);
        // Three process ids shared in turn, 5000 to 5002, so several windows name the same one.
        options.pid = 5000 + std::uint32_t(opened.size() % 3);
        open(options);
    }
    ASSERT_TRUE(agreeOnceDone([&] { return std::ranges::all_of(opened, [&](const auto& window) { return isListed(window->id()); }); }));

    struct Burst {
        const char* name;
        std::function<void()> change;
        std::function<bool()> isDone;
    };
    // These refer to the windows themselves, not to vector slots, so the window opened in the last
    // burst does not invalidate them.
    XTestWindow& first = *opened[0];
    XTestWindow& second = *opened[1];
    XTestWindow& third = *opened[2];
    XTestWindow& last = *opened[7];
    const auto facts = [&](const XTestWindow& window) { return windows->facts(window.id()); };
    const Burst bursts[] = {
        {"retitled, moved and resized",
            [&] {
                // Five rounds in a row leave only the last in force: the width ends at 300 + 4 =
                // 304, which is what the check below waits for. The title is not waited for there;
                // comparing the answers covers it.
                for (int round = 0; round < 5; ++round) {
                    first.setText(atoms.netWmName, atoms.utf8String, QStringLiteral("Retitled %1").arg(round).toUtf8());
                    commands->moveResize(second.id(), {40 + round, 50, 300 + std::uint32_t(round), 200});
                }
                third.setCardinal(atoms.netWmWindowOpacity, 0x40000000);
            },
            [&] {
                const auto moved = facts(second);
                const auto dimmed = facts(third);
                return moved && moved->geometry.width == 304 && dimmed && dimmed->opacity == 0x40000000u;
            }},
        {"raised one after another",
            [&] {
                // The last one raised ends in front, so the expected order from the front is
                // second, last, first, third.
                for (const XTestWindow* raised : {&third, &first, &last, &second})
                    commands->restack(raised->id(), XCB_WINDOW_NONE, XWindowCommands::StackMode::above);
            },
            [&] {
                // Docks and notifications stay above whatever is raised.
                const auto clients = windows->clientsFrontToBack().value_or(std::vector<xcb_window_t> {});
                // A window that is not listed gets the list's length as its position. The final
                // comparison with that length, together with the chain before it, therefore proves
                // that all four are listed.
                const auto position = [&](const XTestWindow& window) { return std::ranges::find(clients, window.id()) - clients.begin(); };
                return position(second) < position(last) && position(last) < position(first) && position(first) < position(third)
                    && position(third) < std::ssize(clients);
            }},
        {"sent to another desktop, made sticky and minimized",
            [&] {
                commands->moveToDesktop(first.id(), 1);
                commands->moveToDesktop(third.id(), XWindowFacts::allDesktops);
                commands->iconify(last.id());
            },
            [&] {
                const auto away = facts(first);
                const auto sticky = facts(third);
                const auto minimized = facts(last);
                return away && away->desktop == 1u && !away->isViewable && sticky && sticky->desktop == XWindowFacts::allDesktops
                    && minimized && minimized->hasState(atoms.netWmStateHidden);
            }},
        {"the other desktop shown", [&] { commands->setCurrentDesktop(1); }, [&] { return windows->currentDesktop() == 1u; }},
        {"windows come and go",
            [&] {
                commands->setCurrentDesktop(0);
                // Index 4 is the DESKTOP window and index 5 the NOTIFICATION one. Both stay in the
                // vector after being destroyed, so the indices below still hold.
                opened[4]->destroy();
                opened[5]->destroy();
                open().setText(atoms.netWmName, atoms.utf8String, QByteArrayLiteral("Newcomer"));
            },
            [&] {
                return windows->currentDesktop() == 0u && !isListed(opened[4]->id()) && !isListed(opened[5]->id())
                    && isListed(opened.back()->id());
            }},
    };
    for (const auto& burst : bursts) {
        SCOPED_TRACE(burst.name);
        // Starts from the state the previous burst left; the last one, for instance, has to switch
        // back from desktop 1.
        burst.change();
        EXPECT_TRUE(agreeOnceDone(burst.isDone));
    }
}

} // namespace
} // namespace lumenfly::test
