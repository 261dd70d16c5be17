/*
 * Turns the text a plugin printed into tile items and a menu tree. PluginOutput::parse() cuts the
 * text, unifies line ends and parses lines as tiles up to the first "---"; the rest goes to
 * buildMenuItems(). That takes each line's depth from splitDepth() and hangs the item under the
 * latest one above it. Both ways use PluginItem::parse(), which splits off the parameters for
 * PluginParams::parse() and apply().
 */
#include "plugins/PluginOutput.h"

#include "runtime/Base64.h"
#include "runtime/TextRules.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace lumenfly {
namespace {

// The blanks are part of the separator, so "a|b" stays plain text.
constexpr QStringView parameterSeparator = u" | ";
constexpr QStringView headerEnd = u"---";
// paramN beyond this is dropped, so a stray large N cannot size a list that does not fit in memory.
constexpr int maximumParamNumber = 64;

bool isDashesOnly(QStringView text)
{
    // The emptiness test is needed because all_of() is true for an empty range.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'-'; });
}

// A decimal number in the C locale, the whole value, finite.
std::optional<double> parseFiniteDouble(QStringView value)
{
    // from_chars() takes no leading plus, so one is removed: "+5" becomes "5". In "+-5" it stays
    // and makes the parse fail, where removing it would give -5.
    QByteArray bytes = value.toUtf8();
    if (bytes.startsWith('+') && bytes.size() > 1 && bytes[1] != '-')
        bytes.remove(0, 1);
    double number = 0;
    const char* end = bytes.constData() + bytes.size();
    const auto [stop, error] = std::from_chars(bytes.constData(), end, number);
    // The stop test refuses "12px"; the finite test is for "inf" and "nan", which from_chars()
    // accepts.
    if (error != std::errc() || stop != end || !std::isfinite(number))
        return std::nullopt;
    return number;
}

} // namespace

bool isTruthy(QStringView value)
{
    // Lower-cased, not case-folded: folding would take "yeſ" (long s) for "yes".
    const QString lower = value.toString().toLower();
    return lower == u"true" || lower == u"yes" || lower == u"1";
}

void PluginParams::apply(const QString& key, const QString& value, std::vector<std::pair<int, QString>>& paramValues)
{
    // Keys match in any letter case and unknown ones are ignored. A repeated text key overwrites
    // the earlier value, while an unreadable size or length leaves the earlier one standing.
    const QString name = key.toLower();
    if (name == u"color") {
        color = value;
    } else if (name == u"href") {
        href = value;
    } else if (name == u"bash" || name == u"shell") {
        bash = value;
    } else if (name == u"terminal") {
        terminal = isTruthy(value);
    } else if (name == u"refresh") {
        refresh = isTruthy(value);
    } else if (name == u"image") {
        image = decodePaddedBase64(value.toLatin1());
    } else if (name == u"templateimage") {
        templateImage = decodePaddedBase64(value.toLatin1());
    } else if (name == u"sfimage") {
        sfimage = value;
    } else if (name == u"font") {
        font = value;
    } else if (name == u"size") {
        if (const auto number = parseFiniteDouble(value))
            size = number;
    } else if (name == u"length") {
        if (const auto number = parseDecimalInteger(value); number && *number > 0)
            length = number;
    } else if (name == u"trim") {
        trim = isTruthy(value);
    } else if (name.startsWith(u"param")) {
        // "param3" leaves "3" after the five letters; "param0" and "param65" fall outside the
        // range and are dropped.
        if (const auto number = parseDecimalInteger(QStringView(name).sliced(5));
            number && *number >= 1 && *number <= maximumParamNumber)
            paramValues.emplace_back(static_cast<int>(*number), value);
    }
}

PluginParams PluginParams::parse(QStringView text)
{
    PluginParams params;
    std::vector<std::pair<int, QString>> paramValues;
    qsizetype position = 0;
    const qsizetype end = text.size();
    while (position < end) {
        while (position < end && text[position] == u' ')
            ++position;
        if (position >= end)
            break;
        // The key is everything up to the next equals sign, so a stray word joins the key after
        // it: "x color=red" yields the unknown key "x color".
        const qsizetype equals = text.indexOf(u'=', position);
        if (equals < 0)
            break;
        const QString key = trimmedBlanks(text.sliced(position, equals - position)).toString();
        position = equals + 1;
        while (position < end && text[position] == u' ')
            ++position;
        QString value;
        // Quotes let a value hold blanks, with no escape for a quote inside. In bash="a b" the
        // quotes sit at 5 and 9, so three characters are taken from 6 and reading goes on at 10.
        // An unclosed quote takes the rest of the line.
        if (position < end && text[position] == u'"') {
            const qsizetype close = text.indexOf(u'"', position + 1);
            const qsizetype stop = close < 0 ? end : close;
            value = text.sliced(position + 1, stop - position - 1).toString();
            position = close < 0 ? end : close + 1;
        } else if (position < end) {
            qsizetype space = text.indexOf(u' ', position);
            if (space < 0)
                space = end;
            value = text.sliced(position, space - position).toString();
            position = space;
        }
        params.apply(key, value, paramValues);
    }
    if (!paramValues.empty()) {
        // Pairs compare by number first, so the largest pair holds the highest N. With param1=a
        // and param3=c the list gets three entries, the second empty; for a repeated N the last
        // value wins.
        const int count = std::max_element(paramValues.begin(), paramValues.end())->first;
        params.bashParams = QStringList(count, QString());
        for (const auto& [number, value] : paramValues)
            params.bashParams[number - 1] = value;
    }
    return params;
}

PluginItem PluginItem::parse(QStringView line)
{
    PluginItem item;
    // Only the first separator splits the line; later ones belong to the parameters.
    const qsizetype separator = line.indexOf(parameterSeparator);
    if (separator < 0) {
        item.text = line.toString();
        return item;
    }
    item.text = line.first(separator).toString();
    item.params = PluginParams::parse(line.sliced(separator + parameterSeparator.size()));
    return item;
}

std::pair<int, QString> PluginOutput::splitDepth(QStringView line)
{
    const QStringView trimmed = trimmedBlanks(line);
    // A line of dashes alone is a separator with two extra dashes per level: "---" has depth 0 and
    // "-----" has (5 - 3) / 2 = 1. One or two dashes stay text.
    if (isDashesOnly(trimmed)) {
        if (trimmed.size() < 3)
            return {0, trimmed.toString()};
        return {static_cast<int>(std::min<qsizetype>((trimmed.size() - 3) / 2, INT_MAX)), headerEnd.toString()};
    }
    qsizetype position = 0;
    while (position < line.size() && line[position] == u' ')
        ++position;
    const qsizetype dashesStart = position;
    while (position < line.size() && line[position] == u'-')
        ++position;
    const qsizetype dashes = position - dashesStart;
    // Two dashes make a level and an odd one goes back to the text: "--Open" gives depth 1 and
    // "Open", "---Open" depth 1 and "-Open". After an even run one blank is dropped too.
    if (dashes % 2 == 1)
        --position;
    else if (dashes > 0 && position < line.size() && line[position] == u' ')
        ++position;
    return {static_cast<int>(std::min<qsizetype>(dashes / 2, INT_MAX)), line.sliced(position).toString()};
}

std::vector<PluginItem> PluginOutput::buildMenuItems(const QStringList& lines)
{
    std::vector<PluginItem> result;
    // Indexes from the top list down to the latest item. Pointers would dangle once push_back()
    // reallocates a list.
    std::vector<std::size_t> path;
    for (const QString& line : lines) {
        auto [depth, text] = splitDepth(line);
        depth = std::min(depth, maximumDepth);
        const QStringView trimmed = trimmedBlanks(text);
        PluginItem item;
        if (trimmed == headerEnd)
            item.separator = true;
        else if (trimmed.isEmpty())
            continue;
        else
            item = PluginItem::parse(text);

        // Keeps only the ancestors of this line. A line that skips a level has fewer ancestors
        // than its depth and lands under the latest item: depth 2 right after a first line of
        // depth 0 becomes that line's child.
        if (path.size() > static_cast<std::size_t>(depth))
            path.resize(static_cast<std::size_t>(depth));
        std::vector<PluginItem>* list = &result;
        for (const std::size_t position : path)
            list = &(*list)[position].children;
        list->push_back(std::move(item));
        path.push_back(list->size() - 1);
    }
    return result;
}

PluginOutput PluginOutput::parse(const QString& text)
{
    QString normalized = text.left(characterCutPosition(text, characterLimit));
    // Pairs go first; otherwise each "\r\n" would turn into two line ends.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');

    PluginOutput output;
    QStringList body;
    bool isInHeader = true;
    for (const QStringView line : QStringView(normalized).split(u'\n')) {
        if (!isInHeader) {
            body.append(line.toString());
            continue;
        }
        const QStringView trimmed = trimmedBlanks(line);
        // Exactly three dashes end the header, so "----" is still a tile line. Without such a line
        // the menu stays empty.
        if (trimmed == headerEnd)
            isInHeader = false;
        else if (!trimmed.isEmpty())
            output.headerLines.push_back(PluginItem::parse(line));
    }
    output.menuItems = buildMenuItems(body);
    return output;
}

} // namespace lumenfly
