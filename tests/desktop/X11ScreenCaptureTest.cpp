/*
 * Checks the service that lists windows and captures their images, against real clients on a test
 * server. A request is answered through a completion on another thread, so the tests collect each
 * answer under a lock and turn the event loop until it is there. Windows are first brought into a
 * known state and waited for, since the window manager acts on its own time. The later tests end
 * the service with requests pending and cut its connection, where every request must still be
 * answered.
 */
#include "DesktopTest.h"
#include "TestClient.h"
#include "XTestWindow.h"

#include "platform/x11/X11Applications.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/X11ScreenCapture.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"
#include "support/EventLoop.h"

#include <QColor>

#include <memory>
#include <mutex>

#include <unistd.h>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

// Long enough for any loaded machine; only a hang reaches it.
constexpr auto patience = 10s;

// What a completion delivered, filled in on the service's thread.
template <typename Value>
struct Answer {
    // Guards the fields below while completions may still run. Once isDone has returned true the
    // test reads them without it, which holds as long as each request completes once.
    std::mutex mutex;
    int calls = 0;
    std::optional<Value> value;
    std::optional<QString> error;

    auto completion()
    {
        // Captures this, so the answer must stay where it is and outlive the request.
        return [this](std::optional<Value> delivered, std::optional<QString> failure) {
            const std::lock_guard lock(mutex);
            ++calls;
            value = std::move(delivered);
            error = std::move(failure);
        };
    }
    bool isDone()
    {
        const std::lock_guard lock(mutex);
        return calls > 0;
    }
};

// The pieces of one connection as the desktop backend wires them: one capture shared by the window
// server and the screen-capture service.
struct Backend {
    explicit Backend(const XConnection& connection)
        : capture(connection)
        , windowServer(connection, capture)
        , applications(connection, ApplicationIdentity({}))
        , screenCapture(std::make_unique<X11ScreenCapture>(connection, windowServer, applications, capture))
    {
    }

    // Members are built in this order and destroyed in reverse. The service refers to the three
    // above it, so it must be built last and go first.
    X11Capture capture;
    X11WindowServer windowServer;
    X11Applications applications;
    // Held by pointer so that a test can end the service alone while the parts it uses live on.
    std::unique_ptr<X11ScreenCapture> screenCapture;
};

class X11ScreenCaptureTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // These need the server's connection, which is ready only after the base's SetUp, so they
        // are filled here and not in the constructor.
        windows.emplace(server().connection());
        commands.emplace(server().connection());
        backend = std::make_unique<Backend>(server().connection());
        // The tests count windows on desktop 0 as showing and those on desktop 1 as not. The
        // switch is only a request, hence the wait.
        commands->setCurrentDesktop(0);
        ASSERT_TRUE(spinUntil([&] { return windows->currentDesktop() == 0u; }, patience));
    }

    // The answer lives on the heap because the completion keeps its address. A timeout is noted
    // without stopping the test, as a fatal assertion cannot be used in a function that returns a
    // value.
    std::unique_ptr<Answer<ShareableContent>> content(bool excludingDesktopWindows, bool onScreenWindowsOnly)
    {
        auto answer = std::make_unique<Answer<ShareableContent>>();
        backend->screenCapture->getShareableContent(excludingDesktopWindows, onScreenWindowsOnly, answer->completion());
        EXPECT_TRUE(spinUntil([&] { return answer->isDone(); }, patience));
        return answer;
    }

    std::unique_ptr<Answer<QImage>> image(std::uint32_t window)
    {
        auto answer = std::make_unique<Answer<QImage>>();
        backend->screenCapture->captureWindowImage(window, answer->completion());
        EXPECT_TRUE(spinUntil([&] { return answer->isDone(); }, patience));
        return answer;
    }

    // Reads the facts afresh on each turn. A window without facts counts as not there yet, so the
    // wait goes on until patience runs out.
    bool waitFor(xcb_window_t window, const std::function<bool(const XWindowFacts&)>& isDone) const
    {
        return spinUntil(
            [&] {
                const auto facts = windows->facts(window);
                return facts && isDone(*facts);
            },
            patience);
    }

    std::optional<XWindows> windows;
    std::optional<XWindowCommands> commands;
    std::unique_ptr<Backend> backend;
};

// The pointer leads into the given content and is good only as long as that is. Null means not
// listed, which the tests use as an answer in itself.
const ShareableWindow* find(const ShareableContent& content, std::uint32_t windowID)
{
    for (const ShareableWindow& window : content.windows) {
        if (window.windowID == windowID)
            return &window;
    }
    return nullptr;
}

TEST_F(X11ScreenCaptureTest, ListsClientsWithTheirOwnersAndWhetherTheyShow)
{
    TestClient client;
    ASSERT_TRUE(client.isRunning());
    const auto shown = client.open(QStringLiteral("shown"), QStringLiteral("title=Shown width=240 height=120 class=notes,Notes"));
    const auto minimized = client.open(QStringLiteral("minimized"), QStringLiteral("title=Minimized class=notes,Notes"));
    const auto elsewhere = client.open(QStringLiteral("elsewhere"), QStringLiteral("title=Elsewhere class=notes,Notes"));
    ASSERT_TRUE(shown && minimized && elsewhere);
    XTestWindow::Options desktopOptions;
    desktopOptions.type = QStringLiteral("DESKTOP");
    // Made by the test process itself, unlike the client's windows, so its owner is a different
    // process.
    XTestWindow desktop(server().displayName(), desktopOptions);
    ASSERT_TRUE(desktop.mapManaged(*windows));

    const XAtoms& atoms = server().connection().atoms();
    commands->iconify(*minimized);
    commands->moveToDesktop(*elsewhere, 1);
    // The state and the unmapping can arrive at different times. Waiting for both keeps the
    // listing from seeing a window halfway.
    ASSERT_TRUE(waitFor(*minimized, [&](const XWindowFacts& facts) { return facts.hasState(atoms.netWmStateHidden) && !facts.isViewable; }));
    ASSERT_TRUE(waitFor(*elsewhere, [](const XWindowFacts& facts) { return facts.desktop == 1u && !facts.isViewable; }));

    // Stays at its default when the client is not among the running applications, and the
    // assertion on the pid then fails.
    RunningApplication owner;
    for (const RunningApplication& running : backend->applications.runningApplications()) {
        if (running.pid == client.pid())
            owner = running;
    }
    ASSERT_EQ(owner.pid, client.pid());

    struct ListingCase {
        const char* name;
        bool excludingDesktopWindows;
        bool onScreenWindowsOnly;
        bool hasMinimized;
        bool hasElsewhere;
        bool hasDesktop;
    };
    // The plain window is expected in every case. The on-screen filter drops the minimized window
    // and the one on desktop 1 but keeps the desktop window, which only the other filter removes.
    const ListingCase cases[] = {
        {"everything", false, false, true, true, true},
        {"on screen", false, true, false, false, true},
        {"without the desktop", true, false, true, true, false},
        {"on screen without the desktop", true, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = content(c.excludingDesktopWindows, c.onScreenWindowsOnly);
        ASSERT_TRUE(answer->value) << answer->error.value_or(QString()).toStdString();
        EXPECT_FALSE(answer->error);
        const ShareableContent& listed = *answer->value;

        const ShareableWindow* front = find(listed, *shown);
        ASSERT_TRUE(front);
        const auto facts = windows->facts(*shown);
        ASSERT_TRUE(facts);
        const XGeometry frame = facts->frameGeometry();
        EXPECT_EQ(front->frame, RectF(frame.x, frame.y, frame.width, frame.height));
        // The listed frame includes the window manager's decorations, so it must be wider than the
        // 240 the client asked for.
        EXPECT_GT(frame.width, 240u);
        EXPECT_EQ(front->title, QStringLiteral("Shown"));
        EXPECT_EQ(front->windowLayer, X11WindowServer::Level::normal);
        EXPECT_TRUE(front->isOnScreen);
        // The owner as the running applications name it.
        ASSERT_TRUE(front->owningApplication);
        EXPECT_EQ(front->owningApplication->applicationName, QStringLiteral("Notes"));
        EXPECT_EQ(front->owningApplication->processID, client.pid());
        EXPECT_EQ(front->owningApplication->bundleIdentifier, owner.bundleIdentifier.value_or(QString()));

        const ShareableWindow* hidden = find(listed, *minimized);
        const ShareableWindow* away = find(listed, *elsewhere);
        const ShareableWindow* background = find(listed, desktop.id());
        EXPECT_EQ(hidden != nullptr, c.hasMinimized);
        EXPECT_EQ(away != nullptr, c.hasElsewhere);
        EXPECT_EQ(background != nullptr, c.hasDesktop);
        // Passes when the window is not listed, and when it is listed but marked as not showing.
        EXPECT_FALSE(hidden && hidden->isOnScreen);
        EXPECT_FALSE(away && away->isOnScreen);
        if (background) {
            EXPECT_EQ(background->windowLayer, X11WindowServer::Level::desktop);
            // It sets no _NET_WM_PID: its owner is the process the server knows, this one.
            ASSERT_TRUE(background->owningApplication);
            EXPECT_EQ(background->owningApplication->processID, getpid());
        }
    }
}

TEST_F(X11ScreenCaptureTest, CapturesAClientOrSaysWhyNot)
{
    TestClient client;
    ASSERT_TRUE(client.isRunning());
    const auto shown = client.open(QStringLiteral("shown"), QStringLiteral("width=160 height=90 colour=#22aa44"));
    const auto minimized = client.open(QStringLiteral("minimized"), QStringLiteral("colour=#22aa44"));
    ASSERT_TRUE(shown && minimized);
    commands->iconify(*minimized);
    ASSERT_TRUE(waitFor(*minimized, [](const XWindowFacts& facts) { return !facts.isViewable; }));

    const auto captured = image(*shown);
    ASSERT_TRUE(captured->value) << captured->error.value_or(QString()).toStdString();
    EXPECT_FALSE(captured->error);
    // The image has the client's own size without decorations, whereas the listing gives the whole
    // frame.
    EXPECT_EQ(captured->value->size(), QSize(160, 90));
    // The middle of the 160 by 90 image, well away from its edges.
    EXPECT_EQ(captured->value->pixel(80, 45), QColor(QStringLiteral("#22aa44")).rgb());

    struct FailureCase {
        const char* name;
        std::uint32_t window;
    };
    // The second id has a bit set that X keeps zero in resource ids, so no window can have it.
    const FailureCase cases[] = {
        {"minimized", *minimized},
        {"gone", 0x7ffffff0},
        {"none", XCB_WINDOW_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = image(c.window);
        EXPECT_FALSE(answer->value);
        ASSERT_TRUE(answer->error);
        // The error must also carry some text, as the test's name asks for a reason.
        EXPECT_FALSE(answer->error->isEmpty());
    }
}

// Requests not yet started when the service goes complete with an error; those under way finish
// first. Either way each completion runs once, before the destructor returns, and none later.
TEST_F(X11ScreenCaptureTest, GoingAwayWithWorkInFlightCompletesEveryRequestOnce)
{
    TestClient client;
    ASSERT_TRUE(client.isRunning());
    const auto shown = client.open(QStringLiteral("shown"), QStringLiteral("width=400 height=300"));
    ASSERT_TRUE(shown);

    // Shared between the test and all completions, so a late one would still find it alive.
    struct Tally {
        std::mutex mutex;
        int calls = 0;
        int malformed = 0;
        void count(bool hasValue, bool hasError)
        {
            const std::lock_guard lock(mutex);
            ++calls;
            // A proper answer has either a value or an error. Both or neither counts as malformed.
            malformed += hasValue == hasError ? 1 : 0;
        }
    };
    const auto tally = std::make_shared<Tally>();
    constexpr int requests = 40;
    for (int index = 0; index < requests; ++index) {
        // Every fourth request is a listing, which makes 10 listings and 30 captures, so both
        // kinds are waiting when the service goes.
        if (index % 4 == 0) {
            backend->screenCapture->getShareableContent(false, false,
                [tally](std::optional<ShareableContent> content, std::optional<QString> error) { tally->count(content.has_value(), error.has_value()); });
        } else {
            backend->screenCapture->captureWindowImage(*shown,
                [tally](std::optional<QImage> image, std::optional<QString> error) { tally->count(image.has_value(), error.has_value()); });
        }
    }
    // The loop is not turned between this and the count, so completions must have run by the time
    // the destructor returns, without help from this thread.
    backend->screenCapture.reset();

    const std::lock_guard lock(tally->mutex);
    EXPECT_EQ(tally->calls, requests);
    EXPECT_EQ(tally->malformed, 0);
}

TEST_F(X11ScreenCaptureTest, ALostConnectionIsAnErrorNotAnEmptyDesktop)
{
    TestClient client;
    ASSERT_TRUE(client.isRunning());
    const auto shown = client.open(QStringLiteral("shown"));
    ASSERT_TRUE(shown);

    // A second connection, so that losing it leaves the fixture's own one working for the rest of
    // the test.
    auto connection = XConnection::open(server().displayName());
    ASSERT_TRUE(connection);
    auto lost = std::make_unique<Backend>(**connection);
    // The server drops a client whose resource it is told to kill: the connection of that window.
    const xcb_window_t owned = xcb_generate_id((*connection)->handle());
    // Never shown. It exists only to give the other connection a resource by which to name this
    // client.
    xcb_create_window((*connection)->handle(), XCB_COPY_FROM_PARENT, owned, (*connection)->root(), 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush((*connection)->handle());
    // Requests on two connections have no order between them. The window must exist before the
    // other connection asks for its owner to be killed.
    std::free(xcb_get_input_focus_reply((*connection)->handle(), xcb_get_input_focus((*connection)->handle()), nullptr));
    xcb_kill_client(server().connection().handle(), owned);
    std::free(xcb_get_input_focus_reply(server().connection().handle(), xcb_get_input_focus(server().connection().handle()), nullptr));
    ASSERT_TRUE(spinUntil(
        [&] {
            // The loss is noticed only when the connection is used, so every turn tries a round
            // trip. A failed one returns null, which free accepts.
            std::free(xcb_get_input_focus_reply((*connection)->handle(), xcb_get_input_focus((*connection)->handle()), nullptr));
            return xcb_connection_has_error((*connection)->handle()) != 0;
        },
        patience));

    // Both requests would succeed on a working connection, the second for a window that is really
    // there, so the errors can be put down to the loss.
    Answer<ShareableContent> listing;
    lost->screenCapture->getShareableContent(false, false, listing.completion());
    Answer<QImage> picture;
    lost->screenCapture->captureWindowImage(*shown, picture.completion());
    ASSERT_TRUE(spinUntil([&] { return listing.isDone() && picture.isDone(); }, patience));
    EXPECT_FALSE(listing.value);
    EXPECT_TRUE(listing.error);
    EXPECT_FALSE(picture.value);
    EXPECT_TRUE(picture.error);
    // The answers were declared after the backend and would be destroyed before it. Ending the
    // service here keeps them alive for as long as it could still call them.
    lost.reset();
}

} // namespace
} // namespace lumenfly::test
