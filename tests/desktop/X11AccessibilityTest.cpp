/*
 * Tests X11Accessibility against a live X server and window manager. The fixture builds the X11
 * parts on one connection, and the tests open windows in a separate client process or in the
 * test's own, then read attributes, write them, press buttons or listen as observers. Results are
 * compared with what XWindows reads from the server, so the accessibility layer does not vouch for
 * itself. Changes arrive as events, hence nearly every step waits in spinUntil, which keeps the
 * main loop turning, before the next one relies on it.
 */
#include "DesktopTest.h"
#include "TestClient.h"
#include "XTestWindow.h"

#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11Applications.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XPinger.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"

#include <future>
#include <thread>

#include <unistd.h>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

// Long enough for any loaded machine; only a hang reaches it.
constexpr auto patience = 10s;

// One notification as an observer's callback received it. The thread is compared inside the
// callback, since it can't be told afterwards.
struct Heard {
    AXElement element;
    QString notification;
    bool isOnMainThread = false;
};

// Shares one set of X11 objects per test. The helpers wait on two different views: the picture,
// which follows the server's events, and XWindows, which is asked for a window's facts directly. A
// window can be in one before it is in the other, so a test waits on the view its next step
// depends on.
class X11AccessibilityTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // Returning from the base SetUp does not end this one: after a skip or a fatal failure
        // there it must stop by itself, before it uses the server.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The order matters: the picture takes the pump, the applications take the picture, and
        // the accessibility object takes the picture, the pinger and the applications, so each
        // must exist before it is handed on.
        const XConnection& connection = server().connection();
        windows.emplace(connection);
        commands.emplace(connection);
        pump.emplace(connection);
        picture.emplace(connection, *pump);
        pinger.emplace(server().displayName());
        applications.emplace(connection, ApplicationIdentity({}), &*picture);
        accessibility.emplace(connection, *picture, *pinger, *applications);
        // What is there when the picture first settles is the baseline the tests start from.
        ASSERT_TRUE(spinUntil([&] { return picture->state()->isSettled; }, patience));
    }

    void TearDown() override
    {
        // Users go before what they were given: first the accessibility object, then the
        // applications, then the picture. After a skipped SetUp the optionals are empty and reset
        // does nothing.
        accessibility.reset();
        applications.reset();
        picture.reset();
    }

    // Until the picture holds the window, as the server's news of it comes in.
    bool waitUntilPictured(xcb_window_t window) const
    {
        return spinUntil([&] { return picture->state()->find(window) != nullptr; }, patience);
    }

    // A client process with its windows open and listed by the window manager.
    std::unique_ptr<TestClient> clientWith(const std::vector<std::pair<QString, QString>>& opened)
    {
        // The windows open one after another, each listed and pictured before the next, so the
        // order given is the order of opening. The checks are EXPECT because ASSERT can't be used
        // in a function that returns a value.
        auto client = std::make_unique<TestClient>();
        for (const auto& [name, options] : opened) {
            const auto window = client->open(name, options);
            EXPECT_TRUE(window.has_value());
            if (window) {
                EXPECT_TRUE(waitUntilListed(*window));
                EXPECT_TRUE(waitUntilPictured(*window));
            }
        }
        return client;
    }

    // Drops the error code; a test that cares why a read failed calls copyAttributeValue itself.
    AXAttributeValue read(const AXElement& element, const QString& attribute)
    {
        return accessibility->copyAttributeValue(element, attribute).value;
    }

    // Polls, because an attribute follows a change only after the server's events have come in.
    bool waitForValue(const AXElement& element, const QString& attribute, const AXAttributeValue& expected)
    {
        return spinUntil([&] { return read(element, attribute) == expected; }, patience);
    }

    bool waitForFacts(xcb_window_t window, const std::function<bool(const XWindowFacts&)>& isDone) const
    {
        // Asks the server for the facts, not the accessibility object under test. A window whose
        // facts can't be read counts as not done yet, so the wait goes on until the time runs out.
        return spinUntil(
            [&] {
                const auto facts = windows->facts(window);
                return facts && isDone(*facts);
            },
            patience);
    }

    // Off the main thread, as the window module calls; the main thread keeps pumping events meanwhile.
    template <typename Call>
    auto onWorker(Call call)
    {
        // The async policy forces a real thread; a deferred call would run on the main thread
        // inside get(). Polling with a zero wait lets the event loop turn, which a plain get()
        // would block. As get() returns only after the call has ended, the call may capture the
        // test's locals by reference.
        auto result = std::async(std::launch::async, call);
        EXPECT_TRUE(spinUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, 4 * patience));
        return result.get();
    }

    // Optional because they need the server's connection, which is used only after the base SetUp.
    // Declared in the order they are built, so whatever TearDown leaves is destroyed in reverse.
    std::optional<XWindows> windows;
    std::optional<XWindowCommands> commands;
    std::optional<XEventPump> pump;
    std::optional<XDesktopPicture> picture;
    std::optional<XPinger> pinger;
    std::optional<X11Applications> applications;
    std::optional<X11Accessibility> accessibility;
};

TEST_F(X11AccessibilityTest, DescribesAClientAndItsWindowsAsTheServerHasThem)
{
    // The main window last: the window manager may still be giving each new window the focus.
    const auto client = clientWith({
        {QStringLiteral("find"), QStringLiteral("title=Find type=dialog class=notes,NotesApp")},
        {QStringLiteral("tools"), QStringLiteral("title=Tools type=utility class=notes,NotesApp")},
        {QStringLiteral("main"), QStringLiteral("title=Notes – draft class=notes,NotesApp width=320 height=200")},
    });
    const std::int32_t pid = std::int32_t(client->pid());
    const xcb_window_t main = *client->window(QStringLiteral("main"));
    const AXElement application = accessibility->applicationElement(pid);
    const AXElement mainElement {pid, main};
    // Makes the active window certain, whichever one the window manager focused last. The wait
    // below is needed because the frontmost, focused and main readings all depend on this
    // activation having arrived.
    commands->activate(main);
    ASSERT_TRUE(waitForValue(mainElement, QStringLiteral("AXMain"), true));

    EXPECT_EQ(read(application, QStringLiteral("AXRole")), AXAttributeValue("AXApplication"));
    // The second part of "class=notes,NotesApp" is the expected title, not the first.
    EXPECT_EQ(read(application, QStringLiteral("AXTitle")), AXAttributeValue("NotesApp"));
    EXPECT_EQ(read(application, QStringLiteral("AXFocusedWindow")), AXAttributeValue(mainElement));
    EXPECT_EQ(read(application, QStringLiteral("AXFrontmost")), AXAttributeValue(true));
    EXPECT_EQ(read(application, QStringLiteral("AXHidden")), AXAttributeValue(false));
    const auto listed = read(application, QStringLiteral("AXWindows"));
    ASSERT_TRUE(listed.array());
    EXPECT_EQ(listed.array()->size(), 3u);
    EXPECT_EQ(listed.array()->front(), AXAttributeValue(mainElement)) << "the active window is the frontmost";

    struct WindowCase {
        const char* name;
        const char* title;
        const char* subrole;
    };
    // The types given above decide the subrole: "dialog" reads as AXDialog, "utility" as
    // AXFloatingWindow, and the main window, opened without a type, as AXStandardWindow.
    const WindowCase cases[] = {
        {"main", "Notes – draft", "AXStandardWindow"},
        {"find", "Find", "AXDialog"},
        {"tools", "Tools", "AXFloatingWindow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const xcb_window_t window = *client->window(QString::fromLatin1(c.name));
        const AXElement element {pid, window};
        const auto facts = windows->facts(window);
        ASSERT_TRUE(facts);
        ASSERT_TRUE(facts->frameExtents) << "openbox decorates its clients";
        // Position and size are those of the frame with its decorations, not of the client's own
        // area: the main window asked for 320 by 200, but its AXSize must match the frame around
        // that.
        const XGeometry frame = facts->frameGeometry();
        EXPECT_EQ(read(element, QStringLiteral("AXRole")), AXAttributeValue("AXWindow"));
        EXPECT_EQ(read(element, QStringLiteral("AXSubrole")), AXAttributeValue(c.subrole));
        // The dash in "Notes – draft" is not ASCII, so the expected text must be decoded as UTF-8
        // to compare equal.
        EXPECT_EQ(read(element, QStringLiteral("AXTitle")), AXAttributeValue(PValue(QString::fromUtf8(c.title))));
        EXPECT_EQ(read(element, QStringLiteral("AXPosition")), AXAttributeValue(AXValue::point(frame.x, frame.y)));
        EXPECT_EQ(read(element, QStringLiteral("AXSize")), AXAttributeValue(AXValue::size(frame.width, frame.height)));
        EXPECT_EQ(read(element, QStringLiteral("AXMinimized")), AXAttributeValue(false));
        EXPECT_EQ(read(element, QStringLiteral("AXMain")), AXAttributeValue(window == main));
        EXPECT_EQ(read(element, QStringLiteral("AXParent")), AXAttributeValue(application));
        EXPECT_EQ(accessibility->getWindow(element), std::pair(AXErrorCode::success, std::uint32_t(window)));
        EXPECT_NE(std::ranges::find(*listed.array(), AXAttributeValue(element)), listed.array()->end());

        // A button is an element of its own, whose parent leads back to the window it was read
        // from.
        const auto close = read(element, QStringLiteral("AXCloseButton"));
        ASSERT_TRUE(close.element());
        EXPECT_EQ(read(*close.element(), QStringLiteral("AXRole")), AXAttributeValue("AXButton"));
        EXPECT_EQ(read(*close.element(), QStringLiteral("AXSubrole")), AXAttributeValue("AXCloseButton"));
        EXPECT_EQ(read(*close.element(), QStringLiteral("AXParent")), AXAttributeValue(element));
        // An unknown attribute of a living window is told apart from a dead element: the error is
        // attributeUnsupported, not invalidElement.
        EXPECT_EQ(accessibility->copyAttributeValue(element, QStringLiteral("AXNoSuchThing")).error, AXErrorCode::attributeUnsupported);
    }
}

// Checks that writes and button presses change the real window. The cases run in order on one
// window and each starts from the state the one before left, so they can't be reordered or run
// alone without adjusting them.
TEST_F(X11AccessibilityTest, WritesAndActionsReachTheServer)
{
    const auto client = clientWith({
        {QStringLiteral("main"), QStringLiteral("title=Main width=300 height=200")},
        {QStringLiteral("other"), QStringLiteral("title=Other")},
    });
    const std::int32_t pid = std::int32_t(client->pid());
    const xcb_window_t main = *client->window(QStringLiteral("main"));
    const xcb_window_t other = *client->window(QStringLiteral("other"));
    const AXElement element {pid, main};
    const XAtoms& atoms = server().connection().atoms();
    // Reads the button element afresh for each press, through the same attribute a caller would
    // use.
    const auto button = [&](const char* name) { return *read(element, QString::fromLatin1(name)).element(); };
    const auto activeIs = [&](xcb_window_t window) { return spinUntil([&] { return windows->activeWindow() == window; }, patience); };

    struct WriteCase {
        const char* name;
        std::function<AXError()> change;
        std::function<bool(const XWindowFacts&)> isDone;
    };
    const WriteCase cases[] = {
        {"move the frame",
            [&] { return accessibility->setAttributeValue(element, QStringLiteral("AXPosition"), AXValue::point(140, 90)); },
            [](const XWindowFacts& facts) { return facts.frameGeometry().x == 140 && facts.frameGeometry().y == 90; }},
        {"resize the frame and keep its place",
            [&] { return accessibility->setAttributeValue(element, QStringLiteral("AXSize"), AXValue::size(420, 260)); },
            [](const XWindowFacts& facts) {
                // The place is still 140, 90 from the move before: a resize that shifted the
                // frame, say by the width of its decorations, would fail here.
                const XGeometry frame = facts.frameGeometry();
                return frame.width == 420 && frame.height == 260 && frame.x == 140 && frame.y == 90;
            }},
        {"minimise", [&] { return accessibility->setAttributeValue(element, QStringLiteral("AXMinimized"), true); },
            [&](const XWindowFacts& facts) { return facts.hasState(atoms.netWmStateHidden); }},
        {"restore", [&] { return accessibility->setAttributeValue(element, QStringLiteral("AXMinimized"), false); },
            [&](const XWindowFacts& facts) { return !facts.hasState(atoms.netWmStateHidden); }},
        {"full screen", [&] { return accessibility->setAttributeValue(element, QStringLiteral("AXFullScreen"), true); },
            [&](const XWindowFacts& facts) { return facts.hasState(atoms.netWmStateFullscreen); }},
        {"leave full screen", [&] { return accessibility->setAttributeValue(element, QStringLiteral("AXFullScreen"), false); },
            [&](const XWindowFacts& facts) { return !facts.hasState(atoms.netWmStateFullscreen); }},
        {"zoom button", [&] { return accessibility->performAction(button("AXZoomButton"), QStringLiteral("AXPress")); },
            [&](const XWindowFacts& facts) { return facts.hasState(atoms.netWmStateFullscreen); }},
        {"zoom button again", [&] { return accessibility->performAction(button("AXZoomButton"), QStringLiteral("AXPress")); },
            [&](const XWindowFacts& facts) { return !facts.hasState(atoms.netWmStateFullscreen); }},
        {"minimise button", [&] { return accessibility->performAction(button("AXMinimizeButton"), QStringLiteral("AXPress")); },
            [&](const XWindowFacts& facts) { return facts.hasState(atoms.netWmStateHidden); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Success only says that the request was taken; the wait after it shows that the window
        // manager acted on it. The two zoom presses prove a toggle: the first must set full screen
        // and the second must clear it.
        EXPECT_EQ(c.change(), AXErrorCode::success);
        EXPECT_TRUE(waitForFacts(main, c.isDone));
    }

    struct ActivationCase {
        const char* name;
        std::function<AXError()> change;
    };
    const ActivationCase activations[] = {
        {"raise", [&] { return accessibility->performAction(element, QStringLiteral("AXRaise")); }},
        {"make main", [&] { return accessibility->setAttributeValue(element, QStringLiteral("AXMain"), true); }},
    };
    for (const auto& c : activations) {
        SCOPED_TRACE(c.name);
        // The other window must be active first, or the check would pass without the change doing
        // anything. In the first round the main window is also still minimised from the last case
        // above, so raising has to bring it back.
        commands->activate(other);
        ASSERT_TRUE(activeIs(other));
        EXPECT_EQ(c.change(), AXErrorCode::success);
        EXPECT_TRUE(activeIs(main));
    }

    EXPECT_EQ(accessibility->performAction(element, QStringLiteral("AXShowMenu")), AXErrorCode::actionUnsupported);
    // The window manager asks the client, which closes the window.
    EXPECT_EQ(accessibility->performAction(button("AXCloseButton"), QStringLiteral("AXPress")), AXErrorCode::success);
    // The client's own line shows that the close request reached it, and its element turns invalid
    // only after the window is gone, hence the second wait.
    EXPECT_EQ(client->waitForLine(QStringLiteral("deleted main")), QStringLiteral("deleted main"));
    EXPECT_TRUE(spinUntil([&] { return accessibility->getPid(element).first == AXErrorCode::invalidElement; }, patience));
}

// Maps window types to subroles, one window at a time. The windows belong to the test process, so
// no client is needed and the elements carry its own pid.
TEST_F(X11AccessibilityTest, NamesTheKindOfAWindowByItsFirstKnownType)
{
    struct TypeCase {
        const char* type;
        const char* subrole;
    };
    const TypeCase cases[] = {
        {"", "AXStandardWindow"},
        {"TOOLBAR", "AXFloatingWindow"},
        {"MENU", "AXFloatingWindow"},
        {"SPLASH", "AXUnknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        XTestWindow::Options options;
        options.type = QString::fromLatin1(c.type);
        XTestWindow window(server().displayName(), options);
        // The window must be managed before it is pictured, and pictured before it is read; the &&
        // keeps that order and skips the second wait if the first fails.
        ASSERT_TRUE(window.mapManaged(*windows) && waitUntilPictured(window.id()));
        EXPECT_EQ(read({std::int32_t(::getpid()), window.id()}, QStringLiteral("AXSubrole")), AXAttributeValue(c.subrole));
        // The next window may get the same number: it must not be taken for this one.
        window.destroy();
        ASSERT_TRUE(spinUntil([&] { return picture->state()->find(window.id()) == nullptr; }, patience));
    }
}

// Checks that every entry point refuses an element that names no window of that process, whether
// the window has gone, was never managed, belongs to another process or is not a window at all.
TEST_F(X11AccessibilityTest, ElementsOfWindowsNoLongerThereAreInvalid)
{
    const std::int32_t ownPid = ::getpid();
    XTestWindow gone(server().displayName());
    ASSERT_TRUE(gone.mapManaged(*windows) && waitUntilPictured(gone.id()));
    const AXElement goneElement {ownPid, gone.id()};
    // Made while the window lives, so the case below tests a button that outlasts its window. The
    // read after it proves that the element was valid before, or its later refusal would show
    // nothing.
    const AXElement goneButton = X11Accessibility::buttonElement(goneElement, X11Accessibility::ButtonKind::close);
    ASSERT_EQ(read(goneElement, QStringLiteral("AXRole")), AXAttributeValue("AXWindow"));
    gone.destroy();
    ASSERT_TRUE(spinUntil([&] { return !windows->facts(gone.id()); }, patience));

    XTestWindow::Options claimed;
    // The window claims process 4242 although the test process makes it. The claim must not count:
    // {4242, id} is invalid, while {ownPid, id} is accepted at the end of the test.
    claimed.pid = 4242;
    XTestWindow otherProcess(server().displayName(), claimed);
    ASSERT_TRUE(otherProcess.mapManaged(*windows) && waitUntilPictured(otherProcess.id()));
    // Created but never mapped, so the window manager does not take it on.
    XTestWindow unmanaged(server().displayName());

    struct InvalidCase {
        const char* name;
        AXElement element;
    };
    // An element's number holds the window in its low 32 bits and the kind above them: with kind
    // 9, window 0x400002 becomes 0x900400002. The window there is a living one, so only the kind
    // can be the reason for the refusal.
    const InvalidCase cases[] = {
        {"destroyed window", goneElement},
        {"button of a destroyed window", goneButton},
        {"window taken for the process it names falsely", {4242, otherProcess.id()}},
        {"window the window manager does not manage", {ownPid, unmanaged.id()}},
        {"root window", {ownPid, server().connection().root()}},
        {"unknown kind of element", {ownPid, (std::uint64_t(9) << 32) | otherProcess.id()}},
        {"process without windows", {999999, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accessibility->copyAttributeValue(c.element, QStringLiteral("AXRole")).error, AXErrorCode::invalidElement);
        EXPECT_EQ(accessibility->setAttributeValue(c.element, QStringLiteral("AXMinimized"), true), AXErrorCode::invalidElement);
        EXPECT_EQ(accessibility->performAction(c.element, QStringLiteral("AXRaise")), AXErrorCode::invalidElement);
        EXPECT_EQ(accessibility->getPid(c.element).first, AXErrorCode::invalidElement);
        EXPECT_EQ(accessibility->getWindow(c.element).first, AXErrorCode::invalidElement);
    }
    // The window is its maker's, whatever it names.
    EXPECT_EQ(accessibility->getWindow({ownPid, otherProcess.id()}), std::pair(AXErrorCode::success, std::uint32_t(otherProcess.id())));
}

// Checks what happens to a client that is alive but no longer answers pings: reads and writes are
// refused with cannotComplete, yet its pid and its place in the window list remain, and it
// recovers once it answers again.
TEST_F(X11AccessibilityTest, AClientThatStopsAnsweringIsBusyButKeepsItsWindows)
{
    const auto client = clientWith({{QStringLiteral("main"), QStringLiteral("title=Main")}});
    const std::int32_t pid = std::int32_t(client->pid());
    const xcb_window_t main = *client->window(QStringLiteral("main"));
    const AXElement application = accessibility->applicationElement(pid);
    const AXElement window {pid, main};
    const X11Capture capture(server().connection());
    X11WindowServer windowServer(server().connection(), capture);
    // Looks the window up by number in the window server's list, which is separate from the
    // accessibility object and so should not depend on the client answering.
    const auto isListed = [&] {
        const auto list = windowServer.copyWindowList(WindowListOption::all, 0);
        return list && list->array() && std::ranges::any_of(*list->array(), [&](const PValue& entry) {
            return entry[WindowInfoKey::number].toInt() == main;
        });
    };
    // A short limit keeps each unanswered call brief; the busy cases below each run on a worker
    // and may wait for it.
    ASSERT_EQ(accessibility->setMessagingTimeout(accessibility->systemWideElement(), 0.3f), AXErrorCode::success);
    // Reads once while the client still answers, so the later refusal is known to come from the
    // pings being off.
    EXPECT_EQ(onWorker([&] { return accessibility->copyAttributeValue(window, QStringLiteral("AXTitle")); }).value, AXAttributeValue("Main"));

    ASSERT_TRUE(client->request(QStringLiteral("pings off"), QStringLiteral("pings off")).has_value());
    // A second may pass before the earlier answer is asked again.
    EXPECT_TRUE(spinUntil(
        [&] {
            return onWorker([&] { return accessibility->copyAttributeValue(window, QStringLiteral("AXTitle")).error; })
                == AXErrorCode::cannotComplete;
        },
        patience));
    struct BusyCase {
        const char* name;
        std::function<AXError()> call;
    };
    const BusyCase cases[] = {
        {"read the application", [&] { return accessibility->copyAttributeValue(application, QStringLiteral("AXWindows")).error; }},
        {"write a window", [&] { return accessibility->setAttributeValue(window, QStringLiteral("AXMinimized"), true); }},
        {"raise a window", [&] { return accessibility->performAction(window, QStringLiteral("AXRaise")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The write and the raise are refused as well, not sent on in the hope that the client
        // wakes up; the state check further down shows that the minimise was not carried out.
        EXPECT_EQ(onWorker(c.call), AXErrorCode::cannotComplete);
    }
    // The main thread never waits for a ping: it goes by the last answer.
    EXPECT_EQ(accessibility->copyAttributeValue(window, QStringLiteral("AXTitle")).error, AXErrorCode::cannotComplete);
    // The pid is still given while the client is silent, unlike the attributes, so a caller can
    // tell a busy window from one that has gone.
    EXPECT_EQ(accessibility->getPid(window), std::pair(AXErrorCode::success, pid));
    EXPECT_TRUE(isListed());
    EXPECT_FALSE(windows->facts(main)->hasState(server().connection().atoms().netWmStateHidden)) << "nothing reached the window";

    // Recovery is polled too, as the last failed answer may still count for a while after the
    // client answers again.
    ASSERT_TRUE(client->request(QStringLiteral("pings on"), QStringLiteral("pings on")).has_value());
    EXPECT_TRUE(spinUntil(
        [&] {
            return onWorker([&] { return accessibility->copyAttributeValue(window, QStringLiteral("AXTitle")).error; })
                == AXErrorCode::success;
        },
        patience));
}

// Follows one observer through each kind of change, then compares it with a second observer to
// show that removing a notification or destroying the observer really silences it.
TEST_F(X11AccessibilityTest, ObserversHearTheirApplicationsWindowsOnTheMainThread)
{
    const auto client = clientWith({{QStringLiteral("main"), QStringLiteral("title=Main")}});
    const auto bystander = clientWith({{QStringLiteral("solo"), QStringLiteral("title=Solo")}});
    const std::int32_t pid = std::int32_t(client->pid());
    const AXElement application = accessibility->applicationElement(pid);
    const std::thread::id mainThread = std::this_thread::get_id();

    // Another thread creates and registers, as the window module does.
    std::vector<Heard> heard;
    std::vector<Heard> heardLater;
    // Creates an observer that writes into the given list and registers it for eleven
    // notifications, all on a worker thread. The callback keeps a reference to the list, so the
    // list must outlive the observer. The list has no lock: the test reads it on the main thread,
    // where the callbacks are required to arrive.
    const auto listen = [&](std::vector<Heard>& into) {
        return onWorker([&] {
            const auto [error, observer] = accessibility->createObserver(pid, [&into, mainThread](const AXElement& element, const QString& name) {
                into.push_back({element, name, std::this_thread::get_id() == mainThread});
            });
            EXPECT_EQ(error, AXErrorCode::success);
            for (const char* name : {"AXWindowCreated", "AXUIElementDestroyed", "AXTitleChanged", "AXWindowMoved", "AXWindowResized",
                     "AXWindowMiniaturized", "AXWindowDeminiaturized", "AXMainWindowChanged", "AXFocusedWindowChanged",
                     "AXApplicationHidden", "AXApplicationShown"})
                EXPECT_EQ(accessibility->addNotification(observer, application, QString::fromLatin1(name)), AXErrorCode::success);
            return observer;
        });
    };
    const AXObserverID observer = listen(heard);
    // Three refusals with three different errors: the same notification twice, a name that is not
    // supported, and an observer number that was not handed out.
    EXPECT_EQ(accessibility->addNotification(observer, application, QStringLiteral("AXTitleChanged")), AXErrorCode::notificationAlreadyRegistered);
    EXPECT_EQ(accessibility->addNotification(observer, application, QStringLiteral("AXMenuOpened")), AXErrorCode::notificationUnsupported);
    EXPECT_EQ(accessibility->addNotification(observer + 100, application, QStringLiteral("AXTitleChanged")), AXErrorCode::invalidObserver);

    // Since `from`: what came before may say the same of an earlier change.
    const auto hears = [&](const std::vector<Heard>& list, const AXElement& element, const QString& name, std::size_t from = 0) {
        // Searches from a mark in the list. The mark is capped at the list's size, so a start
        // beyond the end searches nothing and does not run past it.
        return spinUntil(
            [&] {
                return std::any_of(list.begin() + std::ptrdiff_t(std::min(from, list.size())), list.end(),
                    [&](const Heard& one) { return one.element == element && one.notification == name; });
            },
            patience);
    };
    const auto opened = client->open(QStringLiteral("second"), QStringLiteral("title=Second"));
    ASSERT_TRUE(opened.has_value());
    const AXElement second {pid, *opened};

    struct ChangeCase {
        const char* name;
        std::function<void()> change;
        const char* notification;
    };
    // The order counts: the window must be minimised before activating it can restore it, and
    // closing comes last because nothing can be heard of it afterwards. An empty optional in
    // moveResize stands for a value that is not being set.
    const ChangeCase cases[] = {
        {"retitle", [&] { client->request(QStringLiteral("title second Renamed"), QStringLiteral("titled second")); }, "AXTitleChanged"},
        {"move", [&] { commands->moveResize(*opened, {60, 70, std::nullopt, std::nullopt, XCB_GRAVITY_NORTH_WEST}); }, "AXWindowMoved"},
        {"resize", [&] { commands->moveResize(*opened, {std::nullopt, std::nullopt, 333, 222, 0}); }, "AXWindowResized"},
        {"focus",
            [&] {
                // Until the observer itself has seen the main window active: the window list may
                // see it first, and an observer that sees both activations at once hears no change.
                const std::size_t before = heard.size();
                commands->activate(*client->window(QStringLiteral("main")));
                EXPECT_TRUE(hears(heard, {pid, *client->window(QStringLiteral("main"))}, QStringLiteral("AXMainWindowChanged"), before));
                commands->activate(*opened);
            },
            "AXMainWindowChanged"},
        {"minimise", [&] { commands->iconify(*opened); }, "AXWindowMiniaturized"},
        {"restore", [&] { commands->activate(*opened); }, "AXWindowDeminiaturized"},
        {"close", [&] { client->close(QStringLiteral("second")); }, "AXUIElementDestroyed"},
    };
    EXPECT_TRUE(hears(heard, second, QStringLiteral("AXWindowCreated")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the change, so a matching notification from an earlier case can't satisfy
        // this one; "focus" and "restore" both activate the same window, for instance.
        const std::size_t mark = heard.size();
        c.change();
        EXPECT_TRUE(hears(heard, second, QString::fromLatin1(c.notification), mark));
    }
    struct HidingCase {
        bool hides;
        const char* notification;
    };
    // Hiding comes first, since showing an application that is not hidden would change nothing.
    // Both are heard on the application's element, not on a window's.
    for (const auto& c : {HidingCase {true, "AXApplicationHidden"}, HidingCase {false, "AXApplicationShown"}}) {
        SCOPED_TRACE(c.notification);
        const std::size_t mark = heard.size();
        EXPECT_EQ(accessibility->setAttributeValue(application, QStringLiteral("AXHidden"), c.hides), AXErrorCode::success);
        EXPECT_TRUE(hears(heard, application, QString::fromLatin1(c.notification), mark));
        EXPECT_EQ(read(application, QStringLiteral("AXHidden")), AXAttributeValue(c.hides));
    }
    EXPECT_TRUE(std::ranges::all_of(heard, &Heard::isOnMainThread));
    // The second client's window was open throughout, so an observer that ignored the pid it was
    // created for would be likely to show up here.
    EXPECT_TRUE(std::ranges::none_of(heard, [&](const Heard& one) { return one.element.pid != pid; })) << "nothing of the bystander";

    // Whatever the first observer no longer hears, a later one does, after it. Only the test
    // retitles the main window, so every title change of it is one of these.
    const AXElement mainElement {pid, *client->window(QStringLiteral("main"))};
    // Registered while the first observer still listens, into its own list, so the two can be
    // compared on the same title change.
    const AXObserverID later = listen(heardLater);
    const auto titlesHeard = [&](const std::vector<Heard>& list) {
        return std::ranges::count_if(list, [&](const Heard& one) {
            return one.element == mainElement && one.notification == QLatin1String("AXTitleChanged");
        });
    };
    ASSERT_EQ(accessibility->removeNotification(observer, application, QStringLiteral("AXTitleChanged")), AXErrorCode::success);
    client->request(QStringLiteral("title main Retitled"), QStringLiteral("titled main"));
    // Waiting for the later observer is what makes the zero below mean something: silence alone
    // could just be a notification still on its way.
    ASSERT_TRUE(spinUntil([&] { return titlesHeard(heardLater) == 1; }, patience));
    EXPECT_EQ(titlesHeard(heard), 0);

    // Registered again first, so that the silence after the next title change comes from
    // destroying the observer and not from the removal above.
    ASSERT_EQ(accessibility->addNotification(observer, application, QStringLiteral("AXTitleChanged")), AXErrorCode::success);
    accessibility->destroyObserver(observer);
    client->request(QStringLiteral("title main Again"), QStringLiteral("titled main"));
    // The later observer's count includes the first retitling, so the second one brings it to 2,
    // while the first observer stays at 0.
    ASSERT_TRUE(spinUntil([&] { return titlesHeard(heardLater) == 2; }, patience));
    EXPECT_EQ(titlesHeard(heard), 0);
    EXPECT_EQ(accessibility->addNotification(observer, application, QStringLiteral("AXTitleChanged")), AXErrorCode::invalidObserver);
    // Its callback refers to heardLater, a local of this test, so it has to go before the test
    // returns.
    accessibility->destroyObserver(later);
}

} // namespace
} // namespace lumenfly::test
