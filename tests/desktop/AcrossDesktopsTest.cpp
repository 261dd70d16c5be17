/*
 * Checks which process a window is attributed to, and how windows on other desktops are activated,
 * against a real X server and window manager. The fixture builds the X11 objects on one
 * connection, waits until the picture of the windows has settled and shows desktop 0. Tests open
 * windows through client processes, act through the accessibility or application object, then
 * compare the event-fed picture with what the server answers directly. Calls that wait for their
 * outcome run on a worker, while the main thread spins the event loop that keeps the picture
 * current.
 */
#include "DesktopTest.h"
#include "TestClient.h"
#include "XTestWindow.h"

#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11Applications.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XPinger.h"
#include "platform/x11/XServerTime.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XWindows.h"

#include <QSysInfo>

#include <future>

#include <unistd.h>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

// Long enough for any loaded machine; only a hang reaches it.
constexpr auto patience = 10s;

// Which process a client's window belongs to, whatever the client claims.
TEST(ClientProcess, TheServersRecordFirstTheClaimOnlyFromThisHost)
{
    const QString here = QSysInfo::machineHostName();
    ASSERT_FALSE(here.isEmpty());
    // The server's record (local) wins whatever else is given. Without it the claim (named) counts
    // only if it is not 0 and the machine equals this host's name, ignoring case: 77 with the host
    // name in capitals gives 77, but 77 with no machine gives nothing.
    struct Case {
        const char* name;
        std::optional<std::uint32_t> local;
        std::optional<std::uint32_t> named;
        std::optional<QString> machine;
        std::optional<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"the server's record over a claim", 4242, 1, here, 4242},
        {"the server's record for a client of another host", 4242, 77, QStringLiteral("elsewhere"), 4242},
        {"the server's record without a claim", 4242, std::nullopt, std::nullopt, 4242},
        {"a claim from this host", std::nullopt, 77, here, 77},
        {"a claim from this host, whatever the case", std::nullopt, 77, here.toUpper(), 77},
        {"a claim from another host", std::nullopt, 77, QStringLiteral("elsewhere"), std::nullopt},
        {"a claim of no host", std::nullopt, 77, std::nullopt, std::nullopt},
        {"a claim of an empty host", std::nullopt, 77, QString(), std::nullopt},
        {"a claim of process 0", std::nullopt, 0, here, std::nullopt},
        {"nothing at all", std::nullopt, std::nullopt, here, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clientProcess(c.local, c.named, c.machine), c.expected);
    }
}

// The X11 seams on the suite's server as X11Desktop puts them together.
class AcrossDesktopsTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's SetUp, so it has to be
        // asked for here before the server is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        const XConnection& connection = server().connection();
        windows.emplace(connection);
        commands.emplace(connection);
        // The pump comes before the time and the picture, which are built on it; the accessibility
        // object comes last because it takes the picture, the pinger and the applications.
        pump.emplace(connection);
        time.emplace(*pump);
        picture.emplace(connection, *pump);
        pinger.emplace(server().displayName());
        applications.emplace(connection, ApplicationIdentity({}), &*picture, &*time);
        accessibility.emplace(connection, *picture, *pinger, *applications);
        // The desktop is switched only after the picture has settled, since showDesktop also waits
        // for the picture to follow.
        ASSERT_TRUE(spinUntil([&] { return picture->state()->isSettled; }, patience));
        ASSERT_TRUE(showDesktop(0));
    }

    void TearDown() override
    {
        // Users go before what they use: the accessibility object was given the applications and
        // the picture, and the applications a pointer to the picture.
        accessibility.reset();
        applications.reset();
        picture.reset();
    }

    bool showDesktop(std::uint32_t desktop)
    {
        commands->setCurrentDesktop(desktop);
        // Both views must agree. The server may already report the new desktop while the picture
        // still waits for the event, and a test that went on then would read stale facts.
        return spinUntil([&] { return windows->currentDesktop() == desktop && picture->state()->currentDesktop == desktop; }, patience);
    }

    bool waitUntilPictured(xcb_window_t window, const std::function<bool(const XWindowFacts&)>& isDone = {}) const
    {
        // The state is fetched anew on each turn, so a window that appears or changes while
        // spinning is noticed. With no condition given, being in the picture is enough.
        return spinUntil(
            [&] {
                const XWindowFacts* facts = picture->state()->find(window);
                return facts && (!isDone || isDone(*facts));
            },
            patience);
    }

    // A client process with its windows open, each on the desktop given, and pictured there.
    std::unique_ptr<TestClient> clientWith(const std::vector<std::tuple<QString, QString, std::uint32_t>>& opened)
    {
        auto client = std::make_unique<TestClient>();
        for (const auto& [name, options, desktop] : opened) {
            const auto window = client->open(name, options);
            EXPECT_TRUE(window.has_value()) << name.toStdString();
            if (!window)
                continue;
            EXPECT_TRUE(waitUntilListed(*window));
            // A window meant for desktop 0 stays where the window manager put it; the wait below
            // still demands that it is on desktop 0.
            if (desktop != 0)
                commands->moveToDesktop(*window, desktop);
            EXPECT_TRUE(waitUntilPictured(*window, [desktop](const XWindowFacts& facts) { return facts.desktop == desktop; }));
        }
        return client;
    }

    // Off the main thread, as the window module calls; the main thread keeps pumping events meanwhile.
    template <typename Call>
    auto onWorker(Call call)
    {
        // The wait is bounded at 40 seconds, four times the patience, but get() blocks until the
        // call has returned. What the call captured by reference therefore outlives it, even when
        // the expectation has failed.
        auto result = std::async(std::launch::async, call);
        EXPECT_TRUE(spinUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, 4 * patience));
        return result.get();
    }

    // Declared in the order they are built, so that whatever TearDown has not reset is destroyed
    // in reverse, dependents first.
    std::optional<XWindows> windows;
    std::optional<XWindowCommands> commands;
    std::optional<XEventPump> pump;
    std::optional<XServerTime> time;
    std::optional<XDesktopPicture> picture;
    std::optional<XPinger> pinger;
    std::optional<X11Applications> applications;
    std::optional<X11Accessibility> accessibility;
};

// A client may write any number, or none, as its _NET_WM_PID: its windows are its own all the
// same, and no other process gets them.
TEST_F(AcrossDesktopsTest, AWindowsProcessIsTheOneTheServerKnowsWhateverTheClientClaims)
{
    const auto ownPid = std::uint32_t(::getpid());
    // The first entry of each pair also names the window, with spaces turned into hyphens: "all
    // ones" opens as "all-ones". Two claims name processes that do exist, 1 and this test's own,
    // so a believed claim would hand the window to a real process.
    const std::pair<const char*, QString> claims[] = {
        {"honest", QString()},
        {"init", QStringLiteral("pid=1")},
        {"zero", QStringLiteral("pid=0")},
        {"all ones", QStringLiteral("pid=4294967295")},
        {"another live process", QStringLiteral("pid=%1").arg(ownPid)},
        {"none", QStringLiteral("pid=none")},
        {"from elsewhere", QStringLiteral("pid=1 machine=elsewhere.example")},
    };
    std::vector<std::tuple<QString, QString, std::uint32_t>> opened;
    for (const auto& [name, claim] : claims)
        opened.emplace_back(QString::fromLatin1(name).replace(QLatin1Char(' '), QLatin1Char('-')), claim, 0u);
    const auto client = clientWith(opened);
    const auto pid = std::uint32_t(client->pid());

    // Kept in the order of the opened list, so one index fits the windows, the facts, the
    // processes and the names.
    std::vector<xcb_window_t> all;
    for (const auto& [name, claim, desktop] : opened)
        all.push_back(*client->window(name));
    const auto read = windows->facts(all);
    const auto processes = windows->processes(all);
    const auto state = picture->state();
    for (std::size_t at = 0; at < all.size(); ++at) {
        SCOPED_TRACE(std::get<0>(opened[at]).toStdString());
        // Fatal, because the next line dereferences the result.
        ASSERT_NE(state->find(all[at]), nullptr);
        EXPECT_EQ(state->find(all[at])->pid, pid) << "in the picture";
        ASSERT_TRUE(read[at]);
        EXPECT_EQ(read[at]->pid, pid) << "read from the server";
        EXPECT_EQ(processes[at], pid) << "read alone";
    }
    // The same question from the other side: asking by process must give all seven windows to the
    // client and none to either process that was falsely named.
    EXPECT_EQ(windows->factsOfProcess(pid, all).size(), all.size());
    EXPECT_TRUE(windows->factsOfProcess(1, all).empty());
    EXPECT_TRUE(windows->factsOfProcess(ownPid, all).empty());

    const auto application = applications->runningApplication(std::int32_t(pid));
    ASSERT_TRUE(application);
    EXPECT_FALSE(applications->runningApplication(1)) << "init owns no window";
    EXPECT_FALSE(applications->runningApplication(std::int32_t(ownPid))) << "nor does the process named falsely";
}

// Raising a window on another desktop, making it main, or activating its application goes to
// that desktop and succeeds once the window is the active one; off the main thread the answer
// waits for it, on the main thread the requests go out and nothing waits.
TEST_F(AcrossDesktopsTest, ActivatingAWindowOnAnotherDesktopGoesThereAndSaysSoOnceItIsActive)
{
    // One application has windows on desktops 0 and 2, the other only on desktop 1, so every case
    // below has to leave desktop 0 to reach its window.
    const auto notes = clientWith({
        {QStringLiteral("here"), QStringLiteral("title=Here"), 0},
        {QStringLiteral("far"), QStringLiteral("title=Far"), 2},
    });
    const auto mail = clientWith({{QStringLiteral("inbox"), QStringLiteral("title=Inbox"), 1}});
    const auto notesPid = std::int32_t(notes->pid());
    const auto mailPid = std::int32_t(mail->pid());
    const xcb_window_t here = *notes->window(QStringLiteral("here"));
    const xcb_window_t far = *notes->window(QStringLiteral("far"));
    const xcb_window_t inbox = *mail->window(QStringLiteral("inbox"));
    // A server time is known once any event with one came.
    ASSERT_TRUE(spinUntil([&] { return time->latest() != XCB_CURRENT_TIME; }, patience));

    // The window and desktop are those expected once the call has taken effect; isOnMainThread
    // decides whether that is checked on return or waited for afterwards.
    struct Case {
        const char* name;
        bool isOnMainThread;
        std::function<bool()> activate;
        xcb_window_t window;
        std::uint32_t desktop;
    };
    const Case cases[] = {
        {"raise", false, [&] { return accessibility->performAction({notesPid, far}, QStringLiteral("AXRaise")) == AXErrorCode::success; },
            far, 2},
        {"make main", false,
            [&] { return accessibility->setAttributeValue({notesPid, far}, QStringLiteral("AXMain"), true) == AXErrorCode::success; }, far, 2},
        {"activate the application", false, [&] { return applications->activate(mailPid); }, inbox, 1},
        {"raise on the main thread", true,
            [&] { return accessibility->performAction({notesPid, far}, QStringLiteral("AXRaise")) == AXErrorCode::success; }, far, 2},
        {"activate the application on the main thread", true, [&] { return applications->activate(mailPid); }, inbox, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts on desktop 0 with the near window active. The first two cases both end
        // at the far window on desktop 2, so without this the second would pass without doing
        // anything.
        ASSERT_TRUE(showDesktop(0));
        commands->activate(here);
        ASSERT_TRUE(spinUntil([&] { return picture->state()->active == here; }, patience));
        if (c.isOnMainThread) {
            EXPECT_TRUE(c.activate());
            // Nothing was waited for: the picture has not heard of the switch yet.
            EXPECT_EQ(picture->state()->currentDesktop, 0u);
            // The requests are still on their way, so the outcome is polled from the server
            // itself.
            EXPECT_TRUE(spinUntil([&] { return windows->currentDesktop() == c.desktop && windows->activeWindow() == c.window; }, patience));
        } else {
            EXPECT_TRUE(onWorker(c.activate));
            // No spinning here: a true answer from the worker must mean that the picture and the
            // server already show the window as active.
            EXPECT_EQ(picture->state()->active, c.window);
            EXPECT_EQ(windows->currentDesktop(), c.desktop);
            EXPECT_EQ(windows->activeWindow(), c.window);
        }
    }
}

// What cannot become the active window fails, so that the caller tries another way.
TEST_F(AcrossDesktopsTest, AnActivationThatDoesNotHappenFails)
{
    // The window manager gives no focus to a window that takes no input and asks for no
    // WM_TAKE_FOCUS.
    XTestWindow deaf(server().displayName(), {.title = QStringLiteral("Deaf")});
    // The first word holds the flags, with only the input hint set; the second is that hint,
    // false. The remaining seven are zero and, their flags being unset, carry no meaning.
    const std::uint32_t hints[9] = {1, 0};
    deaf.setProperty(XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, hints, 9);
    ASSERT_TRUE(deaf.mapManaged(*windows));
    commands->moveToDesktop(deaf.id(), 1);
    ASSERT_TRUE(waitUntilPictured(deaf.id(), [](const XWindowFacts& facts) { return facts.desktop == 1u; }));
    const auto deafPid = std::int32_t(*picture->state()->find(deaf.id())->pid);
    // Run on a worker because only there does the answer wait for the window to become active; on
    // the main thread success would merely mean that the requests went out.
    EXPECT_EQ(onWorker([&] { return accessibility->performAction({deafPid, deaf.id()}, QStringLiteral("AXRaise")); }),
        AXErrorCode::failure);
    EXPECT_NE(windows->activeWindow(), deaf.id());

    // Gone between being looked up and being activated.
    XTestWindow gone(server().displayName(), {.title = QStringLiteral("Gone")});
    ASSERT_TRUE(gone.mapManaged(*windows));
    ASSERT_TRUE(waitUntilPictured(gone.id()));
    // A copy, so that the facts can still be passed on after the window has left the picture.
    const XWindowFacts facts = *picture->state()->find(gone.id());
    const auto gonePid = std::int32_t(*facts.pid);
    gone.destroy();
    // Once the picture has dropped the window, the action by id reports an invalid element, not
    // the plain failure expected of the deaf window above.
    ASSERT_TRUE(spinUntil([&] { return picture->state()->find(gone.id()) == nullptr; }, patience));
    EXPECT_FALSE(onWorker([&] { return applications->bringForward(facts); }));
    EXPECT_EQ(onWorker([&] { return accessibility->performAction({gonePid, facts.window}, QStringLiteral("AXRaise")); }),
        AXErrorCode::invalidElement);
}

} // namespace
} // namespace lumenfly::test
