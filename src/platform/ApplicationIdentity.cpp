/*
 * Matches X clients to installed applications through hash indexes built once from desktop
 * entries. The constructor files the position of each usable entry in the applications vector
 * under its id, window class, program and path. Lookups turn a key back into a position, and
 * identify() tries one kind of key after another before it falls back to the bare WM_CLASS text.
 * Positions stay valid only as long as the vector keeps its order.
 */
#include "platform/ApplicationIdentity.h"

#include <QFileInfo>
#include <QStringList>

namespace lumenfly {

namespace {

const QString desktopSuffix = QStringLiteral(".desktop");

// The words of a command line, quotes undone; lenient, since a program name is all that is wanted.
QStringList words(const QString& commandLine)
{
    // Quotes may open inside a word: a"b c"d gives the single word ab cd. The flag, not the length
    // of the text, marks a word, so "" yields an empty one.
    QStringList result;
    QString word;
    bool inWord = false;
    for (qsizetype index = 0; index < commandLine.size(); ++index) {
        const QChar character = commandLine[index];
        if (character == u'"') {
            inWord = true;
            // Stops on the closing quote, which the outer loop's increment then skips; without one
            // the word runs to the end. A backslash in quotes makes the next character literal.
            for (++index; index < commandLine.size() && commandLine[index] != u'"'; ++index) {
                if (commandLine[index] == u'\\' && index + 1 < commandLine.size())
                    ++index;
                word += commandLine[index];
            }
        } else if (character == u' ' || character == u'\t' || character == u'\n') {
            if (inWord)
                result << word;
            word.clear();
            inWord = false;
        } else {
            word += character;
            inWord = true;
        }
    }
    if (inWord)
        result << word;
    return result;
}

// The file name of the program an Exec line runs, past an "env NAME=value" prefix.
QString execProgram(const QString& exec)
{
    const QStringList arguments = words(exec);
    qsizetype first = 0;
    // For "env GDK_BACKEND=x11 /usr/bin/foo %U" this passes over env and the assignment, and the
    // result is "foo".
    if (first < arguments.size() && QFileInfo(arguments[first]).fileName() == u"env") {
        ++first;
        while (first < arguments.size() && arguments[first].contains(u'='))
            ++first;
    }
    if (first >= arguments.size())
        return {};
    return QFileInfo(arguments[first]).fileName();
}

// QHash::insert() would replace an existing position, so the check is what lets the earlier entry
// keep its key. Empty keys are dropped, or entries lacking a value would share one.
void insertFirst(QHash<QString, qsizetype>& index, const QString& key, qsizetype position)
{
    if (!key.isEmpty() && !index.contains(key))
        index.insert(key, position);
}

std::optional<qsizetype> lookUp(const QHash<QString, qsizetype>& index, const std::optional<QString>& key)
{
    if (!key || key->isEmpty())
        return std::nullopt;
    if (const auto found = index.constFind(*key); found != index.constEnd())
        return *found;
    return std::nullopt;
}

std::optional<QString> lowered(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    return value->toLower();
}

} // namespace

ApplicationIdentity ApplicationIdentity::read(const DesktopApplications& applications, const QString& languageCode)
{
    return ApplicationIdentity(applications.all(languageCode));
}

ApplicationIdentity::ApplicationIdentity(std::vector<DesktopApplications::Application> all)
{
    // Earlier entries win every key: all() lists them in the folders' order.
    for (auto& application : all) {
        // A skipped entry takes no position and claims no key.
        if (application.entry.type != u"Application" || application.entry.hidden)
            continue;
        // This is the slot push_back fills at the end of the pass. The entry is moved there only
        // after its keys are read, since id refers into it.
        const auto position = static_cast<qsizetype>(applications.size());
        const QString& id = application.id;
        insertFirst(ids, id, position);
        insertFirst(startupWMClasses, application.entry.startupWMClass, position);
        insertFirst(lowerStartupWMClasses, application.entry.startupWMClass.toLower(), position);
        const QString idName = id.endsWith(desktopSuffix) ? id.chopped(desktopSuffix.size()) : id;
        insertFirst(lowerIdNames, idName.toLower(), position);
        // "org.gnome.Nautilus" is filed whole above and as "nautilus" here; an id without a dot
        // gets no last part.
        if (const auto dot = idName.lastIndexOf(u'.'); dot >= 0)
            insertFirst(lowerIdLastParts, idName.mid(dot + 1).toLower(), position);
        insertFirst(execPrograms, execProgram(application.entry.exec), position);
        insertFirst(paths, application.path, position);
        applications.push_back(std::move(application));
    }
}

ApplicationIdentity::Match ApplicationIdentity::identify(const Client& client) const
{
    std::optional<qsizetype> found;
    // The ids index is keyed by whole file ids, so the suffix has to be added before the lookup.
    if (client.gtkApplicationId && !client.gtkApplicationId->isEmpty())
        found = byId(*client.gtkApplicationId + desktopSuffix);
    if (!found)
        found = byStartupWMClass(client);
    if (!found)
        found = byIdName(client);
    if (!found)
        found = byExecutable(client);

    // With no matching application, entry stays empty and the class, or else the instance, serves
    // as identifier. If both are missing or empty, the match is empty too.
    Match match;
    if (found && *found >= 0 && *found < static_cast<qsizetype>(applications.size())) {
        const auto& application = applications[static_cast<std::size_t>(*found)];
        match.bundleIdentifier = application.id;
        match.entry = Entry {application.id, application.path, application.entry.name, application.entry.icon};
    } else if (client.wmClassName && !client.wmClassName->isEmpty()) {
        match.bundleIdentifier = client.wmClassName;
    } else if (client.wmClassInstance && !client.wmClassInstance->isEmpty()) {
        match.bundleIdentifier = client.wmClassInstance;
    }
    return match;
}

std::optional<QString> ApplicationIdentity::desktopFileIdOf(const QString& path) const
{
    auto found = lookUp(paths, path);
    // canonicalFilePath() is empty for a file that does not exist, and lookUp() turns an empty key
    // away.
    if (!found)
        found = lookUp(paths, QFileInfo(path).canonicalFilePath());
    if (found && *found >= 0 && *found < static_cast<qsizetype>(applications.size()))
        return applications[static_cast<std::size_t>(*found)].id;
    const QString fileName = QFileInfo(path).fileName();
    if (byId(fileName))
        return fileName;
    return std::nullopt;
}

std::optional<qsizetype> ApplicationIdentity::byId(const QString& desktopFileId) const
{
    return lookUp(ids, desktopFileId);
}

std::optional<qsizetype> ApplicationIdentity::byStartupWMClass(const Client& client) const
{
    // Exact spelling goes before ignored case, so an instance that matches exactly beats a class
    // that matches only in lower case.
    for (const auto& [index, key] : {std::pair {&startupWMClasses, client.wmClassName}, std::pair {&startupWMClasses, client.wmClassInstance},
             std::pair {&lowerStartupWMClasses, lowered(client.wmClassName)}, std::pair {&lowerStartupWMClasses, lowered(client.wmClassInstance)}}) {
        if (const auto found = lookUp(*index, key))
            return found;
    }
    return std::nullopt;
}

std::optional<qsizetype> ApplicationIdentity::byIdName(const Client& client) const
{
    // A whole id before the last part of another: "nautilus.desktop" before "org.gnome.Nautilus.desktop".
    for (const auto* index : {&lowerIdNames, &lowerIdLastParts}) {
        for (const auto& name : {client.wmClassName, client.wmClassInstance}) {
            if (const auto found = lookUp(*index, lowered(name)))
                return found;
        }
    }
    return std::nullopt;
}

std::optional<qsizetype> ApplicationIdentity::byExecutable(const Client& client) const
{
    if (!client.executablePath)
        return std::nullopt;
    // Only file names are compared, so the program's folder does not matter; of several entries
    // running the same program, the first listed wins.
    return lookUp(execPrograms, QFileInfo(*client.executablePath).fileName());
}

} // namespace lumenfly
