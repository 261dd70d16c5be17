/*
 * Works out which icon theme the desktop uses and hands it to Qt together with the folders to
 * search. Candidate names come from the X settings manager, from GTK's and KDE's settings files
 * and from fixed defaults; the first one installed in the search paths wins. The settings
 * manager's name has to be fetched beforehand and passed in, since choosing does not talk to the X
 * server itself. A bounds-checked reader parses the manager's binary property and gives up at the
 * first field that does not fit.
 */
#include "platform/linux/DesktopIconTheme.h"

#include "platform/x11/XConnection.h"
#include "platform/x11/XProperties.h"
#include "runtime/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QFile>
#include <QtEndian>

#include <array>
#include <vector>

namespace lumenfly {

namespace {

// Both the last resort of chosenName and the theme Qt falls back on for icons the chosen one
// lacks.
const QString hicolor = QStringLiteral("hicolor");

// An empty variable counts as unset and takes the fallback. Relative entries are dropped and the
// rest cleaned: "/usr/share/:icons" gives just "/usr/share".
QStringList foldersOf(const Paths::Environment& environment, const char* variable, const QString& fallback)
{
    const auto value = environment(variable);
    QStringList folders;
    for (const QString& folder : (value && !value->isEmpty() ? *value : fallback).split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(folder))
            folders.append(QDir::cleanPath(folder));
    return folders;
}

bool isInstalled(const QStringList& searchPaths, const QString& theme)
{
    // A name is a folder's, never a path into another.
    if (theme.isEmpty() || theme.contains(u'/') || theme == u"." || theme == u"..")
        return false;
    // A folder of the right name is not enough: it counts as a theme through its index.theme file.
    for (const QString& folder : searchPaths)
        if (QFileInfo::exists(QDir(folder).filePath(theme + QStringLiteral("/index.theme"))))
            return true;
    return false;
}

// GTK's and KDE's settings files are both key files: "[Group]" lines, then "key=value" lines.
std::optional<QString> settingIn(const QString& path, QStringView group, QStringView key)
{
    auto opened = RegularFile::open(path);
    if (!opened)
        return std::nullopt;
    QFile& file = **opened;
    file.setTextModeEnabled(true);
    bool isInGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // The whole trimmed line has to match, case included. Any other group line ends the
            // group, and a group that appears twice is read in both places.
            isInGroup = line == u'[' + group.toString() + u']';
            continue;
        }
        // Split at the first equals sign, with spaces allowed around it: "Theme = breeze" gives
        // "breeze".
        const qsizetype equals = line.indexOf(u'=');
        if (!isInGroup || equals < 0 || QStringView(line).left(equals).trimmed() != key)
            continue;
        const QString value = line.mid(equals + 1).trimmed();
        // An empty value does not end the search; a later line with the same key can still supply
        // one.
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

// The user's file first, then the system's, as each toolkit reads them (GTK also in /etc).
std::vector<QString> namedInFiles(const Paths::Environment& environment, const QStringList& relativePaths, QStringView group,
    QStringView key, const QStringList& lastFolders = {})
{
    // Order is priority here: the user's folder, then the system's, then the caller's extra ones.
    QStringList configFolders {Paths(environment).configFolder()};
    configFolders += foldersOf(environment, "XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    configFolders += lastFolders;
    std::vector<QString> names;
    // Every name found is kept, not just the first, because the first may name a theme that is not
    // installed. Folders form the outer loop, so each file of one folder comes before those of the
    // next.
    for (const QString& folder : configFolders)
        for (const QString& relative : relativePaths)
            if (auto name = settingIn(QDir(folder).filePath(relative), group, key))
                names.push_back(std::move(*name));
    return names;
}

// Reads the settings manager's bytes in the order their first byte names.
class SettingsReader {
public:
    explicit SettingsReader(const QByteArray& bytes) : bytes(bytes) {}

    std::optional<std::uint8_t> byte()
    {
        if (!has(1))
            return std::nullopt;
        return std::uint8_t(bytes[offset++]);
    }
    // Widened to 32 bits so that a 16-bit length can be passed to text() like a 32-bit one.
    std::optional<std::uint32_t> card16() { return number<quint16>(); }
    std::optional<std::uint32_t> card32() { return number<quint32>(); }
    std::optional<QByteArray> text(std::uint32_t length)
    {
        // Texts are padded to a multiple of four bytes: a length of 5 returns 5 bytes but moves on
        // by 8.
        const std::uint32_t padded = (length + 3) & ~3u;
        // The first test catches the sum above wrapping round: 0xFFFFFFFE plus 3 wraps to 1 and is
        // rounded down to 0, which is less than the length.
        if (length > padded || !has(padded))
            return std::nullopt;
        QByteArray value = bytes.mid(offset, qsizetype(length));
        offset += padded;
        return value;
    }
    bool skip(std::uint32_t count)
    {
        if (!has(count))
            return false;
        offset += count;
        return true;
    }
    // To be set before the first number is read; single bytes, texts and skips do not depend on
    // it.
    void setBigEndian(bool value) { isBigEndian = value; }

private:
    // Added up in 64 bits, so a large 32-bit count cannot wrap and seem to fit.
    bool has(std::uint64_t count) const { return std::uint64_t(offset) + count <= std::uint64_t(bytes.size()); }

    template <typename Number>
    std::optional<std::uint32_t> number()
    {
        if (!has(sizeof(Number)))
            return std::nullopt;
        const char* at = bytes.constData() + offset;
        offset += qsizetype(sizeof(Number));
        // The offset has already moved on; `at` still points to the number's first byte.
        return isBigEndian ? qFromBigEndian<Number>(at) : qFromLittleEndian<Number>(at);
    }

    // A reference, not a copy: the bytes must outlive the reader.
    const QByteArray& bytes;
    qsizetype offset = 0;
    bool isBigEndian = false;
};

} // namespace

QStringList DesktopIconTheme::searchPaths(const Paths::Environment& environment)
{
    const Paths paths(environment);
    QStringList folders {QDir(paths.dataFolder()).filePath(QStringLiteral("icons")), QDir(paths.homeFolder()).filePath(QStringLiteral(".icons"))};
    for (const QString& folder : foldersOf(environment, "XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        folders.append(QDir(folder).filePath(QStringLiteral("icons")));
    // Keeps the first of equal folders, so a user folder that is also listed in XDG_DATA_DIRS
    // stays in front.
    folders.removeDuplicates();
    return folders;
}

QStringList DesktopIconTheme::unthemedPaths(const Paths::Environment& environment)
{
    QStringList folders;
    for (const QString& folder : foldersOf(environment, "XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        folders.append(QDir(folder).filePath(QStringLiteral("pixmaps")));
    folders.removeDuplicates();
    return folders;
}

QString DesktopIconTheme::chosenName(
    const QStringList& searchPaths, const Paths::Environment& environment, const std::optional<QString>& xsettingsName)
{
    std::vector<QString> candidates;
    // First in the list, so the running settings manager outranks whatever the files say.
    if (xsettingsName)
        candidates.push_back(*xsettingsName);
    const auto gtk = namedInFiles(environment, {QStringLiteral("gtk-3.0/settings.ini"), QStringLiteral("gtk-4.0/settings.ini")},
        u"Settings", u"gtk-icon-theme-name", {QStringLiteral("/etc")});
    const auto kde = namedInFiles(environment, {QStringLiteral("kdeglobals")}, u"Icons", u"Theme");
    // The variable is a list separated by colons, so KDE is recognised as one entry among several,
    // in any case.
    const bool isKde = environment("XDG_CURRENT_DESKTOP").value_or(QString()).split(u':').contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
    // Both sets are always tried; the current desktop decides just which goes first. Pointers
    // avoid copying the lists.
    for (const auto* files : isKde ? std::array {&kde, &gtk} : std::array {&gtk, &kde})
        candidates.insert(candidates.end(), files->begin(), files->end());
    // What the desktops install as their own; Breeze is KDE's.
    candidates.push_back(QStringLiteral("Adwaita"));
    candidates.push_back(QStringLiteral("breeze"));
    // A name that is set but not installed is passed over, so a leftover setting does not hide a
    // usable theme further down.
    for (const QString& name : candidates)
        if (isInstalled(searchPaths, name))
            return name;
    // Returned without a check whether it is installed.
    return hicolor;
}

void DesktopIconTheme::use(const Paths::Environment& environment, const std::optional<QString>& xsettingsName)
{
    QStringList paths = searchPaths(environment);
    // Qt's own entries stay after ours, its resources among them.
    for (const QString& folder : QIcon::themeSearchPaths())
        if (!paths.contains(folder))
            paths.append(folder);
    // Set before the theme is chosen. The same combined list is used below to test whether a theme
    // is installed, so one found just in Qt's own paths counts too.
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(hicolor);
    // Older programs still install their only picture there, openbox among them.
    QStringList unthemed = unthemedPaths(environment);
    // Merged like the theme paths: ours first, then those of Qt's that are not yet in the list.
    for (const QString& folder : QIcon::fallbackSearchPaths())
        if (!unthemed.contains(folder))
            unthemed.append(folder);
    QIcon::setFallbackSearchPaths(unthemed);
    const QString current = QIcon::themeName();
    // A theme Qt already has stays if it is installed and is not hicolor; an empty name, hicolor
    // or a missing theme leads to our own choice.
    if (!current.isEmpty() && current != hicolor && isInstalled(paths, current))
        return;
    QIcon::setThemeName(chosenName(paths, environment, xsettingsName));
}

std::optional<QString> DesktopIconTheme::xsettingsText(const QByteArray& settings, const QString& name)
{
    enum Type : std::uint8_t { integer = 0, string = 1, color = 2 };
    SettingsReader reader(settings);
    const auto order = reader.byte();
    // The first byte is the byte order, 0 for little and 1 for big endian; other values mean the
    // data cannot be read.
    if (!order || *order > 1)
        return std::nullopt;
    reader.setBigEndian(*order == 1);
    const QByteArray wanted = name.toUtf8();
    std::optional<std::uint32_t> count;
    // The calls run from left to right and each moves the reader: three unused bytes, a serial
    // number that is dropped, then the count. With the order byte that makes a header of 12 bytes.
    if (!reader.skip(3) || !reader.card32() || !(count = reader.card32()))
        return std::nullopt;
    // A count that is too high does no harm to the loop: each round consumes at least 8 bytes, so
    // the first read past the end stops it.
    for (std::uint32_t index = 0; index < *count; ++index) {
        const auto type = reader.byte();
        std::optional<std::uint32_t> nameLength;
        // An entry starts with its type, one unused byte and the length of its name.
        if (!type || !reader.skip(1) || !(nameLength = reader.card16()))
            return std::nullopt;
        const auto settingName = reader.text(*nameLength);
        // The number after the name is the setting's own serial; it is read just to get past it.
        if (!settingName || !reader.card32())
            return std::nullopt;
        // Entries have no index, so unwanted ones must be stepped over by their exact size: 4
        // bytes for an integer, 8 for a colour's four 16-bit parts.
        switch (*type) {
        case integer:
            if (!reader.skip(4))
                return std::nullopt;
            break;
        case color:
            if (!reader.skip(8))
                return std::nullopt;
            break;
        case string: {
            const auto length = reader.card32();
            if (!length)
                return std::nullopt;
            const auto value = reader.text(*length);
            if (!value)
                return std::nullopt;
            // Returns at the first text of that name, so damage further on goes unnoticed. A
            // setting of the same name but another type is stepped over like the rest.
            if (*settingName == wanted)
                return QString::fromUtf8(*value);
            break;
        }
        default:
            // The size of an unknown type is unknown too, so the next entry cannot be found.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<QString> DesktopIconTheme::xsettingsIconThemeName(const XConnection& connection)
{
    const auto atoms = connection.internAtoms({QStringLiteral("_XSETTINGS_S0"), QStringLiteral("_XSETTINGS_SETTINGS")});
    if (atoms.size() != 2 || atoms[0] == XCB_ATOM_NONE || atoms[1] == XCB_ATOM_NONE)
        return std::nullopt;
    // The settings manager is whoever owns this selection; its window carries the property with
    // the settings.
    const auto manager = connection.selectionOwner(atoms[0]);
    if (!manager)
        return std::nullopt;
    const auto property = XProperties::read(connection, *manager, atoms[1]);
    // The property's type is the same atom as its name, and format 8 means plain bytes. Anything
    // else is not handed to the parser.
    if (!property || property->type != atoms[1] || property->format != 8)
        return std::nullopt;
    return xsettingsText(property->value, QStringLiteral("Net/IconThemeName"));
}

} // namespace lumenfly
