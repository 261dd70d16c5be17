/*
 * Turns a plugin's file name, stored state and parsed output into the tile a row draws. tileItem
 * tests the state in a fixed order (refusal, missing permission, time-out, no output) and returns
 * at the first that applies, so header lines are drawn only for a plugin that passed all four.
 * Header items take their text from displayText and their image from picture, with makeTitleLine
 * joining the two when there are several. Nothing is kept between calls.
 */
#include "plugins/PluginTiles.h"

#include "runtime/Localization.h"
#include "runtime/TextRules.h"

#include <QFileInfo>

namespace lumenfly::PluginTiles {
namespace {

const QString templateKey = QStringLiteral("lumenfly.template");
constexpr int maximumTitleLines = 3;

// Bytes that Qt cannot decode count as no picture, so a caller never gets a null image.
std::optional<QImage> pictureFrom(const std::optional<QByteArray>& data)
{
    if (!data)
        return std::nullopt;
    QImage image = QImage::fromData(*data);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

QString displayText(const PluginItem& item)
{
    QString text = item.params.trim ? trimmedBlanks(item.text).toString() : item.text;
    // A length of zero or less cuts nothing. The ellipsis is added after the cut, so a shortened
    // text is one character longer than the part kept.
    if (item.params.length && *item.params.length > 0) {
        if (const qsizetype cut = characterCutPosition(text, *item.params.length); cut < text.size())
            text = text.left(cut) + QStringLiteral("…");
    }
    return text;
}

std::optional<QImage> picture(const PluginItem& item)
{
    // Image data that is present but undecodable falls through to the template data, just as
    // absent data does.
    if (auto image = pictureFrom(item.params.image))
        return image;
    return pictureFrom(item.params.templateImage);
}

void markAsTemplate(QImage& image)
{
    image.setText(templateKey, QStringLiteral("1"));
}

bool isTemplate(const QImage& image)
{
    return image.text(templateKey) == u"1";
}

QString pluginDisplayName(const QString& file)
{
    const QString name = QFileInfo(file).fileName();
    const QStringList parts = name.split(u'.');
    // The last two parts go only when the one before the extension parses as an interval:
    // "a.b.10s.sh" has four parts and leaves "a.b".
    if (parts.size() >= 3 && PluginInterval::parse(parts[parts.size() - 2]))
        return parts.mid(0, parts.size() - 2).join(u'.');
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 is no extension: cutting ".tool" there would leave an empty name, so it
    // stays whole.
    return dot > 0 ? name.left(dot) : name;
}

RowItemTitleLine makeTitleLine(const PluginItem& item)
{
    RowItemTitleLine line;
    line.text = displayText(item);
    line.iconName = item.params.sfimage;
    line.iconImage = picture(item);
    if (line.iconImage && item.params.templateImage)
        markAsTemplate(*line.iconImage);
    line.tintColorHex = item.params.color;
    line.fontName = item.params.font;
    line.fontSize = item.params.size;
    return line;
}

RowItem tileItem(const QString& file, const PluginState& state, const Localization& localization)
{
    RowItem item;
    // Set before the first return, so a refused or waiting tile can be traced to its file as well.
    item.id = QStringLiteral("plugin-") + file;
    item.userData = file;
    const QString name = pluginDisplayName(file);
    // Comes before the permission test because a refusal holds even when isAllowed is true.
    if (state.refusal) {
        // On lines of their own: the reason would not fit beside the name in one.
        const QString reason = pluginFileProblemText(*state.refusal, localization);
        item.title = name + QStringLiteral(" — ") + reason;
        RowItemTitleLine nameLine;
        nameLine.text = name;
        nameLine.iconName = QStringLiteral("lock");
        nameLine.tintColorHex = QStringLiteral("orange");
        RowItemTitleLine reasonLine;
        reasonLine.text = reason;
        reasonLine.tintColorHex = QStringLiteral("orange");
        item.titleLines = {nameLine, reasonLine};
        return item;
    }
    if (!state.isAllowed) {
        item.title = localization.localizedString(QStringLiteral("plugins.newPluginTile"));
        item.iconName = QStringLiteral("hand.raised");
        item.tintColorHex = QStringLiteral("orange");
        return item;
    }
    // Tested before the output, so output held in the state is not drawn after a time-out.
    if (state.timedOut) {
        item.title = name + QStringLiteral(" — ") + localization.localizedString(QStringLiteral("plugins.timedOut"));
        item.iconName = QStringLiteral("clock");
        item.tintColorHex = QStringLiteral("orange");
        return item;
    }
    if (!state.output) {
        item.title = name;
        item.iconName = QStringLiteral("waveform");
        return item;
    }
    const auto& header = state.output->headerLines;
    if (header.size() >= 2) {
        // Five header items give three lines; the last two are dropped.
        for (std::size_t index = 0; index < header.size() && index < maximumTitleLines; ++index)
            item.titleLines.push_back(makeTitleLine(header[index]));
        // With at least two header items the loop has added a line, so front() exists.
        item.title = item.titleLines.front().text;
        return item;
    }
    if (header.size() == 1) {
        const PluginItem& line = header.front();
        const QString text = displayText(line);
        // An item may carry just an icon or blanks; the plugin's name then keeps the tile from
        // having no title.
        item.title = text.isEmpty() ? name : text;
        item.iconName = line.params.sfimage;
        // A named icon wins, and the image data is then not even decoded.
        if (!line.params.sfimage)
            item.iconImage = picture(line);
        item.tintColorHex = line.params.color;
        return item;
    }
    // Output without header items still gets a titled tile: the name under the same text rules as
    // an item, or unchanged when they leave nothing.
    const QString trimmedName = displayText(PluginItem {name, {}, {}, false});
    item.title = trimmedName.isEmpty() ? name : trimmedName;
    return item;
}

} // namespace lumenfly::PluginTiles
