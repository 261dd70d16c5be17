/*
 * Trims blanks and parses integers without copying the text. trimmedBlanks returns a view into the
 * caller's characters, which must outlive it.
 */
#include "plugins/TextRules.h"

#include <limits>

namespace lumenfly {

bool isBlank(QChar character)
{
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

QStringView trimmedBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // In a text of blanks alone start reaches end, the second loop does nothing and the result is
    // empty.
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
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
        // Tests before multiplying, as signed overflow is undefined. At -922337203685477580 a
        // further 8 still fits and gives the lowest value, while a 9 is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    // The lowest value has no positive counterpart: 9223372036854775808 parses with a minus sign
    // and is refused without one.
    if (!isNegative) {
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace lumenfly
