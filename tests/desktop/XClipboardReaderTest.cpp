/*
 * Checks what the clipboard reader reports as other X clients take the clipboard, with content
 * that is plain, large, rapid, unanswered or unending. The reader calls a Reports collector from
 * its own thread, and the test thread spins while it looks at copies of what was collected. The
 * content comes either from a TestOwner, which serves requests on a thread and connection of its
 * own, or from a separate client process. Some tests then ask the server, over a fresh connection,
 * whether a transfer left its property behind.
 */
#include "DesktopTest.h"
#include "TestClient.h"

#include "platform/x11/XClipboardReader.h"
#include "platform/x11/XConnection.h"
#include "support/EventLoop.h"

#include <QElapsedTimer>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;
using Formats = std::vector<std::pair<QString, std::optional<QByteArray>>>;

// Another client owning the clipboard with the targets it is given, on a thread of its own. Data
// over 64 KiB goes piece by piece, as owners send what does not fit one property. A silent owner
// never answers.
class TestOwner {
public:
    // The name becomes both the target offered and the type of the property written, and the data
    // goes out byte for byte.
    struct Target {
        const char* name;
        QByteArray data;
    };

    explicit TestOwner(const QString& display) : connection(std::move(*XConnection::open(display)))
    {
        window = xcb_generate_id(connection->handle());
        // Never mapped; it exists only because a selection needs a window as its owner.
        xcb_create_window(connection->handle(), XCB_COPY_FROM_PARENT, window, connection->root(), 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const auto atoms = connection->internAtoms({QStringLiteral("CLIPBOARD"), QStringLiteral("TARGETS"), QStringLiteral("INCR")});
        clipboard = atoms[0];
        targetsAtom = atoms[1];
        incr = atoms[2];
        // Started last, since the thread uses the window and atoms without taking the mutex.
        thread = std::thread([this] { answer(); });
    }

    ~TestOwner()
    {
        // The thread looks at the flag between events and sleeps at most 10 ms at a time, so the
        // join is short. It must come before the members the thread uses are destroyed.
        isStopping = true;
        thread.join();
    }

    void own(std::vector<Target> offered, bool isSilent = false)
    {
        // Interned before the lock is taken, so the serving thread is not held up by round trips
        // to the server.
        std::vector<xcb_atom_t> atoms;
        for (const auto& target : offered)
            atoms.push_back(connection->internAtoms({QString::fromLatin1(target.name)}).front());
        {
            // Names, data and silence change together under the lock, and before the selection is
            // claimed. A request caused by the new ownership therefore cannot meet the old
            // content.
            std::lock_guard lock(mutex);
            targets = std::move(offered);
            targetAtoms = std::move(atoms);
            silent = isSilent;
            // Cleared so that firstAnswered() speaks of this content and not of an earlier one.
            answered = {XCB_WINDOW_NONE, XCB_ATOM_NONE};
        }
        xcb_set_selection_owner(connection->handle(), window, clipboard, XCB_CURRENT_TIME);
        xcb_flush(connection->handle());
    }

    // Where the first data asked for since the last own() was written.
    std::pair<xcb_window_t, xcb_atom_t> firstAnswered()
    {
        std::lock_guard lock(mutex);
        return answered;
    }

private:
    // One transfer in pieces. It keeps its own bytes, so a later own() does not alter one already
    // under way.
    struct Transfer {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        QByteArray left;
        bool isDone = false;
    };

    void answer()
    {
        xcb_connection_t* handle = connection->handle();
        while (!isStopping) {
            const XcbPointer<xcb_generic_event_t> event(xcb_poll_for_event(handle));
            if (!event) {
                // Sleeps until the server sends something or 10 ms pass; the limit is what lets
                // the loop notice isStopping.
                pollfd readable {xcb_get_file_descriptor(handle), POLLIN, 0};
                ::poll(&readable, 1, 10);
                continue;
            }
            // The top bit only marks events sent by another client, so it is masked off before the
            // type is compared.
            const auto type = event->response_type & 0x7F;
            if (type == XCB_SELECTION_REQUEST)
                onRequest(reinterpret_cast<const xcb_selection_request_event_t&>(*event));
            else if (type == XCB_PROPERTY_NOTIFY)
                onPropertyTaken(reinterpret_cast<const xcb_property_notify_event_t&>(*event));
            // Answers wait in the connection's buffer until this flush, and the requestor would
            // wait with them.
            xcb_flush(handle);
        }
    }

    void onRequest(const xcb_selection_request_event_t& request)
    {
        std::lock_guard lock(mutex);
        // Returns without even a refusal, so the requestor is left to its own time-out.
        if (silent)
            return;
        xcb_connection_t* handle = connection->handle();
        // Echoes the request, so the requestor can match the answer to it. The property says where
        // the data is; none there means a refusal.
        xcb_selection_notify_event_t notify {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = request.property;
        const auto found = std::ranges::find(targetAtoms, request.target);
        if (request.target == targetsAtom) {
            // The list of targets names itself too. Atoms are 32-bit items, so the length passed
            // is a count of atoms, not bytes.
            std::vector<xcb_atom_t> offered = targetAtoms;
            offered.push_back(targetsAtom);
            xcb_change_property(handle, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM, 32,
                std::uint32_t(offered.size()), offered.data());
        } else if (found == targetAtoms.end()) {
            notify.property = XCB_ATOM_NONE;
        } else {
            // Only the first data request is remembered; asking for the list of targets does not
            // count.
            if (answered.first == XCB_WINDOW_NONE)
                answered = {request.requestor, request.property};
            const QByteArray& data = targets[std::size_t(found - targetAtoms.begin())].data;
            // The bound is inclusive: 65536 bytes still go in one property, 65537 go in pieces.
            if (data.size() <= piece) {
                xcb_change_property(handle, XCB_PROP_MODE_REPLACE, request.requestor, request.property, request.target, 8,
                    std::uint32_t(data.size()), data.constData());
            } else {
                // Property changes on the requestor's window are selected before it is notified.
                // Its deletion of the INCR property is what starts the transfer, and this client
                // would miss it otherwise.
                const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(handle, request.requestor, XCB_CW_EVENT_MASK, &events);
                const auto size = std::uint32_t(data.size());
                // For a transfer in pieces the property first holds just the total size, under the
                // type INCR; the data follows on each deletion.
                xcb_change_property(handle, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incr, 32, 1, &size);
                transfers.push_back({request.requestor, request.property, request.target, data});
            }
        }
        // Sent after the property is written, since the requestor may read it as soon as this
        // arrives.
        xcb_send_event(handle, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    }

    void onPropertyTaken(const xcb_property_notify_event_t& taken)
    {
        std::lock_guard lock(mutex);
        // Writing a piece raises the same event with another state. Only a deletion means that the
        // requestor has taken the last piece and wants the next.
        if (taken.state != XCB_PROPERTY_DELETE)
            return;
        for (auto& transfer : transfers) {
            if (transfer.isDone || transfer.requestor != taken.window || transfer.property != taken.atom)
                continue;
            // An empty piece tells the requestor that the transfer is over. For 200000 bytes the
            // pieces are three of 65536, one of 3392 and one of 0.
            const QByteArray next = transfer.left.left(piece);
            transfer.left.remove(0, next.size());
            transfer.isDone = next.isEmpty();
            xcb_change_property(connection->handle(), XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, transfer.type, 8,
                std::uint32_t(next.size()), next.constData());
        }
        // Removed after the loop, because erasing inside it would invalidate the iteration.
        std::erase_if(transfers, [](const Transfer& transfer) { return transfer.isDone; });
    }

    static constexpr qsizetype piece = 65536;
    std::unique_ptr<XConnection> connection;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t clipboard = XCB_ATOM_NONE;
    xcb_atom_t targetsAtom = XCB_ATOM_NONE;
    xcb_atom_t incr = XCB_ATOM_NONE;
    // Guards what own() and the serving thread share: the targets and their atoms, the transfers,
    // the first answer and the silence.
    std::mutex mutex;
    std::vector<Target> targets;
    // Runs parallel to targets: the position of an atom here is the position of its data there.
    std::vector<xcb_atom_t> targetAtoms;
    std::vector<Transfer> transfers;
    std::pair<xcb_window_t, xcb_atom_t> answered {XCB_WINDOW_NONE, XCB_ATOM_NONE};
    bool silent = false;
    // Atomic because the loop reads it without holding the mutex.
    std::atomic<bool> isStopping {false};
    std::thread thread;
};

// What the reader reported, as the tests read it on their thread.
class Reports {
public:
    // The callback keeps a pointer to this object, so a Reports must outlive the reader it is
    // given to. The tests declare it first for that reason.
    XClipboardReader::OnContent collector()
    {
        return [this](XClipboardReader::Content content) {
            std::lock_guard lock(mutex);
            // A single call on the test's thread turns this false for good.
            isOffTestThread = isOffTestThread && std::this_thread::get_id() != testThread;
            contents.push_back(std::move(content));
        };
    }

    // Returns a copy, so the caller can go through it while the reader's thread adds more.
    std::vector<XClipboardReader::Content> taken()
    {
        std::lock_guard lock(mutex);
        return contents;
    }

    // The report that follows the first `count`, once it has come.
    std::optional<XClipboardReader::Content> waitForReportAfter(std::size_t count, std::chrono::milliseconds limit)
    {
        // Reports are only ever appended, so index `count` stays the first new one however many
        // follow. With one report known, this waits for a second and returns element 1.
        if (!spinUntil([&] { return taken().size() > count; }, limit))
            return std::nullopt;
        return taken()[count];
    }

    // Until a report with these formats has come, and then every report so far.
    bool waitFor(const Formats& formats, std::chrono::milliseconds limit = 10s)
    {
        // Goes through the whole list each time, so a report that came before the call counts too.
        return spinUntil([&] { return std::ranges::any_of(taken(), [&](const auto& content) { return content.formats == formats; }); }, limit);
    }

    bool wasOffTestThread()
    {
        std::lock_guard lock(mutex);
        return isOffTestThread;
    }

private:
    std::mutex mutex;
    std::vector<XClipboardReader::Content> contents;
    const std::thread::id testThread = std::this_thread::get_id();
    // Starts true and so means something only once a report has come.
    bool isOffTestThread = true;
};

using XClipboardReaderTest = DesktopTest;

// Whether the window still holds the property; a window that is gone holds none.
bool holdsProperty(const QString& display, xcb_window_t window, xcb_atom_t property)
{
    // A connection of its own, so the question depends on neither the reader's nor the owner's
    // state.
    const auto connection = XConnection::open(display);
    // Not being able to ask counts as still held, so the check fails instead of passing unseen.
    if (!connection)
        return true;
    xcb_connection_t* handle = (*connection)->handle();
    // Asks for no bytes and deletes nothing, so looking does not disturb the property. A missing
    // property is answered with no type, and a missing window with an error, which gives a null
    // reply.
    const XcbPointer<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(handle, xcb_get_property(handle, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
}

TEST_F(XClipboardReaderTest, EachOwnersContentIsReadAsTheWatcherWantsIt)
{
    Reports reports;
    auto reader = XClipboardReader::open(reports.collector(), server().displayName());
    ASSERT_TRUE(reader) << reader.error().toStdString();
    TestOwner owner(server().displayName());

    // 48 full pieces of 64 KiB and one of 17 bytes, so the end does not fall on a piece's edge.
    const QByteArray large(3 * 1024 * 1024 + 17, 'x');
    struct Case {
        const char* name;
        std::vector<TestOwner::Target> offered;
        Formats expected;
    };
    // A format without a value is one that was named but not read. In the first case the STRING
    // data differs from the UTF-8 text, so a reader that took it would not match. The literal is
    // split before the last "e" because a hex escape would otherwise take that letter as another
    // digit.
    const Case cases[] = {
        {"UTF-8 text under each of its names, read once", {{"UTF8_STRING", "Grüße"}, {"text/plain;charset=utf-8", "Grüße"}, {"STRING", "Gr?\xdf" "e"}},
            {{"text/plain;charset=utf-8", QByteArray("Grüße")}}},
        {"Latin-1 text only", {{"STRING", "Gr\xfc\xdf" "e"}}, {{"text/plain;charset=utf-8", QByteArray("Grüße")}}},
        {"one image read, the others named", {{"image/bmp", "bmp"}, {"image/png", "png"}, {"application/x-own", "own"}},
            {{"image/bmp", std::nullopt}, {"image/png", QByteArray("png")}, {"application/x-own", std::nullopt}}},
        {"files and a password manager's hint", {{"text/uri-list", "file:///tmp/a\r\n"}, {"x-kde-passwordManagerHint", "secret"}},
            {{"text/uri-list", QByteArray("file:///tmp/a\r\n")}, {"x-kde-passwordManagerHint", QByteArray("secret")}}},
        {"a text larger than one property", {{"UTF8_STRING", large}}, {{"text/plain;charset=utf-8", large}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner.own(c.offered);
        EXPECT_TRUE(reports.waitFor(c.expected)) << "never reported as expected";
    }
    // Checked last, when reports have come in and the flag says something.
    EXPECT_TRUE(reports.wasOffTestThread());
}

// A burst faster than any regular look: each copy is read while its owner holds it.
TEST_F(XClipboardReaderTest, EveryCopyOfABurstIsReportedInOrder)
{
    Reports reports;
    auto reader = XClipboardReader::open(reports.collector(), server().displayName());
    ASSERT_TRUE(reader) << reader.error().toStdString();
    TestClient client;
    ASSERT_TRUE(client.isRunning());

    constexpr int copies = 100;
    // Padded to three digits, as in "burst 007", so the number always starts at the same place.
    const auto text = [](int index) { return QStringLiteral("burst %1").arg(index, 3, 10, QLatin1Char('0')); };
    ASSERT_TRUE(client.copyEvery20Milliseconds(copies, text));
    ASSERT_TRUE(reports.waitFor({{QStringLiteral("text/plain;charset=utf-8"), text(copies - 1).toUtf8()}}));

    // Takes the number back out of each text: the first six characters are "burst ", so "burst
    // 042" gives 42. Reports with several formats or without data are left out.
    std::vector<int> read;
    for (const auto& content : reports.taken())
        if (content.formats.size() == 1 && content.formats.front().second)
            read.push_back(QString::fromUtf8(*content.formats.front().second).mid(6).toInt());
    // Equal neighbours are allowed: a copy reported twice is still in order.
    EXPECT_TRUE(std::ranges::is_sorted(read));
    // 100 * 99 / 100 is 99, so one copy of the burst may be missed.
    EXPECT_GE(read.size(), std::size_t(copies * 99 / 100)) << read.size() << " of " << copies << " copies read";
}

// An owner that never answers holds up no one: the next owner's content is read as it comes,
// and the reader ends without waiting out the silent one's time-out.
TEST_F(XClipboardReaderTest, AnOwnerThatNeverAnswersHoldsUpNoOne)
{
    Reports reports;
    auto reader = XClipboardReader::open(reports.collector(), server().displayName());
    ASSERT_TRUE(reader) << reader.error().toStdString();
    TestOwner silent(server().displayName());
    TestOwner answering(server().displayName());
    // Spins on a condition that never holds, which gives the reader 300 ms to ask the silent owner
    // and be waiting for it when the next step comes.
    const auto waitAWhile = [] { spinUntil([] { return false; }, 300ms); };

    silent.own({{"UTF8_STRING", "never read"}}, true);
    waitAWhile();
    answering.own({{"UTF8_STRING", "read"}});
    // Half the time-out is the limit, since a reader that first waited for the silent owner would
    // need at least most of the whole.
    EXPECT_TRUE(reports.waitFor({{QStringLiteral("text/plain;charset=utf-8"), QByteArray("read")}}, XClipboardReader::answerTimeout / 2))
        << "the silent owner's time-out was waited out";

    silent.own({{"UTF8_STRING", "never read"}}, true);
    waitAWhile();
    QElapsedTimer ending;
    ending.start();
    // Destroys the reader while its request to the silent owner is still open, and the clock
    // covers just that.
    reader->reset();
    EXPECT_LT(ending.elapsed(), XClipboardReader::answerTimeout.count() / 2) << "the reader waited out the silent owner's time-out";
    // The reader is gone by now, so no report can be added while these are checked.
    for (const auto& content : reports.taken())
        for (const auto& [format, data] : content.formats)
            EXPECT_NE(data, QByteArray("never read"));
}

// No more of a format is read than the limit, whether it comes in one property or piece by piece:
// past it, the format is left unread, the others are read, and the property is not left behind.
TEST_F(XClipboardReaderTest, NoFormatIsReadPastTheLimit)
{
    TestOwner owner(server().displayName());
    const QByteArray files("file:///tmp/a\r\n");
    // The limit is inclusive: 1000 bytes are read under a limit of 1000 and left out under 999.
    struct Case {
        const char* name;
        qsizetype limit;
        qsizetype length;
        bool isRead;
    };
    // The owner writes up to 64 KiB in one property, and more piece by piece.
    const Case cases[] = {
        {"one property up to the limit", 1000, 1000, true},
        {"one property past the limit", 999, 1000, false},
        {"one property far past the limit", 100, 65536, false},
        {"pieces up to the limit", 200000, 200000, true},
        {"pieces past the limit", 199999, 200000, false},
        {"pieces far past the limit", 100000, 3 * 1024 * 1024, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;
        auto reader = XClipboardReader::open(reports.collector(), server().displayName(), XCB_WINDOW_NONE, c.limit);
        ASSERT_TRUE(reader) << reader.error().toStdString();
        // The owner still holds the previous case's content when a new reader opens. This small
        // copy, below every limit used, marks the point from which the next report is counted.
        owner.own({{"text/uri-list", "file:///tmp/before\r\n"}});
        ASSERT_TRUE(reports.waitFor({{"text/uri-list", QByteArray("file:///tmp/before\r\n")}}));
        const std::size_t before = reports.taken().size();
        const QByteArray text(c.length, 't');
        // The 15 bytes of the file list fit every limit, so they must be reported whether or not
        // the text is.
        owner.own({{"UTF8_STRING", text}, {"text/uri-list", files}});
        const auto report = reports.waitForReportAfter(before, 10s);
        ASSERT_TRUE(report) << "never reported";
        Formats expected {{"text/uri-list", files}};
        // Placed first because the text was offered before the files, and the comparison is
        // ordered.
        if (c.isRead)
            expected.insert(expected.begin(), {"text/plain;charset=utf-8", text});
        EXPECT_EQ(report->formats, expected);
        const auto [window, property] = owner.firstAnswered();
        // Holds for the cases past the limit as well: data that is not kept must still be removed
        // from the server.
        EXPECT_FALSE(holdsProperty(server().displayName(), window, property));
    }
}

// An owner whose transfer never ends, whether it stops writing or writes for ever, holds neither
// the reader nor more of its memory than the limit; the transfer's requestor goes, and with it
// the property; the next copy, made once that owner has quit, is read.
TEST_F(XClipboardReaderTest, ATransferThatNeverEndsIsEndedAndTheNextCopyRead)
{
    constexpr qsizetype limit = 1024 * 1024;
    // What x11-test-client writes at a time.
    constexpr qsizetype piece = 65536;
    const QString readText = QStringLiteral("text/plain;charset=utf-8");
    // For "endless" the excess shows only when the piece that crosses the limit has come: 16
    // pieces fill 1 MiB and the 17th passes it, so at most 1114112 bytes are written. For "stall"
    // it is one piece.
    struct Case {
        const char* mode;
        qsizetype mostWritten;
    };
    const Case cases[] = {{"stall", piece}, {"endless", limit + piece}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Reports reports;
        auto reader = XClipboardReader::open(reports.collector(), server().displayName(), XCB_WINDOW_NONE, limit);
        ASSERT_TRUE(reader) << reader.error().toStdString();
        // An optional, so that the client can be made to quit in the middle of the case.
        std::optional<TestClient> hostile(std::in_place);
        ASSERT_TRUE(hostile->isRunning());
        ASSERT_TRUE(hostile->request(QStringLiteral("copy before"), QStringLiteral("copied")));
        ASSERT_TRUE(reports.waitFor({{readText, QByteArray("before")}}));
        // Counted after a normal copy has been read, so the next report is the one about the
        // unending transfer.
        const std::size_t before = reports.taken().size();
        ASSERT_TRUE(hostile->request(QStringLiteral("copy-incr %1").arg(QLatin1String(c.mode)), QStringLiteral("copied")));

        const auto report = reports.waitForReportAfter(before, 4 * XClipboardReader::answerTimeout);
        ASSERT_TRUE(report) << "the read never ended";
        // The unfinished format is dropped, not reported in part, but the report itself still
        // comes.
        EXPECT_TRUE(report->formats.empty());
        const auto ended = hostile->waitForLine(QStringLiteral("transfer ended"));
        ASSERT_TRUE(ended) << "the transfer's requestor was kept";
        // Of the five words, the third is the requestor's window, the fourth the property and the
        // fifth the number of bytes written.
        const QStringList words = ended->split(QLatin1Char(' '));
        ASSERT_EQ(words.size(), 5) << ended->toStdString();
        EXPECT_LE(words[4].toLongLong(), c.mostWritten) << "the reader took more than the limit";
        // Base 0 lets the number's prefix decide how it is read, so a hexadecimal id with 0x works
        // too.
        EXPECT_FALSE(holdsProperty(server().displayName(), words[2].toUInt(nullptr, 0), words[3].toUInt(nullptr, 0)));

        hostile.reset();
        TestClient next;
        ASSERT_TRUE(next.isRunning());
        // The mode is part of the text, so each case waits for words of its own, such as "after
        // stall".
        ASSERT_TRUE(next.request(QStringLiteral("copy after %1").arg(QLatin1String(c.mode)), QStringLiteral("copied")));
        EXPECT_TRUE(reports.waitFor({{readText, QStringLiteral("after %1").arg(QLatin1String(c.mode)).toUtf8()}}))
            << "the next copy was not read";
    }
}

} // namespace
} // namespace lumenfly::test
