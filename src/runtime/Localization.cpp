/*
 * Turns a key into display text. The JSON resources are parsed once into one hash per language; a
 * lookup tries the requested language, then English, and whatever it finds, or else the bare key,
 * goes through the placeholder formatter. The tables are shared by all callers and only read after
 * they are built, so lookups take no lock. A table that cannot be opened or parsed is left out,
 * which sends its language to the English texts.
 */
#include "runtime/Localization.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace lumenfly {

namespace {

using StringTable = QHash<QString, QString>;

const QString englishCode = QStringLiteral("en");

const QHash<QString, StringTable>& stringTables()
{
    // Read once, on first use from whichever thread comes first; never changed afterwards.
    static const auto tables = [] {
        QHash<QString, StringTable> result;
        const QDir folder(QStringLiteral(":/strings"));
        for (const auto& entry : folder.entryInfoList({QStringLiteral("*.json")}, QDir::Files)) {
            QFile file(entry.filePath());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // Malformed JSON gives a null document, which the object check below also turns away.
            const auto document = QJsonDocument::fromJson(file.readAll());
            if (!document.isObject())
                continue;
            StringTable table;
            const auto object = document.object();
            for (auto item = object.begin(); item != object.end(); ++item) {
                // A value that is not a string is skipped, so its key counts as absent and falls
                // back like a missing one.
                if (item->isString())
                    table.insert(item.key(), item->toString());
            }
            // The file name is the language code: "pt-BR.json" is filed under "pt-BR".
            result.insert(entry.completeBaseName(), table);
        }
        return result;
    }();
    return tables;
}

std::optional<QString> lookUp(const QString& languageCode, const QString& key)
{
    const auto& tables = stringTables();
    // The code must match exactly; "pt-BR" is not retried as "pt".
    const auto table = tables.constFind(languageCode);
    if (table == tables.constEnd())
        return std::nullopt;
    const auto text = table->constFind(key);
    if (text == table->constEnd())
        return std::nullopt;
    return *text;
}

bool isAsciiDigit(QChar character)
{
    return character >= u'0' && character <= u'9';
}

// The printf-style placeholders the string tables use; anything else after a "%" stays as written.
QString format(const QString& text, std::span<const LocalizedArgument> arguments)
{
    static const QString conversions[] = {QStringLiteral("lld"), QStringLiteral("ld"), QStringLiteral("d"), QStringLiteral("@")};
    QString result;
    result.reserve(text.size());
    std::size_t nextArgument = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text[index] != u'%') {
            result += text[index];
            continue;
        }
        auto cursor = index + 1;
        if (cursor < text.size() && text[cursor] == u'%') {
            result += u'%';
            index = cursor;
            continue;
        }
        // A positional placeholder leaves nextArgument alone, so "%2$@ %@" with the arguments a
        // and b gives "b a".
        std::optional<std::size_t> position;
        auto digitsEnd = cursor;
        while (digitsEnd < text.size() && isAsciiDigit(text[digitsEnd]))
            ++digitsEnd;
        // Digits are a position only when "$" follows. In "%5d" they are not consumed, no
        // conversion matches at "5", and the text stays "%5d".
        if (digitsEnd > cursor && digitsEnd < text.size() && text[digitsEnd] == u'$') {
            position = text.mid(cursor, digitsEnd - cursor).toULongLong();
            cursor = digitsEnd + 1;
        }
        const QStringView rest = QStringView(text).mid(cursor);
        qsizetype conversionLength = 0;
        for (const auto& conversion : conversions) {
            if (rest.startsWith(conversion)) {
                conversionLength = conversion.size();
                break;
            }
        }
        // Only the "%" is written here; the loop then copies what follows it as ordinary text.
        if (conversionLength == 0) {
            result += u'%';
            continue;
        }
        // "%0$" and numbers too long to read (0) wrap past the end and render as nothing.
        const auto argument = position ? *position - 1 : nextArgument++;
        // The argument goes straight to the result and is not scanned again, so a "%" inside it
        // stays literal.
        if (argument < arguments.size())
            result += arguments[argument].toString();
        // Stops on the last character of the placeholder because the loop adds one: for "%lld" at
        // 0, index becomes 3 and scanning goes on at 4.
        index = cursor + conversionLength - 1;
    }
    return result;
}

} // namespace

QString lumenFlyLanguageChanged()
{
    static const QString name = QStringLiteral("lumenFlyLanguageChanged");
    return name;
}

QString Localization::languageCode() const
{
    return source ? source() : englishCode;
}

namespace detail {

QString localizedString(const QString& languageCode, const QString& key, std::span<const LocalizedArgument> arguments)
{
    const auto text = lookUp(languageCode, key).or_else([&] { return lookUp(englishCode, key); });
    // Formatting runs even without arguments, so "%%" in a table text comes out as a single "%"
    // either way.
    return format(text.value_or(key), arguments);
}

} // namespace detail

} // namespace lumenfly
