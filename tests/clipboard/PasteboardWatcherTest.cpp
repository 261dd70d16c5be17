/*
 * Checks how PasteboardWatcher notices a change of the pasteboard, decides whether it may be
 * recorded and hands a PasteboardCopy to onCapture. The fixture's keep turns that copy into a
 * ClipboardEntry at once, so tests read captured for what was accepted and the log sink for what
 * was refused. Some tests start the watcher and move simulated time, others call capture directly
 * for a single look. In both, lastChangeCount decides whether there is anything new. The skipped
 * types are also tested without a watcher, on a pasteboard filled with MIME data.
 */
#include "ClipboardFixtures.h"

#include "clipboard/PasteboardWatcher.h"
#include "platform/linux/ClipboardMime.h"
#include "platform/sim/SimDesktop.h"
#include "runtime/ManualExecutor.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QtEndian>

namespace lumenfly {
namespace {

using Kind = ClipboardEntry::Kind;

QByteArray encoded(const QImage& image, const char* format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

QImage picture()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// A BMP header claiming width x height pixels with hardly any pixel data behind it.
QByteArray bmpHeader(qint32 width, qint32 height)
{
    // 14 bytes of file header and 40 of image header; fields not set below stay zero. The numbers
    // are written little-endian whatever the byte order of the host.
    QByteArray bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    // The file states its true length of 70 bytes; only width and height are out of proportion. At
    // 24 bits a pixel, 10001 x 10000 would need about 300 MB.
    qToLittleEndian<quint32>(54 + 16, bytes.data() + 2);
    qToLittleEndian<quint32>(54, bytes.data() + 10);
    qToLittleEndian<quint32>(40, bytes.data() + 14);
    qToLittleEndian<qint32>(width, bytes.data() + 18);
    qToLittleEndian<qint32>(height, bytes.data() + 22);
    qToLittleEndian<quint16>(1, bytes.data() + 26);
    qToLittleEndian<quint16>(24, bytes.data() + 28);
    return bytes + QByteArray(16, '\0');
}

class PasteboardWatcherTest : public testing::Test {
protected:
    PasteboardWatcherTest()
    {
        watcher.onCapture = [this](PasteboardCopy copy) { keep(copy); };
        editor = desktop.launchApp(test::application(QStringLiteral("org.example.editor")));
        vault = desktop.launchApp(test::application(QStringLiteral("com.example.vault")));
        watcher.excludeBundleIDs = {QStringLiteral("com.example.vault")};
    }

    // The entry the store's queue would make of the copy, made here at once.
    void keep(const PasteboardCopy& copy)
    {
        if (auto entry = copy.makeEntry())
            captured.push_back(std::move(entry));
    }

    // One poll's worth of time.
    void poll() { executor.advance(watcher.pollInterval); }

    // Returns the unfilled formats in log order and checks on the way that each record is a debug
    // record of the providers category. It covers everything since the sink was last cleared, so a
    // loop that compares the whole list has to clear it per case.
    std::vector<QString> skipFormats() const
    {
        std::vector<QString> formats;
        for (const auto& record : sink.records()) {
            EXPECT_EQ(record.category, "providers");
            EXPECT_EQ(record.type, LogType::debug);
            formats.push_back(record.format);
        }
        return formats;
    }

    LogCaptureSink sink;
    ScopedLogSink scoped {sink};
    ManualExecutor executor;
    SimDesktop desktop;
    PasteboardWatcher watcher {executor, desktop.pasteboard(), desktop.platform().workspace};
    std::vector<std::shared_ptr<ClipboardEntry>> captured;
    std::int32_t editor = 0;
    std::int32_t vault = 0;
};

TEST_F(PasteboardWatcherTest, PollsTwiceASecondAndExaminesEachChangeOnce)
{
    // A desktop that never says when its clipboard changed leaves the poll alone to find copies.
    desktop.pasteboard().tellsChanges = false;
    desktop.copyText(QStringLiteral("there before launch"));
    // A separate watcher built after the first copy, so that copy is its starting point; the
    // fixture's watcher was built earlier and is not started here.
    PasteboardWatcher late {executor, desktop.pasteboard(), desktop.platform().workspace};
    late.onCapture = watcher.onCapture;
    late.start();
    // Starting twice must be harmless: one entry per change is still expected below.
    late.start();
    executor.advance(Seconds(2));
    EXPECT_TRUE(captured.empty());

    desktop.copyText(QStringLiteral("same"), test::copiedIn(editor));
    // Polling began at 0 and two seconds have passed: 2.49 s is still before the next poll, and
    // 2.50 s is the poll that finds the copy.
    executor.advance(Seconds(0.49));
    EXPECT_TRUE(captured.empty());
    executor.advance(Seconds(0.01));
    ASSERT_EQ(captured.size(), 1u);
    executor.advance(Seconds(5));
    EXPECT_EQ(captured.size(), 1u);

    // The same text again raises the change count, so it is a new copy with an equal hash but an
    // id of its own. Duplicates are not merged at this stage.
    desktop.copyText(QStringLiteral("same"), test::copiedIn(editor));
    poll();
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0]->payloadHash, captured[1]->payloadHash);
    EXPECT_NE(captured[0]->id, captured[1]->id);
    EXPECT_EQ(captured[1]->sourceBundleID, "org.example.editor");
    EXPECT_EQ(captured[1]->capturedAt, executor.clock().now());
}

TEST_F(PasteboardWatcherTest, AToldChangeIsCapturedOnTheNextTurnAndNothingPolls)
{
    watcher.start();
    // 0.2 s lies between two half-second polls, so the capture below can only come from the
    // pasteboard's report.
    executor.advance(Seconds(0.2));
    desktop.copyText(QStringLiteral("just copied"), test::copiedIn(editor));
    EXPECT_TRUE(captured.empty()) << "looked at on the next turn, not inside the pasteboard's report";
    executor.runUntilIdle();
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0]->textPayload, "just copied");
    EXPECT_EQ(captured[0]->capturedAt, executor.clock().now());

    // Told of every change, it never polls: a change it is not told of stays unseen.
    desktop.pasteboard().tellsChanges = false;
    desktop.copyText(QStringLiteral("never told"), test::copiedIn(editor));
    executor.advance(Seconds(5));
    EXPECT_EQ(captured.size(), 1u);
}

TEST_F(PasteboardWatcherTest, ABurstWithinOneTurnCapturesItsLastCopyOnce)
{
    watcher.start();
    for (const char* text : {"first", "second", "third"})
        desktop.copyText(QString::fromLatin1(text), test::copiedIn(editor));
    // The three reports lead to one look at the pasteboard, which by then holds "third"; the two
    // earlier texts have been replaced.
    executor.runUntilIdle();
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0]->textPayload, "third");
    EXPECT_EQ(watcher.lastChangeCount, desktop.pasteboard().changeCount());

    // Copies on separate turns are each captured, the poll still running between them.
    desktop.copyText(QStringLiteral("fourth"), test::copiedIn(editor));
    executor.runUntilIdle();
    executor.advance(watcher.pollInterval);
    desktop.copyText(QStringLiteral("fifth"), test::copiedIn(editor));
    executor.runUntilIdle();
    ASSERT_EQ(captured.size(), 3u);
    EXPECT_EQ(captured[1]->textPayload, "fourth");
    EXPECT_EQ(captured[2]->textPayload, "fifth");
}

TEST_F(PasteboardWatcherTest, ChangesToldBeforeStartOrAfterTheWatcherWentAreNotLookedAt)
{
    desktop.copyText(QStringLiteral("before start"), test::copiedIn(editor));
    executor.runUntilIdle();
    EXPECT_TRUE(captured.empty());

    {
        // Destroyed at the end of the block with its look at the copy still queued; runUntilIdle
        // then reaches that turn, which must not touch the dead watcher.
        PasteboardWatcher shortLived {executor, desktop.pasteboard(), desktop.platform().workspace};
        shortLived.onCapture = [this](PasteboardCopy copy) { keep(copy); };
        shortLived.start();
        desktop.copyText(QStringLiteral("told while it stood"), test::copiedIn(editor));
    }
    desktop.copyText(QStringLiteral("told after it went"), test::copiedIn(editor));
    executor.runUntilIdle();
    EXPECT_TRUE(captured.empty());
}

TEST_F(PasteboardWatcherTest, MarkedContentIsSkippedAndNotLookedAtAgain)
{
    watcher.start();
    for (const QString& marker : SystemPasteboard::skippedTypes()) {
        SCOPED_TRACE(marker.toStdString());
        desktop.copyText(QStringLiteral("hunter2"), test::copiedIn(editor, {marker}));
        poll();
        poll();
    }
    EXPECT_TRUE(captured.empty());
    // One record for each of the eight marker types, not two: the second poll finds the change
    // already seen. Adding a type to skippedTypes changes this number.
    EXPECT_EQ(skipFormats(), std::vector<QString>(8, QStringLiteral("Pasteboard skip concealed or transient")));
    EXPECT_FALSE(test::logShows(sink, QStringLiteral("hunter2")));
}

// The desktop clipboard as applications fill it: MIME types, read through the one translation.
class MimePasteboard final : public Pasteboard {
public:
    explicit MimePasteboard(std::unique_ptr<QMimeData> mime) : mime(std::move(mime)) {}
    // The counts and the refused writes are fixed answers, since no watcher follows this
    // pasteboard. What matters are types and data, which go through ClipboardMime as the desktop's
    // own clipboard data would.
    std::int64_t changeCount() const override { return 1; }
    QStringList types() const override { return ClipboardMime::pasteboardTypes(*mime); }
    std::optional<QByteArray> data(const QString& type) const override { return ClipboardMime::pasteboardData(*mime, type); }
    std::optional<QString> string() const override { return mime->text(); }
    std::vector<QUrl> fileURLs() const override { return {}; }
    std::int64_t clearContents() override { return 1; }
    bool writeItems(const std::vector<PasteboardItem>&) override { return false; }

private:
    std::unique_ptr<QMimeData> mime;
};

TEST(SystemPasteboardTest, DesktopSecretHintsAndMarkerMimeTypesCountAsSkipped)
{
    struct MimeCase {
        const char* format;
        QByteArray data;
        bool isSkipped;
    };
    // The password manager hint counts by its value: "secret", with or without a line end, skips
    // the copy, and "plain" does not. The three marker types count by mere presence, so empty data
    // is enough.
    const MimeCase cases[] = {
        {"x-kde-passwordManagerHint", "secret", true},
        {"x-kde-passwordManagerHint", "secret\n", true},
        {"x-kde-passwordManagerHint", "plain", false},
        {"org.nspasteboard.ConcealedType", "", true},
        {"org.nspasteboard.TransientType", "", true},
        {"com.agilebits.onepassword", "", true},
        {"application/x-other", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        auto mime = std::make_unique<QMimeData>();
        mime->setText(QStringLiteral("hunter2"));
        mime->setData(QString::fromLatin1(c.format), c.data);
        MimePasteboard pasteboard(std::move(mime));
        EXPECT_EQ(SystemPasteboard(pasteboard).containsSkippedType(), c.isSkipped);
    }
}

TEST_F(PasteboardWatcherTest, ExcludedFrontApplicationRecordsNothing)
{
    watcher.start();
    desktop.copyText(QStringLiteral("from the vault"), test::copiedIn(vault));
    poll();
    EXPECT_TRUE(captured.empty());
    EXPECT_EQ(skipFormats(), std::vector {QStringLiteral("Pasteboard skip excluded %s")});
    EXPECT_EQ(sink.records().front().arguments.front().privacy, LogPrivacy::automatic);

    // The provider, read at every poll, wins over the list.
    std::vector<QString> excluded;
    watcher.excludeBundleIDsProvider = [&] { return excluded; };
    desktop.copyText(QStringLiteral("from the vault"), test::copiedIn(vault));
    poll();
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0]->sourceBundleID, "com.example.vault");

    // IDs are compared with case: the uppercase spelling does not match com.example.vault, whose
    // copy is kept, while the editor matches exactly and is skipped. That makes two entries in
    // all.
    excluded = {QStringLiteral("COM.EXAMPLE.VAULT"), QStringLiteral("org.example.editor")};
    desktop.copyText(QStringLiteral("case matters"), test::copiedIn(vault));
    poll();
    desktop.copyText(QStringLiteral("excluded now"), test::copiedIn(editor));
    poll();
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[1]->textPayload, "case matters");

    // Without a front application no list applies, and the entry names no source.
    watcher.frontmostBundleIDProvider = [] { return std::nullopt; };
    desktop.copyText(QStringLiteral("nobody in front"));
    poll();
    ASSERT_EQ(captured.size(), 3u);
    EXPECT_FALSE(captured[2]->sourceBundleID);
}

TEST_F(PasteboardWatcherTest, FilesThenImageThenTextWin)
{
    watcher.start();
    const QByteArray jpeg = encoded(picture(), "JPG");
    // A file manager's copy carries an icon too.
    desktop.pasteboard().writeItems({
        PasteboardItem::withFileURL(QUrl::fromLocalFile(QStringLiteral("/home/u/b.txt"))),
        PasteboardItem::withFileURL(QUrl::fromLocalFile(QStringLiteral("/home/u/a.txt"))),
        PasteboardItem::withData(PasteboardType::png, encoded(picture(), "PNG")),
    });
    poll();
    desktop.copyImage(jpeg, PasteboardType::jpeg);
    poll();
    desktop.pasteboard().writeItems({PasteboardItem::withData(QStringLiteral("image/webp-broken"), "not an image"), PasteboardItem::withString("caption")});
    poll();
    PasteboardItem web = PasteboardItem::withData(PasteboardType::url, "https://example.org/a");
    web.setData(PasteboardType::string, "https://example.org/a");
    desktop.pasteboard().writeItems({web});
    poll();
    desktop.pasteboard().writeItems({PasteboardItem::withData(PasteboardType::rtf, "{\\rtf1 styled}")});
    poll();
    desktop.copyText(QString());
    poll();

    // Six changes, five entries: one of the last two, RTF alone or an empty string, leaves no
    // entry and, as the final check shows, no log record either.
    ASSERT_EQ(captured.size(), 5u);
    EXPECT_EQ(captured[0]->kind(), Kind::files);
    EXPECT_EQ(ClipboardEntry::decodeFilePaths(captured[0]->filePathsJSON), QStringList({"/home/u/b.txt", "/home/u/a.txt"}));
    EXPECT_EQ(captured[1]->kind(), Kind::image);
    QImage decoded;
    // The copy was JPEG; loading it strictly as PNG proves that it was converted.
    ASSERT_TRUE(decoded.loadFromData(*captured[1]->imagePayload, "PNG"));
    EXPECT_EQ(decoded.size(), QSize(4, 3));
    EXPECT_EQ(captured[2]->textPayload, "caption");
    EXPECT_EQ(captured[3]->kind(), Kind::text);
    EXPECT_EQ(captured[3]->textPayload, "https://example.org/a");
    EXPECT_EQ(captured[4]->textPayload, QString());
    EXPECT_TRUE(sink.records().empty());
}

TEST_F(PasteboardWatcherTest, OversizedImagesStopThePollWhateverTheirType)
{
    watcher.start();
    struct ImageCase {
        const char* name;
        QString type;
        QByteArray data;
    };
    // 41,943,041 bytes is 40 x 1,048,576 plus one. The BMP is only 70 bytes long, so it is refused
    // for the 100,010,000 pixels its header claims, not for its length.
    const ImageCase cases[] = {
        {"raw PNG over 40 MiB", PasteboardType::png, QByteArray(41'943'041, 'p')},
        {"raw TIFF over 40 MiB", PasteboardType::tiff, QByteArray(41'943'041, 't')},
        {"raw JPEG over 40 MiB", PasteboardType::jpeg, QByteArray(41'943'041, 'j')},
        {"small BMP of 10001 x 10000 pixels", QStringLiteral("image/bmp"), bmpHeader(10'001, 10'000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        // The text beside the image must not serve as a substitute: an oversized image ends the
        // look with nothing captured.
        desktop.pasteboard().writeItems({PasteboardItem::withData(c.type, c.data), PasteboardItem::withString("text too")});
        poll();
        EXPECT_TRUE(captured.empty());
        EXPECT_EQ(skipFormats(), std::vector {QStringLiteral("Pasteboard skip oversized image")});
    }
    // 40 MiB itself is not oversized; undecodable data leaves the text.
    desktop.pasteboard().writeItems({PasteboardItem::withData(PasteboardType::png, QByteArray(41'943'040, 'p')), PasteboardItem::withString("text too")});
    // A run of the letter p is no valid PNG, so at exactly 41,943,040 bytes the size check passes,
    // decoding fails and the text is taken.
    poll();
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0]->textPayload, "text too");
}

// Answers with a PNG of a chosen length, so the limit can be met exactly.
class SizedImageReading final : public PasteboardReading {
public:
    std::int64_t changeCount() const override { return count; }
    bool containsSkippedType() const override { return false; }
    bool imageIsOversized() const override { return false; }
    PNGEncoding imagePNGData() const override
    {
        // The encoding is handed out as a function to run later; it copies length, so it neither
        // needs this object nor sees a later change.
        return [length = length] { return std::optional(QByteArray(length, 'x')); };
    }
    std::optional<QStringList> filePaths() const override { return std::nullopt; }
    // Would show up as an entry if the watcher fell back to text after an image over the limit.
    std::optional<QString> string() const override { return QStringLiteral("never reached"); }

    std::int64_t count = 0;
    qsizetype length = 0;
};

TEST_F(PasteboardWatcherTest, PayloadLimitsAllowTheLimitItself)
{
    auto reading = std::make_unique<SizedImageReading>();
    // The watcher takes over ownership below; this pointer is for steering only and is dead once
    // watcher.pasteboard is replaced again.
    auto* image = reading.get();
    watcher.pasteboard = std::move(reading);
    for (const qsizetype length : {10'485'760, 10'485'761}) {
        image->length = length;
        // capture passes over a count it has already seen, so each length needs a new one.
        ++image->count;
        watcher.capture();
    }
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0]->imagePayload->size(), 10'485'760);
    EXPECT_TRUE(sink.contains(QStringLiteral("providers"), LogType::debug, QStringLiteral("Pasteboard skip image over limit: 10485761 bytes")));

    watcher.pasteboard = std::make_unique<SystemPasteboard>(desktop.pasteboard());
    // The change counts of the two sources are unrelated; taking over the current one makes the
    // copy below the first change seen.
    watcher.lastChangeCount = desktop.pasteboard().changeCount();
    // Two UTF-8 bytes per character: exactly at the limit, then one byte over.
    desktop.copyText(QString(5'242'880, QChar(0x00e9)));
    watcher.capture();
    desktop.copyText(QString(5'242'880, QChar(0x00e9)) + QLatin1Char('!'));
    watcher.capture();
    ASSERT_EQ(captured.size(), 2u);
    // QString counts UTF-16 units, so 5,242,880 here stands for 10,485,760 bytes of UTF-8.
    EXPECT_EQ(captured[1]->textPayload->size(), 5'242'880);
    EXPECT_TRUE(sink.contains(QStringLiteral("providers"), LogType::debug, QStringLiteral("Pasteboard skip text over limit: 10485761 bytes")));
}

TEST_F(PasteboardWatcherTest, BadInputIsCapturedWithinLimitsOrSkipped)
{
    // Invalid UTF-8 and many file URLs.
    desktop.pasteboard().writeItems({PasteboardItem::withData(PasteboardType::string, QByteArray("ok \xff\xfe\xc3 end"))});
    watcher.capture();
    QStringList many;
    for (int index = 0; index < 100'000; ++index)
        many.append(QStringLiteral("/data/file-%1").arg(index));
    desktop.copyFiles(many);
    watcher.capture();
    ASSERT_EQ(captured.size(), 2u);
    // Only the start is checked: the bytes ff, fe and c3 are not valid UTF-8 here, and what stands
    // in for them is left open.
    EXPECT_TRUE(captured[0]->textPayload->startsWith(QStringLiteral("ok ")));
    EXPECT_EQ(ClipboardEntry::decodeFilePaths(captured[1]->filePathsJSON)->size(), 100'000);
}

TEST_F(PasteboardWatcherTest, ChangesAreConsumedEvenWithoutACallbackOrAnythingToRecord)
{
    watcher.onCapture = nullptr;
    desktop.copyText(QStringLiteral("unheard"));
    watcher.capture();
    // The change is marked as seen although nobody was listening, so the capture made after the
    // callback is set again does not deliver it late.
    EXPECT_EQ(watcher.lastChangeCount, desktop.pasteboard().changeCount());
    watcher.onCapture = [this](PasteboardCopy copy) { keep(copy); };
    watcher.capture();
    desktop.pasteboard().writeItems({PasteboardItem::withData(QStringLiteral("com.example.private"), "x")});
    watcher.capture();
    watcher.capture();
    EXPECT_TRUE(captured.empty());
}

TEST_F(PasteboardWatcherTest, AGoneWatcherPollsNoMore)
{
    // Unlike the short-lived watcher above, this one is gone before the copy is made, so the test
    // is about a leftover poll or report rather than a look already queued.
    auto transient = std::make_unique<PasteboardWatcher>(executor, desktop.pasteboard(), desktop.platform().workspace);
    int calls = 0;
    transient->onCapture = [&](PasteboardCopy) { ++calls; };
    transient->start();
    transient.reset();
    desktop.copyText(QStringLiteral("after"));
    executor.advance(Seconds(2));
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace lumenfly
