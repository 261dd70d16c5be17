#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QString>
#include <QStringView>

#include <vector>

namespace lumenfly {

// The one way search folds and splits text, so names and typed queries are treated alike.
namespace SearchText {

// A text split into user-perceived characters (extended grapheme clusters).
struct Characters {
    QString text;
    // Start of each character in `text`, plus its end; empty when every UTF-16 unit is a
    // character of its own, as in most names.
    std::vector<qsizetype> bounds;

    qsizetype count() const { return bounds.empty() ? text.size() : static_cast<qsizetype>(bounds.size()) - 1; }
    QStringView at(qsizetype index) const
    {
        const QChar* units = text.constData();
        if (bounds.empty())
            return QStringView(units + index, 1);
        return QStringView(units + bounds[index], bounds[index + 1] - bounds[index]);
    }
};

// Every UTF-16 unit below 0x80, as every UTF-8 byte would be.
bool isAscii(QStringView text);
// ASCII is lowercased; anything else is decomposed, case folded and stripped of its marks, and
// left decomposed (Hangul syllables stay as their jamo), so "É" and "e" fold alike.
QString fold(QStringView text);
Characters characters(QString text);
// Whether every UTF-16 unit of the text is a character of its own: no line-break pair, nothing
// that combines or needs a surrogate.
bool isOneUnitPerCharacter(QStringView text);

// The classes of one character, from its first code point.
struct CharacterClass {
    bool isLetter = false;
    bool isNumber = false;
    bool isLowercase = false;
    bool isUppercase = false;

    bool isWordCharacter() const { return isLetter || isNumber; }
};
CharacterClass classOfNonASCII(QStringView character);
inline CharacterClass classOf(QStringView character)
{
    // Most names are ASCII; spare them the table lookup.
    const char16_t unit = character.isEmpty() ? 0 : character[0].unicode();
    if (unit >= 0x80)
        return classOfNonASCII(character);
    const bool isLower = unit >= 'a' && unit <= 'z';
    const bool isUpper = unit >= 'A' && unit <= 'Z';
    return {isLower || isUpper, unit >= '0' && unit <= '9', isLower, isUpper};
}
bool isWhitespace(QStringView character);

// Locale-aware, case-insensitive, numbers compared by value ("App 2" before "App 10").
class LocalizedStandardOrder {
public:
    LocalizedStandardOrder();
    int compare(const QString& left, const QString& right) const { return collator.compare(left, right); }
    // Compares as compare() does, cheaper when one text takes part in many comparisons.
    QCollatorSortKey sortKey(const QString& text) const { return collator.sortKey(text); }

private:
    QCollator collator;
};

} // namespace SearchText
} // namespace lumenfly
