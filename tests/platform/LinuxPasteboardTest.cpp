/*
 * Checks the pasteboard against Qt's clipboard in both directions: what is written through it must
 * show up in the clipboard's MIME data, and what others put there must read back under pasteboard
 * type names. Changes reach it by two routes, through the clipboard itself and through report(),
 * whose content is taken in on a later turn of the main loop. Tests of the second route therefore
 * run the loop before they look. The change count ties the tests together: it moves once for each
 * change, whoever made it, and stays put for reads and for echoes of the pasteboard's own writes.
 */
#include "support/Printers.h"

#include "platform/linux/LinuxPasteboard.h"
#include "support/EventLoop.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <thread>

using namespace lumenfly;
using lumenfly::test::spinUntil;

namespace {

// The real clipboard of the test's GUI application (offscreen unless the run asks for a display).
class LinuxPasteboardTest : public testing::Test {
protected:
    void SetUp() override
    {
        clipboard()->setText(QStringLiteral("probe"));
        if (!clipboard()->mimeData() || clipboard()->text() != QStringLiteral("probe"))
            GTEST_SKIP() << "this platform plugin keeps no clipboard content";
        // Built only after the probe was stored, so that the probe does not count as a change and
        // counting starts at 0.
        pasteboard.emplace();
    }

    static QClipboard* clipboard() { return QGuiApplication::clipboard(); }

    // What another application would put there.
    static void setForeign(const std::vector<std::pair<const char*, QByteArray>>& formats)
    {
        // Not deleted here: setMimeData() hands ownership of the object to the clipboard.
        auto* mime = new QMimeData;
        for (const auto& [format, data] : formats)
            mime->setData(QString::fromUtf8(format), data);
        clipboard()->setMimeData(mime);
    }

    // Left empty when SetUp() skips; the test body does not run then, so the tests use it without
    // checking.
    std::optional<LinuxPasteboard> pasteboard;
};

} // namespace

TEST_F(LinuxPasteboardTest, ChangeCountFollowsEveryChangeOfTheClipboard)
{
    EXPECT_EQ(pasteboard->changeCount(), 0) << "counting starts with the pasteboard";

    EXPECT_TRUE(pasteboard->writeItems({PasteboardItem::withString(QStringLiteral("ours"))}));
    EXPECT_EQ(pasteboard->changeCount(), 1) << "our own write counts once";

    // The count is read straight after the call with no turn of the event loop between, so a
    // change made through QClipboard has to be noticed while setText() or clear() is still
    // running.
    clipboard()->setText(QStringLiteral("theirs"));
    EXPECT_EQ(pasteboard->changeCount(), 2);
    clipboard()->clear();
    EXPECT_EQ(pasteboard->changeCount(), 3);

    EXPECT_EQ(pasteboard->clearContents(), 4);
    (void)pasteboard->types();
    (void)pasteboard->data(PasteboardType::string);
    EXPECT_EQ(pasteboard->changeCount(), 4) << "reading is no change";
}

TEST_F(LinuxPasteboardTest, ObserversHearOfEveryMoveOfTheCount)
{
    std::vector<std::int64_t> told;
    // Reading the count inside the handler pins the order: had observers been told before the
    // count moved, the list would start with 0. The string() call further down must add no entry.
    const auto subscription = pasteboard->observeChanges([&] { told.push_back(pasteboard->changeCount()); });
    clipboard()->setText(QStringLiteral("theirs"));
    pasteboard->writeItems({PasteboardItem::withString(QStringLiteral("ours"))});
    (void)pasteboard->string();
    pasteboard->clearContents();
    EXPECT_EQ(told, (std::vector<std::int64_t> {1, 2, 3})) << "each change told once, with the count already moved";
}

TEST_F(LinuxPasteboardTest, WrittenItemsReadBackWithTheirTypes)
{
    PasteboardItem secret = PasteboardItem::withString(QStringLiteral("hunter2"));
    // The type is a mere marker and carries no data. Its presence alone has to produce the desktop
    // hint checked below.
    secret.setData(PasteboardType::concealed, {});
    pasteboard->writeItems({secret});
    EXPECT_EQ(pasteboard->types(), (QStringList {PasteboardType::string, PasteboardType::concealed}));
    EXPECT_EQ(pasteboard->string(), QStringLiteral("hunter2"));
    EXPECT_EQ(clipboard()->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"))
        << "concealed as desktop clipboard managers understand it";

    const QUrl first = QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"));
    const QUrl second = QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt"));
    pasteboard->writeItems({PasteboardItem::withFileURL(first),
        PasteboardItem::withData(PasteboardType::url, "https://example.org/"), PasteboardItem::withFileURL(second)});
    // Three items hold two file URLs and one web URL. The type list names each type once, in order
    // of first appearance, while fileURLs() gathers the values of all items. No text is made up
    // from the links, so string() stays empty.
    EXPECT_EQ(pasteboard->types(), (QStringList {PasteboardType::fileURL, PasteboardType::url}));
    EXPECT_EQ(pasteboard->fileURLs(), (std::vector<QUrl> {first, second}));
    EXPECT_EQ(pasteboard->data(PasteboardType::url), QByteArray("https://example.org/"));
    EXPECT_EQ(pasteboard->string(), std::nullopt);

    // The length is given because the literal holds a zero byte; measured as a C string it would
    // stop after 8 of its 10 bytes.
    const QByteArray png("\x89PNG\r\n\x1a\n\x00\xff", 10);
    PasteboardItem image = PasteboardItem::withData(PasteboardType::png, png);
    image.setData(PasteboardType::transient, {});
    pasteboard->writeItems({image});
    EXPECT_EQ(pasteboard->types(), (QStringList {PasteboardType::png, PasteboardType::transient}));
    EXPECT_EQ(pasteboard->data(PasteboardType::png), png);
    EXPECT_TRUE(pasteboard->fileURLs().empty());
}

TEST_F(LinuxPasteboardTest, ForeignClipboardContentReadsAsPasteboardTypes)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, QByteArray>> formats;
        QStringList types;
    };
    // The value of the password manager hint decides the outcome: "secret" turns into the
    // concealed type, whereas "public" leaves the format listed under its own name, as happens to
    // formats without a pasteboard counterpart.
    const Case cases[] = {
        {"text with a charset", {{"text/plain;charset=utf-8", "Grüße"}}, {PasteboardType::string}},
        {"a password manager's secret", {{"text/plain", "pw"}, {"x-kde-passwordManagerHint", "secret"}},
            {PasteboardType::string, PasteboardType::concealed}},
        {"a password manager's other hint", {{"text/plain", "pw"}, {"x-kde-passwordManagerHint", "public"}},
            {PasteboardType::string, QStringLiteral("x-kde-passwordManagerHint")}},
        {"rich text and an image", {{"application/rtf", "{\\rtf1}"}, {"image/png", "png"}, {"image/jpeg", "jpg"}},
            {PasteboardType::rtf, PasteboardType::png, PasteboardType::jpeg}},
        {"a web link only", {{"text/uri-list", "https://example.org/\r\n"}}, {PasteboardType::url}},
        {"an application's own type", {{"application/x-foo", "x"}}, {QStringLiteral("application/x-foo")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setForeign(c.formats);
        EXPECT_EQ(pasteboard->types(), c.types);
    }

    setForeign({{"text/plain;charset=utf-8", "Grüße"}, {"x-kde-passwordManagerHint", "public"}});
    EXPECT_EQ(pasteboard->string(), QStringLiteral("Grüße"));
    EXPECT_EQ(pasteboard->data(PasteboardType::concealed), std::nullopt);
    EXPECT_TRUE(pasteboard->fileURLs().empty());
}

namespace {

LinuxPasteboard::Content textContent(const char* text)
{
    // One list of formats with their data; std::nullopt marks a format that was offered but whose
    // data was not read.
    return {{{QStringLiteral("text/plain;charset=utf-8"), QByteArray(text)}, {QStringLiteral("application/x-own"), std::nullopt}}};
}

} // namespace

// A burst of copies reported while the main thread was busy: each is seen by a look on the turn
// after its change was told, as the watcher looks.
TEST_F(LinuxPasteboardTest, EveryReportedCopyIsSeenByALookOnTheNextTurn)
{
    std::vector<QString> seen;
    // Declared after the vector and so destroyed before it. Calls still queued for this object go
    // with it and cannot write to a vector that is gone.
    QObject looks;
    const auto subscription = pasteboard->observeChanges([&] {
        QMetaObject::invokeMethod(&looks, [&] { seen.push_back(pasteboard->string().value_or(QString())); }, Qt::QueuedConnection);
    });
    std::thread reader([&] {
        for (const char* text : {"first", "second", "third"})
            pasteboard->report(textContent(text));
    });
    // All three reports are handed over before the main loop turns. If they were then taken in
    // back to back, the queued looks would run after the last one and see "third" three times.
    // Each report has to wait for the look that the previous one caused.
    reader.join();
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 3; }, std::chrono::seconds(5)));
    EXPECT_EQ(seen, (std::vector<QString> {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    EXPECT_EQ(pasteboard->changeCount(), 3);
    EXPECT_EQ(pasteboard->types(), (QStringList {PasteboardType::string, QStringLiteral("application/x-own")}))
        << "formats whose data was not read are still on offer";
    EXPECT_EQ(pasteboard->data(QStringLiteral("application/x-own")), std::nullopt);
}

TEST_F(LinuxPasteboardTest, ReportsMoveTheCountOnlyForChangesOfOthers)
{
    struct Step {
        const char* name;
        std::function<void()> act;
        std::int64_t count;
        std::optional<QString> text;
    };
    auto initial = textContent("before");
    initial.isInitial = true;
    // The steps build on each other, so their order matters and the count is a running total. Our
    // write moves it from 1 to 2 and its echo leaves it at 2, but that echo is forgiven only once:
    // the same text reported again counts as another's copy and gives 3. Clearing gives 4, and an
    // empty report is its echo. An initial report that comes after other changes must alter
    // neither the count nor the text.
    const Step steps[] = {
        {"what was there at the start", [&] { pasteboard->report(initial); }, 0, QStringLiteral("before")},
        {"another's copy", [&] { pasteboard->report(textContent("theirs")); }, 1, QStringLiteral("theirs")},
        {"our write", [&] { pasteboard->writeItems({PasteboardItem::withString(QStringLiteral("ours"))}); }, 2, QStringLiteral("ours")},
        {"our write reported back", [&] { pasteboard->report(textContent("ours")); }, 2, QStringLiteral("ours")},
        {"the same text copied again by another", [&] { pasteboard->report(textContent("ours")); }, 3, QStringLiteral("ours")},
        {"our clearing", [&] { pasteboard->clearContents(); }, 4, std::nullopt},
        {"our clearing reported back", [&] { pasteboard->report({}); }, 4, std::nullopt},
        {"a late start report", [&] { pasteboard->report(initial); }, 4, std::nullopt},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // A report is taken in on a later turn of the main loop; this runs every call queued so far.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(pasteboard->changeCount(), step.count);
        EXPECT_EQ(pasteboard->string(), step.text);
    }
}
