/*
 * Checks the rules by which a clipboard entry names its kind, writes its id, hashes its content
 * and encodes its file list. The expected hashes are built here with sha256 from bytes spelled out
 * by hand, so a change in what is fed to the hash shows up even if the entry stays consistent with
 * itself. The later tests build whole entries and check that the constructor and the static
 * helpers agree.
 */
#include "clipboard/ClipboardEntry.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace lumenfly {
namespace {

// Gives lower-case hexadecimal text, two characters a byte, which is the form the stored hashes
// are compared in.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

TEST(ClipboardEntryTest, KindReadsTheRawValueAndFallsBackToText)
{
    struct KindCase {
        const char* raw;
        ClipboardEntry::Kind kind;
    };
    // The last three cases are an unknown name, an empty one and a known one in the wrong case.
    // All read as text, so the match is exact and an unexpected value in the store is no error.
    const KindCase cases[] = {
        {"text", ClipboardEntry::Kind::text},
        {"rtf", ClipboardEntry::Kind::rtf},
        {"image", ClipboardEntry::Kind::image},
        {"files", ClipboardEntry::Kind::files},
        {"html", ClipboardEntry::Kind::text},
        {"", ClipboardEntry::Kind::text},
        {"Files", ClipboardEntry::Kind::text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        ClipboardEntry entry;
        entry.kindRaw = QString::fromLatin1(c.raw);
        EXPECT_EQ(entry.kind(), c.kind);
    }
}

TEST(ClipboardEntryTest, IdTextIsTheStandardUpperCaseForm)
{
    // The last id is given in lower case and must come out in upper case; the parse back shows
    // that nothing but the case changed.
    for (const char* text : {"00000000-0000-0000-0000-000000000000", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF",
             "0123ABCD-4567-89EF-FEDC-BA9876543210", "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90"}) {
        SCOPED_TRACE(text);
        const QUuid id = QUuid::fromString(QLatin1StringView(text));
        EXPECT_EQ(ClipboardEntry::idText(id), QString::fromLatin1(text).toUpper());
        EXPECT_EQ(QUuid::fromString(ClipboardEntry::idText(id)), id);
    }
}

TEST(ClipboardEntryTest, PayloadHashFeedsTheKindThenThePayload)
{
    using Kind = ClipboardEntry::Kind;
    const auto hashOfPaths = [](const QStringList& paths) { return ClipboardEntry::computePayloadHash(Kind::files, {}, {}, paths); };

    // The kind's name and the payload follow each other with no separator, so "text" and "abc" are
    // hashed as "textabc". A missing text leaves the name alone.
    EXPECT_EQ(ClipboardEntry::computePayloadHash(Kind::text, QStringLiteral("abc"), {}, {}), sha256("textabc"));
    EXPECT_EQ(ClipboardEntry::computePayloadHash(Kind::text, QString(), {}, {}), sha256("text"));
    // The text is hashed as UTF-8, not as the UTF-16 a QString holds: this one letter becomes the
    // two bytes C3 A9.
    EXPECT_EQ(ClipboardEntry::computePayloadHash(Kind::rtf, QStringLiteral("é"), {}, {}), sha256("rtf\xc3\xa9"));
    EXPECT_EQ(ClipboardEntry::computePayloadHash(Kind::image, {}, QByteArray("\x89PNG", 4), {}), sha256("image\x89PNG"));
    // A zero byte ends each path: 5 bytes of "files", then 3 for each of the two paths, make 11.
    // The length is given because the literal would otherwise be cut at its first zero.
    EXPECT_EQ(hashOfPaths({"/a", "/b"}), sha256(QByteArray("files/a\0/b\0", 11)));
    // Lists that join to the same text are different content, and so is another order.
    EXPECT_NE(hashOfPaths({"/a", "/b"}), hashOfPaths({"/a/b"}));
    EXPECT_NE(hashOfPaths({"/a", "/b"}), hashOfPaths({"/b", "/a"}));
    // An empty last path still adds its own zero byte, so the two lists feed the hash 9 and 8
    // bytes.
    EXPECT_NE(hashOfPaths({"/a", ""}), hashOfPaths({"/a"}));
    // The same bytes under another kind are other content.
    EXPECT_NE(ClipboardEntry::computePayloadHash(Kind::text, QStringLiteral("x"), {}, {}),
        ClipboardEntry::computePayloadHash(Kind::rtf, QStringLiteral("x"), {}, {}));
    EXPECT_EQ(sha256("x").size(), 64);
}

TEST(ClipboardEntryTest, NewEntryFillsOnlyItsKindsPayload)
{
    const WallTime now = std::chrono::system_clock::now();
    const ClipboardEntry text(ClipboardEntry::Kind::text, QStringLiteral("org.example.editor"), QStringLiteral("abc"), now);
    EXPECT_FALSE(text.id.isNull());
    EXPECT_EQ(text.capturedAt, now);
    EXPECT_EQ(text.kindRaw, "text");
    EXPECT_EQ(text.textPayload, "abc");
    // These are tests for presence: an optional holding an empty value would count as filled.
    EXPECT_FALSE(text.imagePayload || text.filePathsJSON || text.pinned);
    EXPECT_EQ(text.payloadHash, sha256("textabc"));

    const QByteArray pictureA("\x89PNG-one", 8);
    QByteArray pictureB = pictureA;
    // The pictures have equal length and differ in the last of their 8 bytes, so a hash over the
    // size or the opening bytes alone would not tell them apart.
    pictureB[7] = 'X';
    const ClipboardEntry imageA(ClipboardEntry::Kind::image, std::nullopt, pictureA, now);
    const ClipboardEntry imageB(ClipboardEntry::Kind::image, std::nullopt, pictureB, now);
    EXPECT_EQ(imageA.imagePayload, pictureA);
    EXPECT_FALSE(imageA.textPayload || imageA.filePathsJSON);
    EXPECT_NE(imageA.payloadHash, imageB.payloadHash);
    EXPECT_NE(imageA.id, imageB.id);

    // Quotes and a letter outside ASCII must survive the JSON encoding and decoding unchanged.
    const QStringList paths {"/tmp/a \"quoted\".txt", "/tmp/ü/b"};
    const ClipboardEntry files(ClipboardEntry::Kind::files, std::nullopt, paths, now);
    EXPECT_FALSE(files.textPayload || files.imagePayload);
    EXPECT_EQ(ClipboardEntry::decodeFilePaths(files.filePathsJSON), paths);
    EXPECT_EQ(files.payloadHash, ClipboardEntry::computePayloadHash(ClipboardEntry::Kind::files, {}, {}, paths));
}

TEST(ClipboardEntryTest, DamagedFileListDecodesToNothing)
{
    // The cases are no content, JSON cut short, an object, a list with one number in it, and a
    // bare string. A single wrong element voids the whole list; the good path beside it is not
    // returned.
    for (const char* json : {"", "{", "{\"a\":1}", "[\"/a\", 2]", "\"/a\""}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(ClipboardEntry::decodeFilePaths(QByteArray(json)));
    }
    EXPECT_FALSE(ClipboardEntry::decodeFilePaths(std::nullopt));
    // An empty list is valid content and decodes to a present, empty list, unlike the damaged
    // ones.
    EXPECT_EQ(ClipboardEntry::decodeFilePaths(QByteArray("[]")), QStringList());
}

} // namespace
} // namespace lumenfly
