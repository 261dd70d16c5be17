#include "runtime/TextRules.h"

#include <QTextBoundaryFinder>

#include <limits>

namespace lumenfly {
namespace {

// Below U+0300 each character is a cluster of its own, CR LF aside, unless an extending one
// follows; such text, the usual kind, is counted without the Unicode tables. Absent otherwise.
std::optional<qsizetype> simpleCutPosition(const QString& text, qsizetype limit)
{
    constexpr char16_t firstExtending = 0x300;
    qsizetype count = 0;
    qsizetype position = 0;
    while (position < text.size()) {
        if (text[position].unicode() >= firstExtending)
            return std::nullopt;
        const bool isCrLf = text[position] == u'\r' && position + 1 < text.size() && text[position + 1] == u'\n';
        position += isCrLf ? 2 : 1;
        if (++count == limit)
            break;
    }
    if (position < text.size() && text[position].unicode() >= firstExtending)
        return std::nullopt;
    return position;
}

} // namespace

bool isBlank(QChar character)
{
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

QStringView trimmedBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

qsizetype characterCutPosition(const QString& text, qsizetype limit)
{
    if (limit <= 0)
        return 0;
    // A character is at least one UTF-16 unit, so a text this short cannot be over the limit.
    if (text.size() <= limit)
        return text.size();
    if (const auto position = simpleCutPosition(text, limit))
        return *position;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++count == limit)
            return finder.position();
    }
    return text.size();
}

std::optional<std::int64_t> parseDecimalInteger(QStringView text)
{
    const bool isNegative = text.startsWith(u'-');
    if (isNegative || text.startsWith(u'+'))
        text = text.sliced(1);
    if (text.isEmpty())
        return std::nullopt;
    // Gathered as a negative number, whose range holds the smallest value too.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        if (unit < u'0' || unit > u'9')
            return std::nullopt;
        const int digit = unit - u'0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!isNegative) {
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

QString shellQuoted(QString text)
{
    text.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + text + u'\'';
}

} // namespace lumenfly
