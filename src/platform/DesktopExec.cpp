#include "platform/DesktopExec.h"

namespace lumenfly {

namespace {

struct Word {
    QString text;
    bool isQuoted = false;
};

bool isSeparator(QChar character)
{
    return character == u' ' || character == u'\t' || character == u'\n';
}

// Splits the line and undoes the quoting; field codes stay for the caller, which must know whether
// a word was quoted.
std::expected<std::vector<Word>, DesktopExec::Error> words(const QString& line)
{
    using Error = DesktopExec::Error;
    std::vector<Word> result;
    qsizetype index = 0;
    while (index < line.size()) {
        if (isSeparator(line[index])) {
            ++index;
            continue;
        }
        Word word;
        if (line[index] == u'"') {
            word.isQuoted = true;
            for (++index;; ++index) {
                if (index >= line.size())
                    return std::unexpected(Error::unbalancedQuote);
                const QChar character = line[index];
                if (character == u'"')
                    break;
                if (character == u'\\') {
                    if (index + 1 >= line.size())
                        return std::unexpected(Error::unbalancedQuote);
                    const QChar escaped = line[index + 1];
                    if (escaped != u'"' && escaped != u'`' && escaped != u'$' && escaped != u'\\')
                        return std::unexpected(Error::invalidEscape);
                    word.text += escaped;
                    ++index;
                    continue;
                }
                word.text += character;
            }
            ++index;
            // Quotes enclose a whole argument; `"a"b` would be read differently by every shell-minded writer.
            if (index < line.size() && !isSeparator(line[index]))
                return std::unexpected(Error::misplacedQuote);
        } else {
            for (; index < line.size() && !isSeparator(line[index]); ++index) {
                const QChar character = line[index];
                // Only double quotes quote here; taking these literally would run a different command
                // than the one the author meant.
                if (character == u'"' || character == u'\'' || character == u'\\')
                    return std::unexpected(Error::misplacedQuote);
                word.text += character;
            }
        }
        result.push_back(std::move(word));
    }
    return result;
}

bool isFileCode(QChar code)
{
    return code == u'f' || code == u'F' || code == u'u' || code == u'U';
}

bool isDeprecatedCode(QChar code)
{
    return code == u'd' || code == u'D' || code == u'n' || code == u'N' || code == u'v' || code == u'm';
}

// The codes a quoted word may not hold; "%%" is only a percent sign.
std::expected<QString, DesktopExec::Error> quotedText(const QString& text)
{
    QString result;
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text[index] != u'%') {
            result += text[index];
            continue;
        }
        if (index + 1 >= text.size())
            return std::unexpected(DesktopExec::Error::unknownFieldCode);
        if (text[++index] != u'%')
            return std::unexpected(DesktopExec::Error::fieldCodeInQuotes);
        result += u'%';
    }
    return result;
}

struct Expansion {
    const DesktopEntry& entry;
    const QString& entryPath;
    // What %f and %u stand for in this command line; %F and %U take every item.
    std::optional<QString> single;
    QStringList files;
    QStringList urls;
};

std::expected<QStringList, DesktopExec::Error> expanded(const QString& word, const Expansion& expansion)
{
    using Error = DesktopExec::Error;
    if (word.size() == 2 && word[0] == u'%') {
        switch (word[1].unicode()) {
        case 'F': return expansion.files;
        case 'U': return expansion.urls;
        case 'f':
        case 'u': return expansion.single ? QStringList {*expansion.single} : QStringList {};
        case 'i': return expansion.entry.icon.isEmpty() ? QStringList {} : QStringList {QStringLiteral("--icon"), expansion.entry.icon};
        default:
            if (isDeprecatedCode(word[1]))
                return QStringList {};
            break;
        }
    }
    QString result;
    for (qsizetype index = 0; index < word.size(); ++index) {
        if (word[index] != u'%') {
            result += word[index];
            continue;
        }
        if (index + 1 >= word.size())
            return std::unexpected(Error::unknownFieldCode);
        const QChar code = word[++index];
        if (code == u'%')
            result += u'%';
        else if (code == u'f' || code == u'u')
            result += expansion.single.value_or(QString());
        else if (code == u'c')
            result += expansion.entry.name;
        else if (code == u'k')
            result += expansion.entryPath;
        else if (code == u'F' || code == u'U' || code == u'i')
            return std::unexpected(Error::fieldCodeNotAlone);
        else if (!isDeprecatedCode(code))
            return std::unexpected(Error::unknownFieldCode);
    }
    return QStringList {result};
}

// The file code the line uses, if any; more than one is an error.
std::expected<std::optional<QChar>, DesktopExec::Error> fileCode(const std::vector<Word>& line)
{
    std::optional<QChar> found;
    for (const auto& word : line) {
        if (word.isQuoted)
            continue;
        for (qsizetype index = 0; index + 1 < word.text.size(); ++index) {
            if (word.text[index] != u'%')
                continue;
            const QChar code = word.text[++index];
            if (!isFileCode(code))
                continue;
            if (found)
                return std::unexpected(DesktopExec::Error::severalFileFieldCodes);
            found = code;
        }
    }
    return found;
}

} // namespace

std::expected<std::vector<QStringList>, DesktopExec::Error> DesktopExec::commandLines(const DesktopEntry& entry, const QString& entryPath, const QList<QUrl>& urls)
{
    auto line = words(entry.exec);
    if (!line)
        return std::unexpected(line.error());
    // A program that a field code supplies would let a file name run as a command.
    if (line->empty() || (!line->front().isQuoted && QString(line->front().text).replace(QStringLiteral("%%"), QString()).contains(u'%')))
        return std::unexpected(Error::noCommand);
    const auto code = fileCode(*line);
    if (!code)
        return std::unexpected(code.error());

    Expansion expansion {entry, entryPath, std::nullopt, {}, {}};
    for (const QUrl& url : urls) {
        // A remote file would have to be fetched first; a program that takes files gets local ones only.
        if (url.isLocalFile())
            expansion.files << url.toLocalFile();
        expansion.urls << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    }
    // A line that takes one file or URL runs once for each.
    QStringList singles;
    if (*code == u'f')
        singles = expansion.files;
    else if (*code == u'u')
        singles = expansion.urls;
    if (singles.isEmpty())
        singles << QString();

    std::vector<QStringList> result;
    for (qsizetype instance = 0; instance < singles.size(); ++instance) {
        expansion.single = singles[instance].isNull() ? std::nullopt : std::optional(singles[instance]);
        QStringList arguments;
        for (const auto& word : *line) {
            if (word.isQuoted) {
                auto text = quotedText(word.text);
                if (!text)
                    return std::unexpected(text.error());
                arguments << *text;
                continue;
            }
            auto expandedWord = expanded(word.text, expansion);
            if (!expandedWord)
                return std::unexpected(expandedWord.error());
            arguments << *expandedWord;
        }
        if (arguments.isEmpty() || arguments.front().isEmpty())
            return std::unexpected(Error::noCommand);
        result.push_back(std::move(arguments));
    }
    return result;
}

} // namespace lumenfly
