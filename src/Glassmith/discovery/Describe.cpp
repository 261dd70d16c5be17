/*
 * Turns numbers, rectangles, flags, optional texts and integer lists into the plain text used in
 * log contexts.
 */
#include "Glassmith/discovery/Describe.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace glassmith::describe {

QString number(double value)
{
    // Fixed notation: log readers compare plain decimals, and 100000 must not read "1e+05".
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    // 100000 becomes "100000.0" and 0.5 stays as it is; infinity and NaN get no suffix, as "inf.0"
    // would be no number.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString rect(const lumenfly::RectF& rect)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(number(rect.origin.x), number(rect.origin.y), number(rect.size.width), number(rect.size.height));
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString orNil(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("nil");
}

QString list(const std::vector<std::int64_t>& values)
{
    QStringList parts;
    for (auto value : values)
        parts << QString::number(value);
    // An empty list gives "[]", since joining no parts yields an empty text.
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace glassmith::describe
