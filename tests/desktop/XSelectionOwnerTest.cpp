/*
 * Writes to a LinuxPasteboard and reads the selections back over a second X connection, checking
 * the targets offered, the converted bytes, transfers in pieces and changes of owner. Requestor
 * sends a conversion request, waits for the notice that answers it and collects the property in
 * which the content was left. A write returns before the selection has been taken, so the tests
 * first poll until the new content shows and only then check its details. One test holds the
 * server during the writes, and another hands a request to a former owner directly.
 */
#include "DesktopTest.h"
#include "LoopProbe.h"
#include "TestClient.h"

#include "platform/linux/LinuxPasteboard.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/XSelectionOwner.h"
#include "support/EventLoop.h"

#include <QElapsedTimer>
#include <QUrl>

#include <cstring>

#include <poll.h>

namespace lumenfly::test {
namespace {

using namespace std::chrono_literals;

// Another client asking for a selection's content, as a pasting application does, on the test's
// thread: the owner answers from a thread of its own.
class Requestor {
public:
    struct Answer {
        QString type;
        QByteArray data;
        // True when the content came through an INCR transfer, false when one property held all of
        // it.
        bool wasPieceByPiece = false;
    };

    // Expects a display that can be opened.
    explicit Requestor(const QString& display) : connection(std::move(*XConnection::open(display)))
    {
        window = xcb_generate_id(handle());
        // Without this mask the window would get no PropertyNotify, and a transfer in pieces would
        // stall after its announcement. SelectionNotify needs no mask.
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Never mapped: it only serves as the address for answers and as the holder of their
        // properties.
        xcb_create_window(handle(), XCB_COPY_FROM_PARENT, window, connection->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
            XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        // Every conversion has its answer put here, so only one can be under way at a time.
        property = atom("REQUESTED");
    }

    xcb_atom_t atom(const char* name) const { return connection->internAtoms({QString::fromLatin1(name)}).front(); }
    xcb_connection_t* handle() const { return connection->handle(); }
    // A query that yields no value reads the same as a selection nobody owns.
    xcb_window_t ownerOf(const char* selection) const { return connection->selectionOwner(atom(selection)).value_or(XCB_WINDOW_NONE); }

    // Nothing when the owner refused or never answered. A large answer stops after `pieces`
    // pieces when given, as a reader that quits in the middle.
    std::optional<Answer> convert(const char* selection, const char* target, std::optional<int> pieces = std::nullopt)
    {
        xcb_convert_selection(handle(), window, atom(selection), atom(target), property, XCB_CURRENT_TIME);
        xcb_flush(handle());
        const auto notified = next(XCB_SELECTION_NOTIFY);
        // Null means that no notice came in time; a notice naming no property is the owner's
        // refusal.
        if (!notified || reinterpret_cast<const xcb_selection_notify_event_t&>(*notified).property == XCB_ATOM_NONE)
            return std::nullopt;
        // Taking the property also deletes it. For an INCR answer, that deletion tells the owner
        // to write the first piece.
        auto first = take();
        if (!first || first->type != "INCR")
            return first;
        // The INCR property's own value is dropped; type and data come from the pieces.
        Answer whole {QString(), {}, true};
        // With `pieces` at 3, three pieces are taken and the loop ends without reading a fourth,
        // which leaves the owner in the middle of its transfer.
        for (int taken = 0; !pieces || taken < *pieces; ++taken) {
            const auto written = next(XCB_PROPERTY_NOTIFY, [&](const xcb_generic_event_t& event) {
                const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                // Our own deletions are reported too, with another state. Taking the property on
                // such a report could find it missing, and its empty data would pass for the end
                // of the transfer.
                return notify.atom == property && notify.state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!written)
                return std::nullopt;
            const auto piece = take();
            if (!piece)
                return std::nullopt;
            whole.type = piece->type;
            // A piece of zero length ends the transfer; it has been deleted like the others, as
            // the owner expects.
            if (piece->data.isEmpty())
                return whole;
            whole.data.append(piece->data);
        }
        // Reached only by a reader that quits early: `data` holds the pieces taken so far.
        return whole;
    }

    QStringList targets(const char* selection)
    {
        const auto answer = convert(selection, "TARGETS");
        if (!answer)
            return {};
        QStringList names;
        // The answer is a row of 32-bit atoms. An incomplete one at the end is ignored: 10 bytes
        // give two names.
        for (qsizetype at = 0; at + 4 <= answer->data.size(); at += 4) {
            xcb_atom_t target = XCB_ATOM_NONE;
            // Copied out because the byte array promises no alignment for an atom.
            std::memcpy(&target, answer->data.constData() + at, 4);
            names.append(nameOf(target));
        }
        return names;
    }

    QString nameOf(xcb_atom_t target) const
    {
        // An error is dropped and leaves the reply null, so an atom the server does not know,
        // XCB_ATOM_NONE among them, gets an empty name.
        const XcbPointer<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(handle(), xcb_get_atom_name(handle(), target), nullptr));
        return reply ? QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get())) : QString();
    }

    // Public, like `property`, for tests that build their requests by hand.
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;

    // The next event of the kind, for 10 s at most.
    XcbPointer<xcb_generic_event_t> next(std::uint8_t type, const std::function<bool(const xcb_generic_event_t&)>& wanted = {})
    {
        // Events that do not match are taken off the queue and dropped, so callers must wait for
        // events in the order in which they arrive. The notice of an INCR announcement's own
        // writing is dropped this way while `convert` waits for SelectionNotify.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            XcbPointer<xcb_generic_event_t> event(xcb_poll_for_event(handle()));
            // The top bit marks an event sent by another client, as an owner's SelectionNotify is:
            // 159 & 0x7F gives 31, XCB_SELECTION_NOTIFY.
            if (event && (event->response_type & 0x7F) == type && (!wanted || wanted(*event)))
                return event;
            // Sleeps only once XCB's queue is empty, since events already read from the socket
            // would not wake the poll. The 50 ms limit lets the loop look at its deadline again.
            if (!event) {
                pollfd readable {xcb_get_file_descriptor(handle()), POLLIN, 0};
                ::poll(&readable, 1, 50);
            }
        }
        return nullptr;
    }

private:
    std::optional<Answer> take()
    {
        // Reads and deletes in one request. The server deletes only when the read reaches the end
        // of the value, hence the huge length, counted in units of four bytes.
        const XcbPointer<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(handle(), xcb_get_property(handle(), 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1FFFFFFF), nullptr));
        xcb_flush(handle());
        if (!reply)
            return std::nullopt;
        return Answer {nameOf(reply->type),
            QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()))};
    }

    std::unique_ptr<XConnection> connection;
};

// The code units in the machine's byte order, without a byte order mark, two bytes each: "ab"
// gives four bytes.
QByteArray utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

class XSelectionOwnerTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A fatal failure or a skip in the base's SetUp only returns from that function, so it has
        // to be checked here before the server is used.
        if (HasFatalFailure() || IsSkipped())
            return;
        pasteboard.emplace();
        const auto opened = pasteboard->readOffMainThread(server().displayName());
        ASSERT_TRUE(opened) << opened.error().toStdString();
    }

    // Until another client reads `expected` as the clipboard's text.
    bool clipboardReads(Requestor& requestor, const QByteArray& expected)
    {
        // A refusal or older content only leads to another try, as the owner may not have taken up
        // the write yet.
        return spinUntil([&] {
            const auto answer = requestor.convert("CLIPBOARD", "UTF8_STRING");
            return answer && answer->data == expected;
        }, 10s);
    }

    // Optional so that a test can destroy it midway and time how long that takes.
    std::optional<LinuxPasteboard> pasteboard;
};

// What we write is offered in the targets and encodings Qt's own clipboard offered it, to any
// client, while the main loop does something else.
TEST_F(XSelectionOwnerTest, AnotherClientReadsOurCopyInEveryTargetOffered)
{
    Requestor requestor(server().displayName());
    // The length is given because of the NUL inside; without it the array would end after eight of
    // the ten bytes.
    const QByteArray png("\x89PNG\r\n\x1a\n\x00\xff", 10);
    PasteboardItem secret = PasteboardItem::withString(QStringLiteral("hunter2"));
    // Empty data is enough: the type's presence marks the item, and readers find the word "secret"
    // under the password manager's hint.
    secret.setData(PasteboardType::concealed, {});
    PasteboardItem page = PasteboardItem::withData(QStringLiteral("text/html"), "<b>Grüße</b>");
    page.setData(PasteboardType::string, "Grüße");
    // Percent-encoded, with CRLF after every file, the last included. The same files as text/plain
    // are decoded and end in a bare line feed.
    const QString files = QStringLiteral("file:///tmp/a%20b.txt\r\nfile:///tmp/b.txt\r\n");
    // Expected at the end of every list of targets, in this order.
    const QStringList protocol {QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS")};
    const QStringList text {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"), QStringLiteral("UTF8_STRING"),
        QStringLiteral("STRING"), QStringLiteral("TEXT")};

    // `targets` is the complete list and its order counts; `answers` holds what a conversion to
    // each named target must return.
    struct Case {
        const char* name;
        std::vector<PasteboardItem> items;
        QStringList targets;
        std::vector<std::pair<const char*, QByteArray>> answers;
    };
    // "Grüße" takes seven bytes in UTF-8 but five in the Latin-1 of STRING and TEXT, where ü is
    // the single byte fc and ß is df. Of two files, text/x-moz-url names only the first, in
    // UTF-16.
    const Case cases[] = {
        {"text, Latin-1 where the protocol asks for it", {PasteboardItem::withString(QStringLiteral("Grüße"))}, text + protocol,
            {{"UTF8_STRING", "Grüße"}, {"text/plain;charset=utf-8", "Grüße"}, {"text/plain", "Grüße"}, {"STRING", "Gr\xfc\xdf" "e"},
                {"TEXT", "Gr\xfc\xdf" "e"}}},
        {"a web page's text", {page}, QStringList {QStringLiteral("text/html")} + text + protocol,
            {{"text/html", "<b>Grüße</b>"}, {"UTF8_STRING", "Grüße"}}},
        {"a password manager's secret", {secret},
            QStringList {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("x-kde-passwordManagerHint"), QStringLiteral("text/plain"),
                QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"), QStringLiteral("TEXT")} + protocol,
            {{"x-kde-passwordManagerHint", "secret"}, {"UTF8_STRING", "hunter2"}}},
        {"an image", {PasteboardItem::withData(PasteboardType::png, png)}, QStringList {QStringLiteral("image/png")} + protocol,
            {{"image/png", png}}},
        {"files", {PasteboardItem::withFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"))),
                      PasteboardItem::withFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt")))},
            QStringList {QStringLiteral("text/uri-list"), QStringLiteral("text/x-moz-url"), QStringLiteral("text/plain")} + protocol,
            {{"text/uri-list", files.toLatin1()}, {"text/plain", "file:///tmp/a b.txt\nfile:///tmp/b.txt\n"},
                {"text/x-moz-url", utf16(QStringLiteral("file:///tmp/a%20b.txt\n"))}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard->writeItems(c.items);
        // Each case offers a list unlike the one before it, so a match proves that the new write
        // has arrived. A case added with the same list as its predecessor could pass on the old
        // content.
        ASSERT_TRUE(spinUntil([&] { return requestor.targets("CLIPBOARD") == c.targets; }, 10s))
            << requestor.targets("CLIPBOARD").join(QLatin1Char(' ')).toStdString();
        for (const auto& [target, data] : c.answers) {
            SCOPED_TRACE(target);
            const auto answer = requestor.convert("CLIPBOARD", target);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->data, data);
            // An answer carries the type asked for, except that TEXT leaves the encoding to the
            // owner, which names the one it chose: STRING. The string_view makes this a comparison
            // of characters, not of pointers.
            EXPECT_EQ(answer->type, QString::fromLatin1(target == std::string_view("TEXT") ? "STRING" : target));
        }
        EXPECT_FALSE(requestor.convert("CLIPBOARD", "image/tiff")) << "a target not on offer is refused";
    }

    // A terminal pastes the primary selection: the pasteboard's file, the first.
    EXPECT_TRUE(pasteboard->copyToPrimarySelection());
    EXPECT_TRUE(spinUntil([&] { return requestor.targets("PRIMARY").contains(QStringLiteral("text/uri-list")); }, 10s));
    const auto primary = requestor.convert("PRIMARY", "text/uri-list");
    ASSERT_TRUE(primary);
    // The clipboard still holds the last case's two files, yet only one line is expected here.
    EXPECT_EQ(primary->data, QByteArray("file:///tmp/a%20b.txt\r\n"));
}

// TIMESTAMP tells when we took it; MULTIPLE answers several targets at once and marks the one not
// on offer.
TEST_F(XSelectionOwnerTest, TimestampAndMultipleAreAnswered)
{
    Requestor requestor(server().displayName());
    pasteboard->writeItems({PasteboardItem::withString(QStringLiteral("several"))});
    ASSERT_TRUE(clipboardReads(requestor, "several"));

    const auto stamp = requestor.convert("CLIPBOARD", "TIMESTAMP");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->type, QStringLiteral("INTEGER"));
    // One 32-bit number; the size must hold before the bytes are read as one below.
    ASSERT_EQ(stamp->data.size(), 4);
    // XCB_CURRENT_TIME is a placeholder, so finding it here would mean that no real server time
    // was recorded for the taking.
    EXPECT_NE(*reinterpret_cast<const std::uint32_t*>(stamp->data.constData()), std::uint32_t(XCB_CURRENT_TIME));

    const xcb_atom_t first = requestor.atom("FIRST");
    const xcb_atom_t second = requestor.atom("SECOND");
    // Pairs of a target and the property to put its answer in: UTF8_STRING into FIRST, image/tiff
    // into SECOND.
    const xcb_atom_t pairs[] = {requestor.atom("UTF8_STRING"), first, requestor.atom("image/tiff"), second};
    // MULTIPLE reads its list from the property named in the request, so the list must be in place
    // before the request goes out.
    xcb_change_property(requestor.handle(), XCB_PROP_MODE_REPLACE, requestor.window, requestor.property, requestor.atom("ATOM_PAIR"), 32,
        4, pairs);
    xcb_convert_selection(requestor.handle(), requestor.window, requestor.atom("CLIPBOARD"), requestor.atom("MULTIPLE"), requestor.property,
        XCB_CURRENT_TIME);
    xcb_flush(requestor.handle());
    const auto notified = requestor.next(XCB_SELECTION_NOTIFY);
    ASSERT_TRUE(notified);
    EXPECT_EQ(reinterpret_cast<const xcb_selection_notify_event_t&>(*notified).property, requestor.property);
    // Unlike `take`, this leaves the property in place. A missing one reads as empty.
    const auto read = [&](xcb_atom_t property) {
        const XcbPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(requestor.handle(),
            xcb_get_property(requestor.handle(), 0, requestor.window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
        return reply ? QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()))
                     : QByteArray();
    };
    EXPECT_EQ(read(first), QByteArray("several"));
    const QByteArray answered = read(requestor.property);
    // The list comes back at its full length, four atoms or 16 bytes, with the failure marked
    // inside it.
    ASSERT_EQ(answered.size(), qsizetype(sizeof pairs));
    const auto* written = reinterpret_cast<const xcb_atom_t*>(answered.constData());
    // The target that was answered stays as it was; the refused one, at index 2, becomes
    // XCB_ATOM_NONE.
    EXPECT_EQ(written[0], pairs[0]);
    EXPECT_EQ(written[2], xcb_atom_t(XCB_ATOM_NONE)) << "the target not on offer is marked";
}

// Larger than one request: piece by piece, whole. A reader that quits in the middle leaves no one
// waiting, and the owner ends at once when the application quits during a transfer.
TEST_F(XSelectionOwnerTest, ALargeCopyGoesPieceByPieceAndQuittingEndsATransfer)
{
    Requestor requestor(server().displayName());
    QByteArray large(40 * 1024 * 1024, 'x');
    // Scatters letters through the filler so that a lost, repeated or swapped piece shows: 'a' at
    // 0, 'l' at 4093, 'w' at 8186.
    for (qsizetype at = 0; at < large.size(); at += 4093)
        large[at] = char('a' + at % 26);
    pasteboard->writeItems({PasteboardItem::withString(QString::fromLatin1(large))});
    // Polls the targets rather than the text, which would fetch all 40 MiB on each successful try.
    // The content is plain ASCII, so its UTF-8 form equals `large` byte for byte.
    ASSERT_TRUE(spinUntil([&] { return requestor.targets("CLIPBOARD").contains(QStringLiteral("UTF8_STRING")); }, 10s));

    const auto answer = requestor.convert("CLIPBOARD", "UTF8_STRING");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->wasPieceByPiece);
    EXPECT_EQ(answer->type, QStringLiteral("UTF8_STRING"));
    // Not EXPECT_EQ, which would print both arrays when they differ.
    EXPECT_TRUE(answer->data == large) << answer->data.size() << " bytes of " << large.size();

    // Takes three pieces and then falls silent, with most of the text still to come.
    ASSERT_TRUE(requestor.convert("CLIPBOARD", "STRING", 3)) << "the transfer never began";
    EXPECT_TRUE(requestor.targets("CLIPBOARD").contains(QStringLiteral("UTF8_STRING"))) << "a reader that quit holds up the owner";
    // Leaves another transfer unfinished, so that the pasteboard is destroyed while its owner is
    // in the middle of one.
    ASSERT_TRUE(requestor.convert("CLIPBOARD", "STRING", 3));
    QElapsedTimer quitting;
    quitting.start();
    pasteboard.reset();
    // Had it waited, the reader's silence would have held it for the whole of a transfer's time-out.
    EXPECT_LT(std::chrono::milliseconds(quitting.elapsed()), XSelectionOwner::transferTimeout) << "the owner waited for the transfer under way";
}

// Writing asks the server for a time and whether it took, but not on the main thread: while another
// client holds the server, the loop goes on turning, and the copy is there once it lets go.
TEST_F(XSelectionOwnerTest, AWriteWhileAnotherClientHoldsTheServerKeepsTheLoopTurning)
{
    // Connected before the grab, since opening a display and interning atoms need answers that the
    // server would hold back until the ungrab.
    Requestor requestor(server().displayName());
    const auto holder = XConnection::open(server().displayName()).value();
    xcb_grab_server(holder->handle());
    // A round trip that sends the grab and waits until the server has carried it out. Without it
    // the request could still sit in the output buffer while the writes below run. The reply is
    // malloc'ed by XCB, hence the free.
    std::free(xcb_get_input_focus_reply(holder->handle(), xcb_get_input_focus(holder->handle()), nullptr));
    {
        const LoopProbe probe;
        // The primary selection has to keep the text the clipboard held when it was copied,
        // although the clipboard is cleared and rewritten before the server can carry out any of
        // this.
        pasteboard->writeItems({PasteboardItem::withString(QStringLiteral("during the grab"))});
        pasteboard->copyToPrimarySelection();
        pasteboard->clearContents();
        pasteboard->writeItems({PasteboardItem::withString(QStringLiteral("after the grab"))});
        // The condition never holds, so the loop turns for the full 500 ms with the server still
        // held. A call waiting for the server on this thread could get no answer, as the ungrab
        // comes later on the same thread.
        spinUntil([] { return false; }, 500ms);
        EXPECT_LT(probe.longestGap(), std::chrono::nanoseconds(250ms));
    }
    xcb_ungrab_server(holder->handle());
    // Without the flush the ungrab could stay in the buffer and the server would remain held.
    xcb_flush(holder->handle());
    EXPECT_TRUE(clipboardReads(requestor, "after the grab")) << "the clearing's late notice dropped the copy made after it";
    const auto primary = requestor.convert("PRIMARY", "UTF8_STRING");
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->data, QByteArray("during the grab"));
}

// Our own writes, files among them, are no copies of others; another client's copy is one, takes
// the clipboard from us, and ours is no longer given to anyone.
TEST_F(XSelectionOwnerTest, OurCopiesAreNoNewCopiesAndAnothersTakesTheClipboard)
{
    Requestor requestor(server().displayName());
    TestClient client;
    ASSERT_TRUE(client.isRunning());

    pasteboard->writeItems({PasteboardItem::withString(QStringLiteral("ours"))});
    ASSERT_TRUE(clipboardReads(requestor, "ours"));
    // Read once our text has come back, so the owner is surely our window. It is kept for the
    // request made after the clipboard is lost.
    const xcb_window_t ourWindow = requestor.ownerOf("CLIPBOARD");
    ASSERT_NE(ourWindow, xcb_window_t(XCB_WINDOW_NONE));
    pasteboard->writeItems({PasteboardItem::withFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")))});
    ASSERT_TRUE(spinUntil([&] { return requestor.targets("CLIPBOARD").contains(QStringLiteral("text/uri-list")); }, 10s));
    // One for each of our two writes; the server's reports of our taking the selection add
    // nothing.
    EXPECT_EQ(pasteboard->changeCount(), 2);
    EXPECT_EQ(pasteboard->fileURLs(), (std::vector<QUrl> {QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))}));

    ASSERT_TRUE(client.request(QStringLiteral("copy theirs"), QStringLiteral("copied")));
    // The server reports owners in order and the reports are taken in order: once theirs is in,
    // so is every report of our own copies.
    EXPECT_TRUE(spinUntil([&] { return pasteboard->string() == QStringLiteral("theirs"); }, 10s));
    EXPECT_EQ(pasteboard->changeCount(), 3) << "the reader's report of our own copy counted as another's";

    // Asked directly, as a reader whose request crossed the other's taking it: no content of ours.
    ASSERT_NE(requestor.ownerOf("CLIPBOARD"), ourWindow);
    // Built by hand because the server would pass an ordinary conversion request to the new owner.
    xcb_selection_request_event_t request {};
    request.response_type = XCB_SELECTION_REQUEST;
    request.time = XCB_CURRENT_TIME;
    request.requestor = requestor.window;
    request.selection = requestor.atom("CLIPBOARD");
    // On offer in our last copy, so a refusal cannot be put down to an unknown target.
    request.target = requestor.atom("text/uri-list");
    request.property = requestor.property;
    request.owner = ourWindow;
    // With an empty event mask the event goes to the client that created the window, whatever
    // events it has selected.
    xcb_send_event(requestor.handle(), 0, ourWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&request));
    xcb_flush(requestor.handle());
    const auto notified = requestor.next(XCB_SELECTION_NOTIFY);
    ASSERT_TRUE(notified);
    // The refusal must be a notice naming no property; with silence the reader would wait out its
    // time limit.
    EXPECT_EQ(reinterpret_cast<const xcb_selection_notify_event_t&>(*notified).property, xcb_atom_t(XCB_ATOM_NONE));
}

} // namespace
} // namespace lumenfly::test
