#include "DesktopTest.h"
#include "LoopProbe.h"
#include "TestClient.h"
#include "XTestWindow.h"

#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11Applications.h"
#include "platform/x11/X11Capture.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/X11Workspace.h"
#include "platform/x11/XDesktopPicture.h"
#include "platform/x11/XEventPump.h"
#include "platform/x11/XPinger.h"
#include "platform/x11/XWindowCommands.h"
#include "platform/x11/XcbPointer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <xcb/xcbext.h>

#include <chrono>
#include <future>
#include <thread>

#include <unistd.h>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

// Long enough for any loaded machine; only a hang reaches it.
constexpr auto patience = 20s;

class OwnProcess final : public Workspace {
public:
    std::vector<RunningApplication> runningApplications() const override { return {}; }
    std::optional<RunningApplication> frontmostApplication() const override { return std::nullopt; }
    bool activate(std::int32_t, ActivationOptions) override { return false; }
    bool hide(std::int32_t) override { return false; }
    bool unhide(std::int32_t) override { return false; }
    bool terminate(std::int32_t) override { return false; }
    bool forceTerminate(std::int32_t) override { return false; }
    bool open(const QUrl&) override { return false; }
    bool reveal(const QList<QUrl>&) override { return false; }
    void openApplication(const QUrl&, OpenConfiguration, OpenCompletion completion) override { completion(std::nullopt); }
    Subject<WorkspaceEvent>& notifications() override { return subject; }

private:
    Subject<WorkspaceEvent> subject;
};

class XDesktopPictureTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const XConnection& connection = server().connection();
        pump.emplace(connection);
        picture.emplace(connection, *pump);
        applications.emplace(connection, ApplicationIdentity(std::vector<DesktopApplications::Application> {}), &*picture);
        workspace.emplace(connection, *picture, *applications, opener);
        capture.emplace(connection);
        windowServer.emplace(connection, *capture, &*pump, &*picture);
        pinger.emplace(server().displayName());
        accessibility.emplace(connection, *picture, *pinger, *applications);
        ASSERT_TRUE(spinUntil([&] { return picture->state()->isSettled; }, patience));
    }

    void TearDown() override
    {
        accessibility.reset();
        windowServer.reset();
        workspace.reset();
        applications.reset();
        picture.reset();
    }

    const XWindowFacts* pictured(xcb_window_t window) const { return picture->state()->find(window); }

    bool waitForFacts(xcb_window_t window, const std::function<bool(const XWindowFacts*)>& isDone) const
    {
        return spinUntil([&] { return isDone(pictured(window)); }, patience);
    }

    // The titles of a process's windows as the window list gives them, by window.
    std::map<xcb_window_t, QString> listedTitles(qint64 pid)
    {
        std::map<xcb_window_t, QString> titles;
        const auto list = windowServer->copyWindowList(WindowListOption::all, 0);
        if (!list || !list->array())
            return titles;
        for (const PValue& entry : *list->array()) {
            const auto* info = entry.dictionary();
            if (!info || !info->contains(WindowInfoKey::ownerPID) || info->at(WindowInfoKey::ownerPID).toInt() != pid)
                continue;
            titles[xcb_window_t(*info->at(WindowInfoKey::number).toInt())] = info->contains(WindowInfoKey::name)
                ? info->at(WindowInfoKey::name).toString().value_or(QString())
                : QString();
        }
        return titles;
    }

    OwnProcess opener;
    std::optional<XEventPump> pump;
    std::optional<XDesktopPicture> picture;
    std::optional<X11Applications> applications;
    std::optional<X11Workspace> workspace;
    std::optional<X11Capture> capture;
    std::optional<X11WindowServer> windowServer;
    std::optional<XPinger> pinger;
    std::optional<X11Accessibility> accessibility;
};

TEST_F(XDesktopPictureTest, FollowsOpensRetitlesMovesBetweenDesktopsAndCloses)
{
    TestClient client;
    const auto window = client.open(QStringLiteral("main"), QStringLiteral("title=First"));
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(waitForFacts(*window, [](const XWindowFacts* facts) { return facts && facts->title == QStringLiteral("First"); }));
    EXPECT_EQ(pictured(*window)->pid, std::uint32_t(client.pid()));
    EXPECT_TRUE(workspace->runningApplication(std::int32_t(client.pid())).has_value());

    ASSERT_EQ(client.request(QStringLiteral("title main Second"), QStringLiteral("titled main")), QStringLiteral("titled main"));
    EXPECT_TRUE(waitForFacts(*window, [](const XWindowFacts* facts) { return facts && facts->title == QStringLiteral("Second"); }));
    EXPECT_TRUE(spinUntil([&] { return listedTitles(client.pid()) == std::map<xcb_window_t, QString> {{*window, QStringLiteral("Second")}}; },
        patience));

    const XWindowCommands commands(server().connection());
    const auto desktops = picture->state()->numberOfDesktops;
    if (desktops && *desktops >= 2) {
        commands.moveToDesktop(*window, 1);
        EXPECT_TRUE(waitForFacts(*window, [](const XWindowFacts* facts) { return facts && facts->desktop == 1u; }));
        commands.setCurrentDesktop(1);
        EXPECT_TRUE(spinUntil([&] { return picture->state()->currentDesktop == 1u; }, patience));
        commands.setCurrentDesktop(0);
        EXPECT_TRUE(spinUntil([&] { return picture->state()->currentDesktop == 0u; }, patience));
    }

    ASSERT_TRUE(client.close(QStringLiteral("main")).has_value());
    EXPECT_TRUE(waitForFacts(*window, [](const XWindowFacts* facts) { return facts == nullptr; }));
    EXPECT_TRUE(spinUntil([&] { return !workspace->runningApplication(std::int32_t(client.pid())); }, patience));
}

// What the window module asks all the time is answered from memory: no request goes out between
// two requests of the test's own.
TEST_F(XDesktopPictureTest, SeamCallsMakeNoRoundTrip)
{
    TestClient client;
    const auto window = client.open(QStringLiteral("main"));
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(waitForFacts(*window, [](const XWindowFacts* facts) { return facts != nullptr; }));
    const auto pid = std::int32_t(client.pid());
    const AXElement application = accessibility->applicationElement(pid);
    const AXElement element {pid, *window};

    xcb_connection_t* handle = server().connection().handle();
    const unsigned int before = xcb_get_input_focus(handle).sequence;
    EXPECT_TRUE(workspace->runningApplication(pid).has_value());
    EXPECT_FALSE(workspace->runningApplications().empty());
    workspace->frontmostApplication();
    EXPECT_TRUE(windowServer->copyWindowList(WindowListOption::all, 0) != nullptr);
    EXPECT_TRUE(windowServer->copySpacesForWindows(1, 7, PValue(PValue::Array {PValue(std::int64_t(*window))})).has_value());
    windowServer->copyManagedDisplaySpaces(1);
    EXPECT_EQ(windowServer->getWindowLevel(1, *window).first, CGErrorCode::success);
    EXPECT_EQ(windowServer->copyWindowProperty(1, *window, QStringLiteral("kCGSWindowTitle")).first, CGErrorCode::success);
    EXPECT_EQ(windowServer->getProcessForPID(pid).first, 0);
    EXPECT_EQ(accessibility->copyAttributeValue(application, QStringLiteral("AXWindows")).error, AXErrorCode::success);
    EXPECT_EQ(accessibility->copyAttributeValue(element, QStringLiteral("AXTitle")).error, AXErrorCode::success);
    EXPECT_EQ(accessibility->copyAttributeValue(element, QStringLiteral("AXPosition")).error, AXErrorCode::success);
    const unsigned int after = xcb_get_input_focus(handle).sequence;
    xcb_discard_reply(handle, before);
    xcb_discard_reply(handle, after);
    EXPECT_EQ(after - before, 1u);
}

// Whatever a client writes into its properties, the picture keeps a bounded, readable account.
TEST_F(XDesktopPictureTest, KeepsBoundedAndReadableFactsOfBadProperties)
{
    const XAtoms& atoms = server().connection().atoms();
    XTestWindow window(server().displayName());
    ASSERT_TRUE(window.mapManaged(XWindows(server().connection())));
    ASSERT_TRUE(waitForFacts(window.id(), [](const XWindowFacts* facts) { return facts != nullptr; }));

    QByteArray huge(10 * 1024 * 1024, 'x');
    for (qsizetype at = 0; at < huge.size(); at += 1000)
        huge[at] = char('a' + (at / 1000) % 26);
    window.setText(atoms.netWmName, atoms.utf8String, huge);
    const QString kept = QString::fromLatin1(huge.left(XProperties::textLimit));
    EXPECT_TRUE(waitForFacts(window.id(), [&](const XWindowFacts* facts) { return facts && facts->title == kept; }));

    // Cut inside a character, the prefix ends before it.
    QByteArray cut(XProperties::textLimit - 1, 'y');
    cut += QByteArray("\xC3\xA9 and more");
    window.setText(atoms.netWmName, atoms.utf8String, cut);
    const QString shortened = QString(XProperties::textLimit - 1, QLatin1Char('y'));
    EXPECT_TRUE(waitForFacts(window.id(), [&](const XWindowFacts* facts) { return facts && facts->title == shortened; }));

    window.setText(atoms.netWmName, atoms.utf8String, QByteArray("Bad \xFF\xFE bytes"));
    EXPECT_TRUE(waitForFacts(window.id(), [](const XWindowFacts* facts) {
        return facts && facts->title == QStringLiteral("Bad \uFFFD\uFFFD bytes");
    }));

    // Whatever process it names, the window stays its maker's, and the named one gets nothing.
    const std::pair<const char*, std::uint32_t> claims[] = {{"no process", 0}, {"init", 1}, {"beyond any pid", 0xFFFFFFFF}};
    for (const auto& [name, pid] : claims) {
        SCOPED_TRACE(name);
        window.setCardinal(atoms.netWmPid, pid);
        // Read after the claim: once the title is in, so is the claim.
        window.setText(atoms.netWmName, atoms.utf8String, QByteArray(name));
        ASSERT_TRUE(waitForFacts(window.id(), [&](const XWindowFacts* facts) { return facts && facts->title == QString::fromLatin1(name); }));
        EXPECT_EQ(picture->state()->find(window.id())->pid, std::uint32_t(getpid()));
        EXPECT_TRUE(std::ranges::none_of(workspace->runningApplications(), [&](const RunningApplication& running) {
            return std::uint32_t(running.pid) == pid;
        }));
    }
}

TEST_F(XDesktopPictureTest, ReadsEveryChangeOfATitleThatChangesFasterThanTheLoopTurns)
{
    const XAtoms& atoms = server().connection().atoms();
    XTestWindow window(server().displayName());
    ASSERT_TRUE(window.mapManaged(XWindows(server().connection())));
    ASSERT_TRUE(waitForFacts(window.id(), [](const XWindowFacts* facts) { return facts != nullptr; }));
    // The window manager's own changes to a new window (its icon, its frame) are read first.
    ASSERT_TRUE(spinUntil([&] { return picture->pendingCount() == 0; }, patience));

    // From another thread, as fast as the server takes them, while this one keeps its loop running.
    auto retitling = std::async(std::launch::async, [&] {
        xcb_connection_t* handle = window.ownConnection().handle();
        for (int count = 1; count <= 3000; ++count) {
            const QByteArray title = "Title " + QByteArray::number(count);
            xcb_change_property(handle, XCB_PROP_MODE_REPLACE, window.id(), atoms.netWmName, atoms.utf8String, 8,
                std::uint32_t(title.size()), title.constData());
        }
        std::free(xcb_get_input_focus_reply(handle, xcb_get_input_focus(handle), nullptr));
    });
    std::size_t mostPending = 0;
    const bool isDone = spinUntil(
        [&] {
            mostPending = std::max(mostPending, picture->pendingCount());
            const XWindowFacts* facts = pictured(window.id());
            return retitling.wait_for(0s) == std::future_status::ready && facts && facts->title == QStringLiteral("Title 3000");
        },
        patience);
    EXPECT_TRUE(isDone);
    // One read of the title at a time, not one per change.
    EXPECT_LE(mostPending, 4u);
}

TEST_F(XDesktopPictureTest, AWindowManagerThatRestartsLeavesThePictureRight)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "no openbox to restart";
    TestClient client;
    const auto window = client.open(QStringLiteral("main"), QStringLiteral("title=Kept"));
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(waitForFacts(*window, [](const XWindowFacts* facts) { return facts != nullptr; }));

    // The window manager that starts over publishes its check window anew (maybe with the same
    // number, as the server hands the old one's numbers out again).
    int checks = 0;
    const auto restarts = pump->subscribe([&](const XEvent& event) {
        const auto* changed = std::get_if<XPropertyChanged>(&event);
        checks += changed && changed->window == server().connection().root()
            && changed->property == server().connection().atoms().netSupportingWmCheck && !changed->isDeleted;
    });
    ASSERT_EQ(QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("openbox")), {QStringLiteral("--restart")}), 0);
    ASSERT_TRUE(spinUntil([&] { return checks > 0; }, patience));
    ASSERT_TRUE(waitUntilListed(*window));

    // A window opened and one retitled after the restart are seen as well.
    const auto later = client.open(QStringLiteral("later"), QStringLiteral("title=Later"));
    ASSERT_TRUE(later.has_value());
    ASSERT_EQ(client.request(QStringLiteral("title main Renamed"), QStringLiteral("titled main")), QStringLiteral("titled main"));
    EXPECT_TRUE(waitForFacts(*later, [](const XWindowFacts* facts) { return facts && facts->title == QStringLiteral("Later"); }));
    EXPECT_TRUE(waitForFacts(*window, [](const XWindowFacts* facts) { return facts && facts->title == QStringLiteral("Renamed"); }));
    EXPECT_TRUE(spinUntil([&] { return picture->state()->clients.size() == XWindows(server().connection()).clientsFrontToBack()->size(); },
        patience));
}

// Answers come in over the pinger's own connection: a main thread that is blocked does not make a
// client that answers look hung.
TEST_F(XDesktopPictureTest, PingsAreAnsweredWhileTheMainThreadIsBlocked)
{
    XTestWindow::Options options;
    options.ping = XTestWindow::Ping::answered;
    XTestWindow window(server().displayName(), options);
    auto answer = std::async(std::launch::async, [&] { return pinger->ping(window.id(), 2s); });
    // Not one event is read here meanwhile.
    EXPECT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answer.get(), XPinger::Answer::answered);
}

// The acceptance check of not blocking: a crowded desktop and a burst of windows that come, change
// and go. The probe measures the loop's gaps less the time the thread waited for a processor, so a
// loaded machine does not count against it; what is left is our work and our waits.
TEST_F(XDesktopPictureTest, ABurstOnACrowdedDesktopNeverHoldsTheLoopAndEndsRight)
{
    constexpr int clientCount = 40;
    constexpr int windowsEach = 10;
    std::vector<std::unique_ptr<TestClient>> clients;
    std::map<xcb_window_t, QString> expected;
    for (int index = 0; index < clientCount; ++index) {
        clients.push_back(std::make_unique<TestClient>());
        ASSERT_TRUE(clients.back()->isRunning());
    }
    for (auto& client : clients) {
        for (int index = 0; index < windowsEach; ++index) {
            const QString name = QStringLiteral("w%1").arg(index);
            const auto window = client->open(name, QStringLiteral("width=60 height=40"));
            ASSERT_TRUE(window.has_value());
            expected[*window] = name + QStringLiteral(" final");
        }
    }
    ASSERT_TRUE(spinUntil([&] { return std::ranges::all_of(expected, [&](const auto& entry) { return pictured(entry.first); }); }, patience));

    // What the window module does on every change: each process looked up, the windows listed.
    int lookups = 0;
    const auto following = picture->subscribe([&](const XDesktopPicture::Changes&) {
        for (const auto& client : clients)
            lookups += workspace->runningApplication(std::int32_t(client->pid())).has_value();
    });

    LoopProbe probe;
    // 200 windows come, are retitled five times and go, while the 400 are retitled along.
    const auto burstOf = [](int index) { return QStringLiteral("burst b%1x").arg(index); };
    for (int index = 0; index < clientCount; ++index)
        clients[std::size_t(index)]->send(burstOf(index) + (index < 20 ? QStringLiteral(" 10 5") : QStringLiteral(" 0 5")));
    for (int index = 0; index < clientCount; ++index)
        ASSERT_EQ(clients[std::size_t(index)]->waitForLine(burstOf(index) + QStringLiteral(" done")), burstOf(index) + QStringLiteral(" done"));

    const auto isRight = [&] {
        const auto state = picture->state();
        std::map<xcb_window_t, QString> titles;
        for (const auto& facts : state->clients) {
            if (expected.contains(facts->window))
                titles[facts->window] = facts->title.value_or(QString());
        }
        for (const auto& facts : state->clients) {
            // No window of the burst stays.
            if (facts->title && facts->title->startsWith(QLatin1Char('b')))
                return false;
        }
        return titles.size() == expected.size() && std::ranges::all_of(expected, [&](const auto& entry) {
            return titles.contains(entry.first) && titles.at(entry.first) == entry.second;
        });
    };
    EXPECT_TRUE(spinUntil(isRight, patience));
    const double longestGap = std::chrono::duration<double, std::milli>(probe.longestGap()).count();
    RecordProperty("longestGapMs", std::to_string(longestGap));
#ifndef __SANITIZE_THREAD__
    // A thread sanitizer slows every access many times over: there only the end state counts.
    // The aim is a frame (16 ms), which the figure above shows; the check itself catches a stall,
    // which a round trip per window made of seconds, whatever the build and the machine's load.
    EXPECT_LT(probe.longestGap(), std::chrono::nanoseconds(250ms)) << "the longest gap of the loop was " << longestGap << " ms";
#endif
    EXPECT_GT(lookups, 0);

    // The other seams show the same picture.
    for (const auto& client : clients) {
        std::map<xcb_window_t, QString> own;
        for (const auto& [window, title] : expected) {
            if (pictured(window)->pid == std::uint32_t(client->pid()))
                own[window] = title;
        }
        EXPECT_EQ(listedTitles(client->pid()), own);
    }
    (void)following;
}


// A client maps two hundred windows at once and closes them once the window manager lists them:
// the lists name them in large batches, and reading every window a list names at once would owe
// the server tens of thousands of replies, which a key press's frame then waits behind, and which
// in a storm are mostly for windows gone by then. The picture reads a few windows at a time, and
// still ends as the desktop is.
TEST_F(XDesktopPictureTest, ManyWindowsListedAtOnceAreReadAFewAtATime)
{
    constexpr int count = 200;
    TestClient staying;
    const auto witness = staying.open(QStringLiteral("witness"), QStringLiteral("title=Witness"));
    ASSERT_TRUE(witness.has_value());
    ASSERT_TRUE(waitForFacts(*witness, [](const XWindowFacts* facts) { return facts != nullptr; }));

    std::size_t mostPending = 0;
    const auto sampling = picture->subscribe([&](const XDesktopPicture::Changes&) { mostPending = std::max(mostPending, picture->pendingCount()); });
    auto opened = XConnection::open(server().displayName());
    ASSERT_TRUE(opened.has_value());
    xcb_connection_t* handle = (*opened)->handle();
    std::vector<xcb_window_t> made;
    for (int index = 0; index < count; ++index) {
        made.push_back(xcb_generate_id(handle));
        xcb_create_window(handle, XCB_COPY_FROM_PARENT, made.back(), (*opened)->root(), index % 400, index % 300, 50, 40, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_map_window(handle, made.back());
    }
    xcb_flush(handle);
    const XWindows windows(server().connection());
    EXPECT_TRUE(spinUntil(
        [&] {
            mostPending = std::max(mostPending, picture->pendingCount());
            return windows.clientsFrontToBack().value_or(std::vector<xcb_window_t> {}).size() > std::size_t(count);
        },
        patience))
        << windows.clientsFrontToBack().value_or(std::vector<xcb_window_t> {}).size() << " listed";
    for (const xcb_window_t window : made)
        xcb_destroy_window(handle, window);
    std::free(xcb_get_input_focus_reply(handle, xcb_get_input_focus(handle), nullptr));

    const auto isRight = [&] {
        mostPending = std::max(mostPending, picture->pendingCount());
        const auto state = picture->state();
        return state->isSettled && state->clients.size() == 1 && state->find(*witness) && picture->keptCount() <= 2;
    };
    EXPECT_TRUE(spinUntil(isRight, patience));
    RecordProperty("mostPending", std::to_string(mostPending));
    // Some thirty windows' first reads, with the reads of the root and of changes to those.
    EXPECT_LE(mostPending, 1024u) << "replies owed at most";
    (void)sampling;
}

// A window manager behind a storm names the windows that went in list after list, hundreds in each.
// Reading them again at each list owes the server their reads over and over, and the frame of a
// key press waits behind those. A window that went is read no more while the lists name it.
TEST_F(XDesktopPictureTest, AWindowThatWentIsNotReadAgainWhileTheListsStillNameIt)
{
    TestClient staying;
    const auto witness = staying.open(QStringLiteral("witness"), QStringLiteral("title=Witness"));
    ASSERT_TRUE(witness.has_value());
    ASSERT_TRUE(waitForFacts(*witness, [](const XWindowFacts* facts) { return facts != nullptr; }));

    auto opened = XConnection::open(server().displayName());
    ASSERT_TRUE(opened.has_value());
    xcb_connection_t* handle = (*opened)->handle();
    const xcb_window_t root = (*opened)->root();
    const xcb_atom_t listAtom = (*opened)->atoms().netClientListStacking;
    // The window manager's list, bottom to top.
    const auto readList = [&] {
        std::vector<xcb_window_t> windows;
        const XcbPointer<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(handle, xcb_get_property(handle, 0, root, listAtom, XCB_ATOM_WINDOW, 0, 4096), nullptr));
        if (reply && reply->format == 32) {
            const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
            windows.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
        }
        return windows;
    };
    std::vector<xcb_window_t> list;
    const auto writeList = [&] {
        xcb_change_property(handle, XCB_PROP_MODE_REPLACE, root, listAtom, XCB_ATOM_WINDOW, 32, std::uint32_t(list.size()), list.data());
        std::free(xcb_get_input_focus_reply(handle, xcb_get_input_focus(handle), nullptr));
    };
    // A window the window manager does not manage, put on top of its list; again should the window
    // manager rewrite the list meanwhile, as it may just after the witness came.
    const xcb_window_t gone = xcb_generate_id(handle);
    xcb_create_window(handle, XCB_COPY_FROM_PARENT, gone, root, 0, 0, 50, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0,
        nullptr);
    bool isPictured = false;
    for (int attempt = 0; attempt < 5 && !isPictured; ++attempt) {
        list = readList();
        list.push_back(gone);
        writeList();
        spinUntil(
            [&] {
                const auto current = readList();
                return pictured(gone) || std::ranges::find(current, gone) == current.end();
            },
            patience);
        isPictured = pictured(gone) != nullptr;
    }
    ASSERT_TRUE(isPictured);
    xcb_destroy_window(handle, gone);
    std::free(xcb_get_input_focus_reply(handle, xcb_get_input_focus(handle), nullptr));
    ASSERT_TRUE(waitForFacts(gone, [](const XWindowFacts* facts) { return facts == nullptr; }));

    const std::uint64_t readsBefore = picture->firstReadCount();
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        // The window manager's list as it is now, with the window that went still in it.
        list = readList();
        if (std::ranges::find(list, gone) == list.end())
            list.push_back(gone);
        writeList();
        // Its title is read after the list: once it is in, so is the list, and all it led to.
        const QString title = QStringLiteral("Round %1").arg(round);
        ASSERT_EQ(staying.request(QStringLiteral("title witness ") + title, QStringLiteral("titled witness")), QStringLiteral("titled witness"));
        ASSERT_TRUE(spinUntil(
            [&] {
                const XWindowFacts* facts = pictured(*witness);
                return facts && facts->title == title && picture->pendingCount() == 0;
            },
            patience));
    }
    // Once at most: should the window manager have rewritten its list without it before it went,
    // the picture let it go then, and learns it went from the read the first stale list leads to.
    EXPECT_LE(picture->firstReadCount() - readsBefore, 1u) << "windows read again";

    // The window manager catches up: nothing is kept of the window that went.
    list = readList();
    std::erase(list, gone);
    writeList();
    EXPECT_TRUE(spinUntil([&] { return picture->keptCount() == picture->state()->clients.size() && !pictured(gone); }, patience))
        << picture->keptCount() << " kept for " << picture->state()->clients.size() << " clients";
}
} // namespace
} // namespace lumenfly::test
