#include "LoopProbe.h"
#include "OpenPanel.h"
#include "X11Session.h"

#include "TestClient.h"
#include "XKeys.h"
#include "app/LumenflyApplication.h"
#include "clipboard/ClipboardEntry.h"
#include "clipboard/ModelContext.h"
#include "model/ConfigurationStore.h"
#include "model/Preferences.h"
#include "model/RowRegistry.h"
#include "platform/Workspace.h"
#include "platform/Pasteboard.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/XcbPointer.h"
#include "runtime/LogCaptureSink.h"
#include "shell/ApplicationScene.h"
#include "shell/LumenflyCoordinator.h"
#include "shell/OverlayWindowService.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>

namespace lumenfly::test {

namespace {

using namespace std::chrono_literals;

constexpr xcb_keysym_t altKey = 0xffe9;
constexpr xcb_keysym_t tabKey = 0xff09;

class ClipboardOnX11 : public testing::Test {
protected:
    void SetUp() override
    {
        if (!X11Session::current().server)
            GTEST_SKIP() << "no Xvfb and openbox on this machine";
        ASSERT_TRUE(client.isRunning());
        application = std::make_unique<LumenflyApplication>(Paths::fromEnvironment());
        ASSERT_TRUE(spinUntil([this] { return coordinator() && coordinator()->isStarted(); }, 20s));
        application->scene().delegate().store()->preferences().clipboardLimit.set(1000);
    }

    void TearDown() override
    {
        if (!X11Session::current().server)
            return;
        key(XCB_KEY_RELEASE, tabKey);
        key(XCB_KEY_RELEASE, altKey);
        application.reset();
    }

    const XConnection& connection() const { return X11Session::current().server->connection(); }
    LumenflyCoordinator* coordinator() const { return application->scene().delegate().coordinator(); }

    void key(std::uint8_t type, xcb_keysym_t keysym) const
    {
        const xcb_keycode_t code = keycodeOf(connection(), keysym);
        ASSERT_NE(code, 0) << "no key for keysym " << keysym;
        fakeKey(connection(), type, code);
    }

    // The texts of the history, oldest first.
    std::vector<QString> history() const
    {
        std::vector<QString> texts;
        const auto entries = application->scene().delegate().container()->fetch({.order = ClipboardFetch::Order::oldestFirst});
        if (entries)
            for (const auto& entry : *entries)
                texts.push_back(entry->textPayload.value_or(QString()));
        return texts;
    }

    TestClient client;
    std::unique_ptr<LumenflyApplication> application;
};

// Another client copying every 20 ms, faster than any regular look at the clipboard: each copy is
// heard of as the server reports the new owner, so nearly all of them reach the history, in order.
TEST_F(ClipboardOnX11, CopiesMadeEvery20MillisecondsAreRecordedInOrder)
{
    constexpr int copies = 200;
    const auto text = [](int index) { return QStringLiteral("burst %1").arg(index, 3, 10, QLatin1Char('0')); };
    // The application runs on this thread: it takes each copy in while the test waits.
    ASSERT_TRUE(client.copyEvery20Milliseconds(copies, text));
    ASSERT_TRUE(spinUntil([&] { return std::ranges::count(history(), text(copies - 1)) == 1; }, 20s)) << "the last copy never arrived";

    std::vector<int> recorded;
    for (const QString& entry : history())
        if (entry.startsWith(QStringLiteral("burst ")))
            recorded.push_back(entry.mid(6).toInt());
    EXPECT_TRUE(std::ranges::is_sorted(recorded)) << "copies recorded out of order";
    EXPECT_EQ(std::ranges::adjacent_find(recorded), recorded.end()) << "a copy recorded twice";
    std::string missing;
    for (int index = 0; index < copies; ++index)
        if (!std::ranges::binary_search(recorded, index))
            missing += " " + std::to_string(index);
    EXPECT_GE(recorded.size(), std::size_t(copies * 99 / 100)) << recorded.size() << " of " << copies << " copies recorded; missing:" << missing;
}

// An owner that never answers keeps the application waiting nowhere: the clipboard is read off the
// main thread, and the next owner's copy is recorded as any other.
TEST_F(ClipboardOnX11, AnOwnerThatNeverAnswersStallsNothing)
{
    auto silent = XConnection::open(X11Session::current().server->displayName());
    ASSERT_TRUE(silent) << silent.error().toStdString();
    xcb_connection_t* handle = (*silent)->handle();
    const xcb_window_t window = xcb_generate_id(handle);
    xcb_create_window(handle, XCB_COPY_FROM_PARENT, window, (*silent)->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = (*silent)->internAtoms({QStringLiteral("CLIPBOARD")}).front();
    // Its requests pile up unread on this connection.
    xcb_set_selection_owner(handle, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(handle);

    const LoopProbe probe;
    // The application has asked the silent owner once a request comes to its window.
    bool isAsked = false;
    const auto hasBeenAsked = [&] {
        while (const XcbPointer<xcb_generic_event_t> event {xcb_poll_for_event(handle)})
            isAsked = isAsked || (event->response_type & 0x7F) == XCB_SELECTION_REQUEST;
        return isAsked;
    };
    ASSERT_TRUE(spinUntil(hasBeenAsked, 10s)) << "the new owner was never asked for the clipboard";

    const QString text = QStringLiteral("after the silent one");
    ASSERT_TRUE(client.request(QStringLiteral("copy ") + text, QStringLiteral("copied")));
    // The read from the silent owner ends only when the application gives up waiting for its answer.
    EXPECT_TRUE(spinUntil([&] { return std::ranges::count(history(), text) == 1; }, 30s));
    EXPECT_LT(probe.longestGap(), std::chrono::milliseconds(1000)) << "the main loop waited for the silent owner";
}

// A copy made just before the shortcut is pressed is on the clipboard row of the panel it opens.
TEST_F(ClipboardOnX11, ACopyRightBeforeTheShortcutIsInThePanelsClipboardRow)
{
    const QString copied = QStringLiteral("copied just before Alt+Tab");
    // Answered once the client owns the clipboard: the server reports the new owner before it
    // sees the keys below.
    ASSERT_TRUE(client.request(QStringLiteral("copy ") + copied, QStringLiteral("copied")));
    key(XCB_KEY_PRESS, altKey);
    key(XCB_KEY_PRESS, tabKey);
    key(XCB_KEY_RELEASE, tabKey);
    ASSERT_TRUE(spinUntil([] { return openPanelView() != nullptr; }, 10s)) << "the shortcut opened no panel";

    const OverlayView* opened = openPanelView();

    // The row shows the copy once its write is done, in the panel the shortcut opened.
    const auto rowShowsTheCopy = [&] {
        const auto& providers = coordinator()->registry().providers();
        const auto row = std::ranges::find_if(providers, [](const auto& provider) { return provider->id() == TabRowType::clipboard; });
        return row != providers.end()
            && std::ranges::any_of((*row)->items(), [&](const RowItem& tile) { return tile.title == copied; });
    };
    EXPECT_TRUE(spinUntil(rowShowsTheCopy, 10s)) << "the clipboard row lacks the copy";
    EXPECT_EQ(openPanelView(), opened);
    key(XCB_KEY_RELEASE, altKey);
}

// KeePassXC as its Debian package installs it, known to the application from its start.
class ClipboardOnX11WithKeePassXC : public ClipboardOnX11 {
protected:
    void SetUp() override
    {
        const QString folder = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("applications"));
        QDir().mkpath(folder);
        entry.setFileName(QDir(folder).filePath(QStringLiteral("org.keepassxc.KeePassXC.desktop")));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
        entry.write("[Desktop Entry]\nType=Application\nName=KeePassXC\nExec=keepassxc %f\nStartupWMClass=keepassxc\n");
        entry.close();
        ClipboardOnX11::SetUp();
    }

    void TearDown() override
    {
        ClipboardOnX11::TearDown();
        entry.remove();
    }

    QFile entry;
};

// Nothing copied in front of a password manager is kept, with the exclusions a new user starts with.
TEST_F(ClipboardOnX11WithKeePassXC, ACopyMadeWhileKeePassXCIsInFrontIsNotKept)
{
    LogCaptureSink sink;
    const ScopedLogSink scoped {sink};
    const Workspace& workspace = application->platform().platform().workspace;
    ASSERT_TRUE(client.open(QStringLiteral("vault"), QStringLiteral("title=Passwords.kdbx class=keepassxc,KeePassXC")));
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto front = workspace.frontmostApplication();
            return front && front->bundleIdentifier == u"org.keepassxc.KeePassXC.desktop";
        },
        10s))
        << "KeePassXC never came to the front";

    const QString secret = QStringLiteral("correct horse battery staple");
    ASSERT_TRUE(client.request(QStringLiteral("copy ") + secret, QStringLiteral("copied")));
    const auto skipped = [&] {
        return std::ranges::any_of(sink.withFormat(QStringLiteral("Pasteboard skip excluded %s")), [](const LogRecord& record) {
            return !record.arguments.empty() && record.arguments.front().text == u"org.keepassxc.KeePassXC.desktop";
        });
    };
    EXPECT_TRUE(spinUntil(skipped, 10s)) << "the copy was not turned away as KeePassXC's";
    EXPECT_EQ(std::ranges::count(history(), secret), 0);
    ASSERT_TRUE(client.close(QStringLiteral("vault")));
}

// The clipboard's text as another client reads it, waiting on this thread: what the application
// holds is answered off its main thread.
std::optional<QByteArray> clipboardText(const QString& display)
{
    const auto reader = XConnection::open(display).value();
    xcb_connection_t* handle = reader->handle();
    const xcb_window_t window = xcb_generate_id(handle);
    xcb_create_window(handle, XCB_COPY_FROM_PARENT, window, reader->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    const auto atoms = reader->internAtoms({QStringLiteral("CLIPBOARD"), QStringLiteral("UTF8_STRING"), QStringLiteral("READ")});
    xcb_convert_selection(handle, window, atoms[0], atoms[1], atoms[2], XCB_CURRENT_TIME);
    xcb_flush(handle);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        const XcbPointer<xcb_generic_event_t> event(xcb_poll_for_event(handle));
        if (!event) {
            pollfd readable {xcb_get_file_descriptor(handle), POLLIN, 0};
            ::poll(&readable, 1, 50);
            continue;
        }
        if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY)
            continue;
        if (reinterpret_cast<const xcb_selection_notify_event_t&>(*event).property == XCB_ATOM_NONE)
            return std::nullopt;
        const XcbPointer<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(handle, xcb_get_property(handle, 1, window, atoms[2], XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr));
        if (!reply)
            return std::nullopt;
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
    }
    return std::nullopt;
}

// Copying from the panel while another client holds the server keeps the main loop turning; the
// copy is there for others once the server is free, and the history takes it in once.
TEST_F(ClipboardOnX11, ACopyWhileAnotherClientHoldsTheServerStallsNothing)
{
    const QString display = X11Session::current().server->displayName();
    Pasteboard& pasteboard = application->platform().platform().pasteboard;
    const auto holder = XConnection::open(display).value();
    xcb_grab_server(holder->handle());
    std::free(xcb_get_input_focus_reply(holder->handle(), xcb_get_input_focus(holder->handle()), nullptr));
    // The other client lets go once the main loop has gone on turning after the copy, or by itself
    // after a long while, as a main loop that waited for the server never would.
    std::mutex releasing;
    std::condition_variable turnedOrPatienceOver;
    bool hasTurned = false;
    std::thread holding([&] {
        std::unique_lock lock(releasing);
        turnedOrPatienceOver.wait_for(lock, 10s, [&] { return hasTurned; });
        xcb_ungrab_server(holder->handle());
        xcb_flush(holder->handle());
    });
    {
        const LoopProbe probe;
        pasteboard.writeItems({PasteboardItem::withString(QStringLiteral("copied from the panel"))});
        int turns = 0;
        spinUntil([&] { return ++turns > 100; }, 20s);
        {
            const std::lock_guard lock(releasing);
            hasTurned = true;
        }
        turnedOrPatienceOver.notify_one();
        // A wait for the server lasts until the other client lets go; the history's own work on
        // the copy, slow under a sanitizer, is no such wait.
        EXPECT_LT(probe.longestGap(), std::chrono::nanoseconds(500ms)) << "the main loop waited for the server";
    }
    holding.join();
    EXPECT_TRUE(spinUntil([&] { return clipboardText(display) == QByteArray("copied from the panel"); }, 10s));
    // Copies are taken in in the order they are made: once another client's later copy is in, a
    // second record of the panel's would be too.
    const QString later = QStringLiteral("copied after the panel's");
    ASSERT_TRUE(client.request(QStringLiteral("copy ") + later, QStringLiteral("copied")));
    EXPECT_TRUE(spinUntil([&] { return std::ranges::count(history(), later) == 1; }, 10s));
    EXPECT_EQ(std::ranges::count(history(), QStringLiteral("copied from the panel")), 1);
}

// An owner whose transfer never ends is read no further than the largest item anything recorded
// may be, then let go, and the next copy is recorded as any other.
TEST_F(ClipboardOnX11, AnEndlessTransferIsCutAtTheLimitAndTheNextCopyRecorded)
{
    // What x11-test-client writes at a time.
    constexpr qsizetype piece = 65536;
    std::optional<TestClient> hostile(std::in_place);
    ASSERT_TRUE(hostile->isRunning());
    ASSERT_TRUE(hostile->request(QStringLiteral("copy-incr endless"), QStringLiteral("copied")));
    // Some 640 pieces to the limit: a busy machine may take more than one answer's time.
    std::optional<QString> ended;
    for (int wait = 0; wait < 6 && !ended && hostile->isRunning(); ++wait)
        ended = hostile->waitForLine(QStringLiteral("transfer ended"));
    ASSERT_TRUE(ended) << "the transfer was never ended";
    const QStringList words = ended->split(QLatin1Char(' '));
    ASSERT_EQ(words.size(), 5) << ended->toStdString();
    EXPECT_LE(words[4].toLongLong(), Pasteboard::maximumItemLength + piece) << "read past the limit";

    hostile.reset();
    ASSERT_TRUE(client.request(QStringLiteral("copy after the endless one"), QStringLiteral("copied")));
    EXPECT_TRUE(spinUntil([&] { return std::ranges::count(history(), QStringLiteral("after the endless one")) == 1; }, 20s))
        << "the next copy was not recorded";
}

} // namespace

} // namespace lumenfly::test
