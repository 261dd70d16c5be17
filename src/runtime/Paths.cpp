/*
 * Works out each folder from the environment lookup given at construction, falling back to places
 * below the home folder. Nothing is cached, so each call asks the lookup again, and no folder is
 * created here. Only downloadsFolder reads a file, since its location comes from the user's own
 * settings.
 */
#include "runtime/Paths.h"

#include "runtime/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace lumenfly {

namespace {

// The value of `NAME=value` as the shell that sources user-dirs.dirs would see it: quotes removed,
// backslash escapes undone, $HOME and ${HOME} expanded; the file holds nothing else.
QString shellValue(QStringView text, const QString& home)
{
    // With the home folder /home/me, the text "$HOME/My Files" in double quotes, followed by a
    // space and a comment, becomes /home/me/My Files.
    QString value;
    bool isQuoted = false;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar character = text[index];
        if (character == u'"') {
            isQuoted = !isQuoted;
        } else if (character == u'\\' && index + 1 < text.size()) {
            // The escaped character is taken as it is, so \$HOME is not expanded. A backslash at
            // the very end has nothing to escape and is kept.
            value += text[++index];
        } else if (character == u'$' && text.sliced(index).startsWith(u"${HOME}")) {
            value += home;
            // One less than the seven characters of ${HOME}, because the loop steps over the last
            // one; the same goes for the 4 below.
            index += 6;
        } else if (character == u'$' && text.sliced(index).startsWith(u"$HOME")) {
            value += home;
            index += 4;
        } else if (!isQuoted && (character == u'#' || character.isSpace())) {
            // A space or # ends the value only outside quotes.
            break;
        } else {
            value += character;
        }
    }
    return value;
}

} // namespace

Paths::Environment Paths::processEnvironment()
{
    return [](const char* name) -> std::optional<QString> {
        if (const char* value = std::getenv(name))
            return QString::fromLocal8Bit(value);
        // An unset variable stays distinct from one that is set but empty.
        return std::nullopt;
    };
}

Paths Paths::fromEnvironment()
{
    return Paths(processEnvironment());
}

Paths::Paths(Environment environment) : environment(std::move(environment)) {}

QString Paths::homeFolder() const
{
    const auto home = environment("HOME");
    // An unset or relative HOME is passed over in favour of Qt's own answer.
    if (home && QDir::isAbsolutePath(*home))
        return QDir::cleanPath(*home);
    return QDir::homePath();
}

QString Paths::baseFolder(const char* variable, const char* fallbackBelowHome) const
{
    // A relative value is invalid and must be ignored.
    const auto value = environment(variable);
    if (value && !value->isEmpty() && QDir::isAbsolutePath(*value))
        return QDir::cleanPath(*value);
    return QDir(homeFolder()).filePath(QString::fromUtf8(fallbackBelowHome));
}

QString Paths::dataFolder() const
{
    return baseFolder("XDG_DATA_HOME", ".local/share");
}

QString Paths::applicationSupportFolder() const
{
    return QDir(dataFolder()).filePath(QStringLiteral("Lumenfly 7"));
}

QString Paths::cachesFolder() const
{
    return baseFolder("XDG_CACHE_HOME", ".cache");
}

QString Paths::applicationCachesFolder(const QString& bundleIdentifier) const
{
    // An empty name would otherwise lead to the caches folder itself, which other applications
    // share.
    return QDir(cachesFolder()).filePath(bundleIdentifier.isEmpty() ? QStringLiteral("Lumenfly-7") : bundleIdentifier);
}

QString Paths::configFolder() const
{
    return baseFolder("XDG_CONFIG_HOME", ".config");
}

QString Paths::downloadsFolder() const
{
    const QString home = homeFolder();
    std::optional<QString> named;
    if (auto file = RegularFile::open(QDir(configFolder()).filePath(QStringLiteral("user-dirs.dirs")))) {
        // The equals sign is part of the key, so longer names and commented-out lines do not
        // match.
        static const QString key = QStringLiteral("XDG_DOWNLOAD_DIR=");
        // Sourced by a shell: the last assignment wins.
        for (const QByteArray& line : (*file)->readAll().split('\n')) {
            const QString text = QString::fromUtf8(line).trimmed();
            if (text.startsWith(key))
                named = shellValue(QStringView(text).sliced(key.size()), home);
        }
    }
    // The last assignment alone counts: if it is relative or its folder does not exist, the result
    // is the home folder, not an earlier assignment.
    if (named && QDir::isAbsolutePath(*named) && QFileInfo(*named).isDir())
        return QDir::cleanPath(*named);
    return home;
}

} // namespace lumenfly
