/*
 * Paints clipboard cards into off-screen images and judges them by their pixels. A test builds an
 * entry of one kind, gives it a payload, and renders it on white. It then looks for ink in two
 * probes: textStart, where the first line of text begins, and bodyCentre, where a picture or
 * placeholder shows. Both probes hang on bodyTop, so they follow the height of the label's font.
 * Where two entries must look alike, their rendered images are compared directly.
 */
#include "rowviews/ClipboardTile.h"

#include "TilePixels.h"
#include "rowviews/TileFont.h"
#include "runtime/Localization.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

using namespace lumenfly;
using namespace lumenfly::test;

namespace {

const QSize cardSize(136, 72);

// Takes the kind as its raw string, not as the enum, so a test can also build a kind the enum does
// not know, such as "html".
std::unique_ptr<ClipboardEntry> entryOf(const QString& kind)
{
    auto entry = std::make_unique<ClipboardEntry>();
    entry->kindRaw = kind;
    return entry;
}

QImage render(const ClipboardEntry& entry, QSize size = cardSize)
{
    // On white, so the card's translucent background reads as plain white.
    QImage image = transparentImage(size);
    image.fill(Qt::white);
    QPainter painter(&image);
    ClipboardTile::paint(painter, entry, QRectF(QPointF(), size), plainPalette(), Localization());
    return image;
}

// Encodes a real PNG, so that the card has to decode the payload as it would a copied picture.
QByteArray pngOf(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Where the body starts: under the label.
qreal bodyTop()
{
    return 3 + TileFont::metrics(TileFont::system(8, QFont::DemiBold)).height() + 2;
}

QRect bodyCentre(QSize size = cardSize)
{
    // With bodyTop at 15 on the default card, the middle is int(15 + 57 / 2) = 43, so the probe
    // spans x 58 to 77 and y 33 to 52.
    const int middle = int(bodyTop() + (size.height() - bodyTop()) / 2);
    return QRect(size.width() / 2 - 10, middle - 10, 20, 20);
}

QRect textStart()
{
    // Spans x 5 to 34, right of the stripe and well left of the centre probe, so ink here means
    // text and not a placeholder.
    return QRect(5, int(bodyTop()) + 4, 30, 8);
}

} // namespace

TEST(ClipboardTile, EachKindHasItsStripeAndLabel)
{
    struct Case {
        const char* kind;
        ClipboardEntry::Kind drawnAs;
        const char* labelKey;
    };
    // The "html" row is the fallback: an unknown raw kind must take the stripe and label of text.
    const Case cases[] = {
        {"text", ClipboardEntry::Kind::text, "clipboard.kind.text"},
        {"rtf", ClipboardEntry::Kind::rtf, "clipboard.kind.rtf"},
        {"image", ClipboardEntry::Kind::image, "clipboard.kind.image"},
        {"files", ClipboardEntry::Kind::files, "clipboard.kind.files"},
        {"html", ClipboardEntry::Kind::text, "clipboard.kind.text"},
    };
    const QPalette palette = plainPalette();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto entry = entryOf(QString::fromUtf8(c.kind));
        EXPECT_EQ(ClipboardTile::labelKey(entry->kind()), QString::fromUtf8(c.labelKey));
        const QColor stripe = ClipboardTile::stripeColor(c.drawnAs, palette);
        const QImage card = render(*entry);
        // Column 1 lies inside the stripe at the card's left edge, and half the height keeps clear
        // of the corners.
        EXPECT_TRUE(isNear(card.pixelColor(1, cardSize.height() / 2), stripe, 8))
            << card.pixelColor(1, cardSize.height() / 2).name().toStdString() << " instead of " << stripe.name().toStdString();
    }
    // The loop compares each card with stripeColor itself, so it would still pass if these two
    // kinds shared a colour.
    EXPECT_NE(ClipboardTile::stripeColor(ClipboardEntry::Kind::text, palette),
        ClipboardTile::stripeColor(ClipboardEntry::Kind::rtf, palette));
}

TEST(ClipboardTile, AnUnknownKindDrawsExactlyAsText)
{
    auto text = entryOf(QStringLiteral("text"));
    auto unknown = entryOf(QStringLiteral("html"));
    text->textPayload = unknown->textPayload = QStringLiteral("Hello");
    EXPECT_EQ(render(*unknown), render(*text));
}

TEST(ClipboardTile, RichTextDrawsItsPlainTextLikeText)
{
    auto text = entryOf(QStringLiteral("text"));
    auto rich = entryOf(QStringLiteral("rtf"));
    text->textPayload = rich->textPayload = QStringLiteral("Hello");
    const QImage textCard = render(*text);
    // Without this, two cards with empty bodies would pass the comparison below.
    EXPECT_GT(inkIn(textCard, textStart(), Qt::white), 0);
    // Label and stripe aside, the same picture.
    const QRect body(4, int(bodyTop()), cardSize.width() - 4, cardSize.height() - int(bodyTop()));
    EXPECT_EQ(render(*rich).copy(body), textCard.copy(body));
}

TEST(ClipboardTile, TextOrItsPlaceholder)
{
    struct Case {
        const char* name;
        std::optional<QString> text;
        bool showsText;
    };
    // An empty string and an absent one must look the same, although only the second leaves the
    // optional without a value.
    const Case cases[] = {
        {"text", QStringLiteral("Hi there"), true},
        {"empty text", QString(), false},
        {"no text", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = entryOf(QStringLiteral("text"));
        entry->textPayload = c.text;
        const QImage card = render(*entry);
        EXPECT_EQ(inkIn(card, textStart(), Qt::white) > 0, c.showsText);
        // The two probes must disagree: text leaves the centre blank, and the placeholder leaves
        // the text's corner blank. The sample text has to stay short enough not to reach the
        // centre.
        EXPECT_EQ(inkIn(card, bodyCentre(), Qt::white) > 0, !c.showsText);
    }
}

TEST(ClipboardTile, TextShowsAtMostSixLinesUntrimmed)
{
    // High enough for all nine lines, so only the limit of six can cut the text, not the card's
    // edge.
    const QSize tall(136, 240);
    auto entry = entryOf(QStringLiteral("text"));
    entry->textPayload = QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine");
    const QImage card = render(*entry, tall);
    int lastInkRow = -1;
    // Goes down row by row and keeps the last one with ink. The margins leave out the stripe and
    // the card's edges, which would otherwise count as text.
    for (int y = 0; y < tall.height() - 2; ++y)
        if (inkIn(card, QRect(8, y, tall.width() - 16, 1), Qt::white) > 0)
            lastInkRow = y;
    const qreal lineHeight = TileFont::metrics(TileFont::system(8)).height();
    const qreal textTop = bodyTop() + 4;
    EXPECT_GT(lastInkRow, textTop + 5 * lineHeight);
    EXPECT_LE(lastInkRow, textTop + 6 * lineHeight + 1);

    // Leading blanks stay: the first glyph is not at the text's edge.
    auto indented = entryOf(QStringLiteral("text"));
    indented->textPayload = QString(30, u' ') + u'x';
    EXPECT_EQ(inkIn(render(*indented), textStart(), Qt::white), 0);
}

TEST(ClipboardTile, ImageFillsTheCardOrShowsItsPlaceholder)
{
    auto image = entryOf(QStringLiteral("image"));
    // Four times as wide as high: at a body height of 57 it becomes 228 wide, more than the card's
    // 136. Fitted to the width instead, it would be only 34 high and leave the bottom blank.
    image->imagePayload = pngOf(QSize(40, 10), Qt::red);
    const QImage card = render(*image);
    EXPECT_EQ(pixelsOf(card, bodyCentre(), Qt::red), bodyCentre().width() * bodyCentre().height());
    // Filled by height, down to the card's bottom, so its width spills over both sides and the card cuts it.
    EXPECT_TRUE(isNear(card.pixelColor(cardSize.width() / 2, cardSize.height() - 4), Qt::red, 60));
    EXPECT_TRUE(isNear(card.pixelColor(cardSize.width() - 3, cardSize.height() / 2 + 10), Qt::red, 60));

    // Bytes that do not decode and a missing payload must both end in the placeholder.
    for (const std::optional<QByteArray>& bytes : {std::optional<QByteArray>(QByteArray("not an image")), std::optional<QByteArray>()}) {
        auto broken = entryOf(QStringLiteral("image"));
        broken->imagePayload = bytes;
        const QImage placeholder = render(*broken);
        EXPECT_EQ(pixelsOf(placeholder, bodyCentre(), Qt::red), 0);
        EXPECT_GT(inkIn(placeholder, bodyCentre(), Qt::white), 0);
    }
}

TEST(ClipboardTile, FilesCaptionIsTheNameOfOneOrTheCountOfMany)
{
    struct Case {
        QStringList paths;
        QString caption;
    };
    // The folder's trailing slash must not leave its caption empty. From two paths on, the caption
    // is just the count.
    const Case cases[] = {
        {{QStringLiteral("/home/ada/report.pdf")}, QStringLiteral("report.pdf")},
        {{QStringLiteral("/home/ada/Photos/")}, QStringLiteral("Photos")},
        {{QStringLiteral("/a"), QStringLiteral("/b")}, QStringLiteral("2")},
        {{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c"), QStringLiteral("/d"), QStringLiteral("/e")},
            QStringLiteral("5")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.join(u',').toStdString());
        EXPECT_EQ(ClipboardTile::fileCaption(c.paths), c.caption);
    }
}

TEST(ClipboardTile, FilesThatDoNotDecodeShowThePlaceholder)
{
    auto empty = entryOf(QStringLiteral("files"));
    // A valid list without paths shows the placeholder too, and its card is the reference for the
    // broken ones below.
    empty->filePathsJSON = QByteArray("[]");
    const QImage placeholder = render(*empty);
    EXPECT_GT(inkIn(placeholder, bodyCentre(), Qt::white), 0);

    // JSON that breaks off, an object in place of a list, and no payload at all.
    for (const std::optional<QByteArray>& json : {std::optional<QByteArray>(QByteArray("[\"/a\", 3")),
             std::optional<QByteArray>(QByteArray("{\"path\": \"/a\"}")), std::optional<QByteArray>()}) {
        auto broken = entryOf(QStringLiteral("files"));
        broken->filePathsJSON = json;
        EXPECT_EQ(render(*broken), placeholder);
    }

    auto listed = entryOf(QStringLiteral("files"));
    listed->filePathsJSON = QByteArray(R"(["/home/ada/report.pdf"])");
    // Shows that the placeholder is not simply what every files card draws.
    EXPECT_NE(render(*listed), placeholder);
}
