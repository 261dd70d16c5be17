#include "platform/linux/AutostartLoginItem.h"

#include "platform/linux/DesktopEntryTemplate.h"
#include "runtime/BuildSettings.h"
#include "runtime/Paths.h"
#include "runtime/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace lumenfly {

namespace {

// The program as the Exec key takes one argument: bare when it holds no reserved character, since
// launchers that split the line on spaces would run the quotes as part of the command's name;
// otherwise quoted, with a quote, backquote, dollar or backslash escaped inside. A percent sign is
// doubled, and the value is then escaped as any string key is.
QString execArgument(const QString& program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool needsQuotes = std::ranges::any_of(program, [](QChar character) { return reserved.contains(character); });
    QString argument;
    for (const QChar character : program) {
        if (needsQuotes && (character == u'"' || character == u'`' || character == u'$' || character == u'\\'))
            argument += u'\\';
        if (character == u'%')
            argument += u'%';
        argument += character;
    }
    if (needsQuotes)
        argument = u'"' + argument + u'"';
    QString escaped;
    for (const QChar character : argument) {
        switch (character.unicode()) {
        case '\\': escaped += QStringLiteral("\\\\"); break;
        case '\n': escaped += QStringLiteral("\\n"); break;
        case '\t': escaped += QStringLiteral("\\t"); break;
        case '\r': escaped += QStringLiteral("\\r"); break;
        default: escaped += character; break;
        }
    }
    return escaped;
}

// Whether the entry's own group turns it off: Hidden=true, or GNOME's X-GNOME-Autostart-enabled=false.
bool isSwitchedOff(const QByteArray& text)
{
    bool isInEntryGroup = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            isInEntryGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.indexOf('=');
        if (!isInEntryGroup || equals <= 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

} // namespace

AutostartLoginItem::AutostartLoginItem(const Paths& paths, QString program)
    : path(QDir(QDir(paths.configFolder()).filePath(QStringLiteral("autostart"))).filePath(QStringLiteral(LUMENFLY_BUNDLE_ID ".desktop")))
    , program(std::move(program))
{
}

QByteArray AutostartLoginItem::desktopEntry(const QString& program)
{
    return QString::fromUtf8(desktopEntryTemplate).replace(QStringLiteral("@LUMENFLY_EXEC@"), execArgument(program)).toUtf8();
}

LoginItemStatus AutostartLoginItem::status() const
{
    auto file = RegularFile::open(path);
    if (!file)
        return LoginItemStatus::notRegistered;
    return isSwitchedOff((*file)->readAll()) ? LoginItemStatus::notRegistered : LoginItemStatus::enabled;
}

std::expected<void, QString> AutostartLoginItem::registerItem()
{
    const QString folder = QFileInfo(path).absolutePath();
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (error)
        return std::unexpected(QStringLiteral("Could not create %1: %2").arg(folder, QString::fromStdString(error.message())));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(desktopEntry(program)) < 0 || !file.commit())
        return std::unexpected(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    return {};
}

std::expected<void, QString> AutostartLoginItem::unregisterItem()
{
    QFile file(path);
    if (!file.exists() && !QFileInfo(path).isSymLink())
        return {};
    if (!file.remove())
        return std::unexpected(QStringLiteral("Could not remove %1: %2").arg(path, file.errorString()));
    return {};
}

} // namespace lumenfly
