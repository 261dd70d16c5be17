/*
 * Checks how a plugin's file name, permission, time-out and parsed output turn into a tile. The
 * tests build a PluginState through stateWith, hand it to PluginTiles::tileItem with a German
 * localization and compare the RowItem that comes back. Pictures are single opaque pixels encoded
 * as PNG, so the colour read back by pixel tells which parameter a picture came from.
 */
#include "plugins/PluginTiles.h"
#include "runtime/Localization.h"

#include <gtest/gtest.h>

#include <QBuffer>

using namespace lumenfly;

namespace {

const QString file = QStringLiteral("/plugins/cpu.10s.sh");

// A picture as plugins print it: PNG bytes in Base64.
QString pngBase64(QRgb color)
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// Not English, so a tile that ignores the language it is given shows.
const Localization german([] { return QStringLiteral("de"); });
const QString red = pngBase64(0xffff0000);
const QString blue = pngBase64(0xff0000ff);

// Without output the state's output stays unset, which means a plugin that has not run; a blank
// string is still parsed and counts as output. The two give different tiles: the first has the
// waveform symbol, the second no icon.
PluginState stateWith(std::optional<QString> output, bool isAllowed = true, bool timedOut = false)
{
    PluginState state;
    state.file = file;
    state.isAllowed = isAllowed;
    state.timedOut = timedOut;
    if (output)
        state.output = PluginOutput::parse(*output);
    return state;
}

// 0 stands for no picture. It cannot be mistaken for a test picture, because red and blue both
// have full alpha.
QRgb pixel(const std::optional<QImage>& image)
{
    return image ? image->pixel(0, 0) : 0;
}

} // namespace

TEST(PluginTilesTest, PicksTheTileByTrustTimeOutAndOutput)
{
    struct Case {
        const char* name;
        PluginState state;
        QString title;
        std::optional<QString> iconName;
        QRgb picture;
        std::optional<QString> tint;
        // A header of one line expects 0, as its text is already the title. Of the four lines a,
        // b, c and d before the separator, 3 are expected.
        qsizetype titleLines;
    };
    const Case cases[] = {
        {"untrusted, with output", stateWith("Hi", false), german.localizedString("plugins.newPluginTile"), "hand.raised", 0,
            "orange", 0},
        {"timed out, with output", stateWith("Hi | color=red", true, true),
            "cpu — " + german.localizedString("plugins.timedOut"), "clock", 0, "orange", 0},
        {"not run yet", stateWith({}), "cpu", "waveform", 0, {}, 0},
        {"four header lines", stateWith("  a | color=red\nb\nc\nd\n---\nm"), "a", {}, 0, {}, 3},
        {"blank line", stateWith("   "), "cpu", {}, 0, {}, 0},
        {"blank line kept", stateWith("    | trim=false"), "   ", {}, 0, {}, 0},
        {"cut", stateWith("Temperature | length=5"), "Tempe…", {}, 0, {}, 0},
        {"not cut at its length", stateWith("Temperature | length=11"), "Temperature", {}, 0, {}, 0},
        {"not cut at zero", stateWith("Temperature | length=0"), "Temperature", {}, 0, {}, 0},
        {"symbol wins over picture", stateWith("T | sfimage=star image=" + red + " color=#f80"), "T", "star", 0,
            "#f80", 0},
        {"picture", stateWith("T | image=" + red + " templateImage=" + blue), "T", {}, 0xffff0000, {}, 0},
        {"template picture", stateWith("T | templateImage=" + blue), "T", {}, 0xff0000ff, {}, 0},
        {"data that is no picture", stateWith("T | image=aGk="), "T", {}, 0, {}, 0},
        {"menu only", stateWith("---\nm"), "cpu", {}, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RowItem item = PluginTiles::tileItem(file, c.state, german);
        EXPECT_EQ(item.id, "plugin-" + file);
        EXPECT_EQ(item.userData, file);
        EXPECT_EQ(item.title, c.title);
        EXPECT_EQ(item.iconName, c.iconName);
        EXPECT_EQ(pixel(item.iconImage), c.picture);
        // A picture from templateImage is expected unmarked on the tile itself, while the title
        // lines in the next test carry the mark. The first operand keeps an absent picture from
        // being dereferenced.
        EXPECT_FALSE(item.iconImage && PluginTiles::isTemplate(*item.iconImage));
        EXPECT_EQ(item.tintColorHex, c.tint);
        EXPECT_EQ(item.titleLines.size(), static_cast<std::size_t>(c.titleLines));
        EXPECT_FALSE(item.removable || item.isRunning || item.subtitle || item.preview);
    }
}

TEST(PluginTilesTest, TitleLinesCarryEveryParameter)
{
    const auto output = PluginOutput::parse(
        " A  | sfimage=star image=" + red + " templateImage=" + blue + " color=red font=Menlo size=12.5\n"
        "B | templateImage=" + blue + "\n | length=3 trim=no");
    const auto state = [&] {
        PluginState s = stateWith({});
        s.output = output;
        return s;
    }();
    const RowItem item = PluginTiles::tileItem(file, state, german);
    ASSERT_EQ(item.titleLines.size(), 3u);

    const RowItemTitleLine& first = item.titleLines[0];
    EXPECT_EQ(first.text, QStringLiteral("A"));
    EXPECT_EQ(first.iconName, QStringLiteral("star"));
    // Unlike the tile, a title line keeps its picture next to a symbol. With both parameters given
    // the pixel is that of image, red, and the mark is set all the same.
    EXPECT_EQ(pixel(first.iconImage), 0xffff0000);
    EXPECT_TRUE(PluginTiles::isTemplate(*first.iconImage));
    EXPECT_EQ(first.tintColorHex, QStringLiteral("red"));
    EXPECT_EQ(first.fontName, QStringLiteral("Menlo"));
    EXPECT_EQ(first.fontSize, 12.5);

    EXPECT_EQ(pixel(item.titleLines[1].iconImage), 0xff0000ff);
    EXPECT_TRUE(PluginTiles::isTemplate(*item.titleLines[1].iconImage));
    // The third line has parameters but no text, and still counts as a line.
    EXPECT_EQ(item.titleLines[2].text, QString());
    EXPECT_EQ(item.title, QStringLiteral("A"));
}

TEST(PluginTilesTest, DisplayNameDropsTheIntervalAndExtension)
{
    struct Case {
        const char* fileName;
        const char* name;
    };
    // At most two endings go: net.speed.5m.py loses both py and the interval 5m. In notes.beta.sh
    // beta is no interval and stays, and clock.1d loses its interval though no extension follows
    // it.
    const Case cases[] = {
        {"cpu.10s.sh", "cpu"},
        {"net.speed.5m.py", "net.speed"},
        {"disk.sh", "disk"},
        {"notes.beta.sh", "notes.beta"},
        {"clock.1d", "clock"},
        {"a..5m.sh", "a."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(PluginTiles::pluginDisplayName("/p/" + QString::fromUtf8(c.fileName)), QString::fromUtf8(c.name));
    }
}
