#include "platform/linux/DesktopLaunch.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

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
std::expected<std::vector<Word>, DesktopLaunch::Error> words(const QString& line)
{
    using Error = DesktopLaunch::Error;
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
std::expected<QString, DesktopLaunch::Error> quotedText(const QString& text)
{
    QString result;
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text[index] != u'%') {
            result += text[index];
            continue;
        }
        if (index + 1 >= text.size())
            return std::unexpected(DesktopLaunch::Error::unknownFieldCode);
        if (text[++index] != u'%')
            return std::unexpected(DesktopLaunch::Error::fieldCodeInQuotes);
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

std::expected<QStringList, DesktopLaunch::Error> expanded(const QString& word, const Expansion& expansion)
{
    using Error = DesktopLaunch::Error;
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
std::expected<std::optional<QChar>, DesktopLaunch::Error> fileCode(const std::vector<Word>& line)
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
                return std::unexpected(DesktopLaunch::Error::severalFileFieldCodes);
            found = code;
        }
    }
    return found;
}

} // namespace

std::expected<std::vector<QStringList>, DesktopLaunch::Error> DesktopLaunch::commandLines(const DesktopEntry& entry, const QString& entryPath, const QList<QUrl>& urls)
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

std::expected<std::vector<DesktopLaunch::Command>, DesktopLaunch::Error> DesktopLaunch::commands(const DesktopEntry& entry, const QString& entryPath,
    const QList<QUrl>& urls, const std::optional<QString>& terminal)
{
    if (entry.type != u"Application")
        return std::unexpected(Error::notAnApplication);
    auto lines = commandLines(entry, entryPath, urls);
    if (!lines)
        return std::unexpected(lines.error());
    if (entry.terminal && !terminal)
        return std::unexpected(Error::noTerminal);
    std::vector<Command> result;
    for (auto& line : *lines) {
        if (entry.terminal)
            result.push_back({*terminal, QStringList {QStringLiteral("-e")} + line, entry.workingDirectory});
        else
            result.push_back({line.front(), line.mid(1), entry.workingDirectory});
    }
    return result;
}

std::optional<QString> DesktopLaunch::launch(const QString& entryPath, const QString& languageCode, const QList<QUrl>& urls)
{
    const auto entry = DesktopEntry::read(entryPath, languageCode);
    if (!entry)
        return QStringLiteral("“%1” is not an application.").arg(entryPath);
    if (!entry->tryExec.isEmpty() && QStandardPaths::findExecutable(entry->tryExec).isEmpty())
        return QStringLiteral("“%1” is not installed.").arg(entry->tryExec);
    std::optional<QString> terminal;
    if (const QString found = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator")); !found.isEmpty())
        terminal = found;
    const auto planned = commands(*entry, entryPath, urls, terminal);
    if (!planned)
        return QStringLiteral("“%1” cannot be started: %2").arg(entryPath, describe(planned.error()));
    for (const auto& command : *planned) {
        // A bare name is looked up here so a missing program is reported, not left to a failed exec.
        QString program = command.program;
        if (!program.contains(u'/'))
            program = QStandardPaths::findExecutable(program);
        else if (QFileInfo(program).isRelative() && !command.workingDirectory.isEmpty())
            program = QDir(command.workingDirectory).absoluteFilePath(program);
        if (program.isEmpty() || !QFileInfo(program).isExecutable())
            return QStringLiteral("“%1” could not be found.").arg(command.program);
        if (!QProcess::startDetached(program, command.arguments, command.workingDirectory))
            return QStringLiteral("“%1” could not be started.").arg(program);
    }
    return std::nullopt;
}

QString DesktopLaunch::describe(Error error)
{
    switch (error) {
    case Error::notAnApplication: return QStringLiteral("it is not an application.");
    case Error::noCommand: return QStringLiteral("it has no command.");
    case Error::unbalancedQuote: return QStringLiteral("its command has a quote that is not closed.");
    case Error::misplacedQuote: return QStringLiteral("its command quotes part of an argument.");
    case Error::invalidEscape: return QStringLiteral("its command escapes a character that needs none.");
    case Error::unknownFieldCode: return QStringLiteral("its command has an unknown % code.");
    case Error::fieldCodeInQuotes: return QStringLiteral("its command has a % code inside quotes.");
    case Error::fieldCodeNotAlone: return QStringLiteral("its command joins a list code to other text.");
    case Error::severalFileFieldCodes: return QStringLiteral("its command takes files more than once.");
    case Error::noTerminal: return QStringLiteral("it needs a terminal, and none was found.");
    }
    return {};
}

} // namespace lumenfly
