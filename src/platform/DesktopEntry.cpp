#include "platform/DesktopEntry.h"

#include "runtime/RegularFile.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringList>

namespace lumenfly {

namespace {

QString unescaped(QStringView value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype index = 0; index < value.size(); ++index) {
        if (value[index] != u'\\' || index + 1 == value.size()) {
            result += value[index];
            continue;
        }
        switch (value[++index].unicode()) {
        case 's': result += u' '; break;
        case 'n': result += u'\n'; break;
        case 't': result += u'\t'; break;
        case 'r': result += u'\r'; break;
        default: result += value[index]; break;
        }
    }
    return result;
}

// The localized keys to try, most specific first: "pt-BR" asks for Name[pt_BR], then Name[pt].
QStringList localizedNameKeys(const QString& languageCode)
{
    QString locale = languageCode;
    locale.replace(u'-', u'_');
    QStringList keys;
    if (locale.isEmpty())
        return keys;
    keys << QStringLiteral("Name[%1]").arg(locale);
    if (const auto country = locale.indexOf(u'_'); country > 0)
        keys << QStringLiteral("Name[%1]").arg(locale.left(country));
    return keys;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::read(const QString& path, const QString& languageCode)
{
    auto file = RegularFile::open(path);
    if (!file)
        return std::nullopt;
    (*file)->setTextModeEnabled(true);
    const QString text = QString::fromUtf8((*file)->readAll());

    const QStringList localizedKeys = localizedNameKeys(languageCode);
    std::optional<DesktopEntry> entry;
    QString plainName;
    int localizedRank = static_cast<int>(localizedKeys.size());
    for (const auto line : QStringView(text).split(u'\n')) {
        const auto trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            // Only the first group matters, and it must be this one.
            if (entry)
                break;
            if (trimmed != u"[Desktop Entry]")
                return std::nullopt;
            entry.emplace();
            continue;
        }
        const auto equals = trimmed.indexOf(u'=');
        if (!entry || equals <= 0)
            continue;
        const auto key = trimmed.left(equals).trimmed();
        const auto value = trimmed.mid(equals + 1).trimmed();
        if (key == u"Type")
            entry->type = value.toString();
        else if (key == u"Name")
            plainName = unescaped(value);
        else if (key == u"NoDisplay")
            entry->noDisplay = value == u"true";
        else if (key == u"Hidden")
            entry->hidden = value == u"true";
        else if (key == u"TryExec")
            entry->tryExec = unescaped(value);
        else if (key == u"Exec")
            entry->exec = unescaped(value);
        else if (key == u"Icon")
            entry->icon = unescaped(value);
        else if (key == u"Path")
            entry->workingDirectory = unescaped(value);
        else if (key == u"Terminal")
            entry->terminal = value == u"true";
        else if (key == u"StartupWMClass")
            entry->startupWMClass = unescaped(value);
        else if (key == u"Categories")
            entry->categories = unescaped(value).split(u';', Qt::SkipEmptyParts);
        else if (const auto rank = static_cast<int>(localizedKeys.indexOf(key)); rank >= 0 && rank < localizedRank) {
            entry->name = unescaped(value);
            localizedRank = rank;
        }
    }
    if (entry && entry->name.isEmpty())
        entry->name = plainName;
    return entry;
}

bool DesktopEntry::isShownApplication() const
{
    if (type != u"Application" || noDisplay || hidden)
        return false;
    return tryExec.isEmpty() || !QStandardPaths::findExecutable(tryExec).isEmpty();
}

} // namespace lumenfly
