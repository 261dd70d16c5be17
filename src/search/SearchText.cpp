#include "search/SearchText.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>

namespace lumenfly::SearchText {

namespace {

// The code point starting at `index`, and how many UTF-16 units it takes.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype index)
{
    const QChar unit = text[index];
    if (unit.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(unit, text[index + 1]), 2};
    return {unit.unicode(), 1};
}

char32_t firstCodePoint(QStringView character)
{
    return character.isEmpty() ? 0 : codePointAt(character, 0).first;
}

QString foldAnyText(QStringView text)
{
    // Decomposed first, so that folding sees base letters ("İ" becomes "i" and a dot) and the
    // marks, its own included, can go. Hangul stays decomposed, which still splits into the
    // same characters.
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
    QString bare;
    bare.reserve(decomposed.size());
    for (qsizetype index = 0; index < decomposed.size();) {
        const auto [codePoint, length] = codePointAt(decomposed, index);
        index += length;
        const char32_t folded = QChar::toCaseFolded(codePoint);
        if (!QChar::isMark(folded))
            bare.append(QStringView(QChar::fromUcs4(folded)));
    }
    return bare;
}

// Below the combining marks no unit combines with its neighbours, so such text folds unit by
// unit: through this table, made once by the general rule.
constexpr char16_t latinEnd = 0x300;
constexpr char16_t notOneUnit = 0xFFFF;

const std::array<char16_t, latinEnd>& latinFolds()
{
    static const auto table = [] {
        std::array<char16_t, latinEnd> folds {};
        for (char16_t unit = 0; unit < latinEnd; ++unit) {
            const QString folded = foldAnyText(QStringView(&unit, 1));
            folds[unit] = folded.size() == 1 ? folded[0].unicode() : notOneUnit;
        }
        return folds;
    }();
    return table;
}

} // namespace

bool isAscii(QStringView text)
{
    for (const QChar unit : text)
        if (unit.unicode() >= 0x80)
            return false;
    return true;
}

QString fold(QStringView text)
{
    if (isAscii(text))
        return text.toString().toLower();
    const auto& table = latinFolds();
    QString folded(text.size(), Qt::Uninitialized);
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char16_t unit = text[index].unicode();
        if (unit >= latinEnd || table[unit] == notOneUnit)
            return foldAnyText(text);
        folded[index] = QChar(table[unit]);
    }
    return folded;
}

bool isOneUnitPerCharacter(QStringView text)
{
    // Below the combining marks every unit stands alone, but for a CR-LF pair.
    return std::ranges::all_of(text, [](QChar unit) { return unit.unicode() < latinEnd && unit != u'\r'; });
}

Characters characters(QString text)
{
    Characters result;
    if (!isOneUnitPerCharacter(text)) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        result.bounds.push_back(0);
        for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
            result.bounds.push_back(next);
    }
    result.text = std::move(text);
    return result;
}

CharacterClass classOfNonASCII(QStringView character)
{
    switch (QChar::category(firstCodePoint(character))) {
    case QChar::Letter_Lowercase:
        return {true, false, true, false};
    case QChar::Letter_Uppercase:
        return {true, false, false, true};
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
        return {true, false, false, false};
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return {false, true, false, false};
    default:
        return {};
    }
}

bool isWhitespace(QStringView character)
{
    return QChar::isSpace(firstCodePoint(character));
}

namespace {

// The C locale collates by code unit, which knows neither case nor numbers.
QLocale collationLocale()
{
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
}

} // namespace

LocalizedStandardOrder::LocalizedStandardOrder() : collator(collationLocale())
{
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
}

} // namespace lumenfly::SearchText
