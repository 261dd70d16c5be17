/*
 * Finds the picture file for an icon name in the installed icon themes and decodes it away from
 * the caller. A request looks in the reader's own map first, then posts to a serial queue, where
 * the worker searches the themes, decodes the file and keeps the result, failures included. The
 * search parses an index and lists a folder once, and prefers folders that fit the size to the
 * nearest one. After construction only the queue's work uses the worker, so it has no lock. It is
 * shared with that work because the reader may be destroyed first.
 */
#include "providers/files/ThemeIconReader.h"

#include "runtime/CompletionAwaiter.h"
#include "runtime/Executor.h"
#include "runtime/Observation.h"
#include "runtime/RegularFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QSet>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace lumenfly {

namespace {

// Far more than any icon or theme index holds.
constexpr qint64 largestFile = 16 * 1024 * 1024;
// Scalable pictures first: they come out sharp at any size.
const QStringList extensions {QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".xpm")};

// The reader used when none is supplied. The reason for a failure is dropped: to the lookup, an
// unreadable file is the same as no file.
std::optional<QByteArray> readRegularFile(const QString& path)
{
    auto bytes = RegularFile::read(path, largestFile);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

// One folder of a theme, as its index describes it.
struct ThemeFolder {
    enum class Type { fixed, scalable, threshold };

    QString path;
    int size = 0;
    int scale = 1;
    int minSize = 0;
    int maxSize = 0;
    int threshold = 2;
    Type type = Type::threshold;

    // Compares without the scale, which is right only for folders of scale 1; inTheme() passes
    // over the others before asking. With size 48 and threshold 2, sizes 46 to 50 match.
    bool matches(int wanted) const
    {
        switch (type) {
        case Type::fixed:
            return size == wanted;
        case Type::scalable:
            return minSize <= wanted && wanted <= maxSize;
        case Type::threshold:
            return size - threshold <= wanted && wanted <= size + threshold;
        }
        return false;
    }

    // How many pixels the wanted size lies outside the folder's range, 0 when inside. Here the
    // scale counts: size 24, scale 2 and threshold 2 cover 44 to 52 pixels, so a wanted 64 is 12
    // away.
    int distance(int wanted) const
    {
        switch (type) {
        case Type::fixed:
            return std::abs(size * scale - wanted);
        case Type::scalable:
            if (wanted < minSize * scale)
                return minSize * scale - wanted;
            if (wanted > maxSize * scale)
                return wanted - maxSize * scale;
            return 0;
        case Type::threshold:
            if (wanted < (size - threshold) * scale)
                return (size - threshold) * scale - wanted;
            if (wanted > (size + threshold) * scale)
                return wanted - (size + threshold) * scale;
            return 0;
        }
        return 0;
    }
};

struct Theme {
    QStringList inherits;
    // In the order of the index, which decides between folders that fit equally well.
    std::vector<ThemeFolder> folders;
};

// The sections of an index.theme: [name] and key=value lines, comments and blanks skipped.
std::map<QString, QHash<QString, QString>> sectionsOf(const QByteArray& bytes)
{
    std::map<QString, QHash<QString, QString>> sections;
    // Points into the map. That holds while sections are added, because std::map never moves its
    // elements.
    QHash<QString, QString>* current = nullptr;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // A section that appears twice is continued, not replaced, and a key given twice keeps
            // its last value.
            current = &sections[line.mid(1, line.size() - 2)];
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Lines before the first section and lines with nothing before the "=" are skipped.
        if (current && equals > 0)
            current->insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return sections;
}

QStringList listOf(const QString& value)
{
    QStringList items;
    for (const QString& item : value.split(u',', Qt::SkipEmptyParts))
        if (const QString trimmed = item.trimmed(); !trimmed.isEmpty())
            items.append(trimmed);
    return items;
}

// Gives nothing when the main section is absent. A folder that is listed but badly described is
// left out by itself, and the rest of the theme stays usable.
std::optional<Theme> parseTheme(const QByteArray& index)
{
    const auto sections = sectionsOf(index);
    const auto main = sections.find(QStringLiteral("Icon Theme"));
    if (main == sections.end())
        return std::nullopt;
    Theme theme;
    theme.inherits = listOf(main->second.value(QStringLiteral("Inherits")));
    QStringList folders = listOf(main->second.value(QStringLiteral("Directories")));
    // Scaled folders go after the ordinary ones, so at equal distance an ordinary folder wins.
    folders += listOf(main->second.value(QStringLiteral("ScaledDirectories")));
    for (const QString& path : folders) {
        const auto section = sections.find(path);
        if (section == sections.end())
            continue;
        const auto& keys = section->second;
        bool isNumber = false;
        ThemeFolder folder;
        folder.path = path;
        // The one key a folder cannot do without, as the range defaults below are taken from it.
        folder.size = keys.value(QStringLiteral("Size")).toInt(&isNumber);
        if (!isNumber || folder.size <= 0)
            continue;
        // A value that is absent or not a number gives the default. A section holding only Size=48
        // becomes a threshold folder for 46 to 50.
        const auto number = [&](const char* key, int otherwise) {
            bool isGiven = false;
            const int value = keys.value(QLatin1String(key)).toInt(&isGiven);
            return isGiven ? value : otherwise;
        };
        folder.scale = std::max(1, number("Scale", 1));
        folder.minSize = number("MinSize", folder.size);
        folder.maxSize = number("MaxSize", folder.size);
        folder.threshold = number("Threshold", 2);
        // An unknown type is treated like an absent one, as a threshold folder.
        const QString type = keys.value(QStringLiteral("Type"), QStringLiteral("Threshold"));
        folder.type = type == u"Fixed" ? ThemeFolder::Type::fixed
            : type == u"Scalable"      ? ThemeFolder::Type::scalable
                                       : ThemeFolder::Type::threshold;
        theme.folders.push_back(std::move(folder));
    }
    return theme;
}

} // namespace

// The theme lookup with what it learnt kept: the theme indexes and the names in each folder, so
// that only the first icon of a theme reads them. One thread at a time.
class ThemeIconLookup {
public:
    ThemeIconLookup(ThemeIconReader::Setup setup, ThemeIconReader::ReadFile read) : setup(std::move(setup)), read(std::move(read)) {}

    const ThemeIconReader::ReadFile& reader() const { return read; }

    // Tries the name in each theme of the chain, then in the unthemed folders, and only then a
    // shorter name. The size chooses among the folders of a theme; it never makes the search move
    // on to another theme that has a better fit.
    std::optional<QString> find(const QString& name, int size)
    {
        if (name.isEmpty())
            return std::nullopt;
        // An absolute path is returned without checking that the file exists; a missing one shows
        // up when it is decoded.
        if (QDir::isAbsolutePath(name))
            return name;
        QString bare = name;
        // Some entries name their icon with its file's extension.
        for (const QString& extension : extensions)
            if (bare.endsWith(extension, Qt::CaseInsensitive))
                bare.chop(extension.size());
        const QStringList chain = themeChain();
        // The whole name in every theme first: a specific icon of hicolor beats a generic one of
        // the user's theme.
        for (QString wanted = bare; !wanted.isEmpty();) {
            for (const QString& theme : chain)
                if (auto found = inTheme(theme, wanted, size))
                    return found;
            if (auto found = unthemed(wanted))
                return found;
            // Cuts the last part off: "network-wired-activated" becomes "network-wired", then
            // "network", then empty, which ends the loop. A dash in first place also gives an
            // empty name.
            const qsizetype dash = wanted.lastIndexOf(u'-');
            wanted = dash > 0 ? wanted.left(dash) : QString();
        }
        return std::nullopt;
    }

private:
    QStringList themeChain()
    {
        if (chain)
            return *chain;
        QStringList names;
        const auto add = [&](const auto& self, const QString& theme) -> void {
            // A theme is listed before its parents are visited, so themes that inherit each other
            // do not recurse for ever: A and B naming one another give A, B. A theme without a
            // usable index is left out together with its parents.
            if (theme.isEmpty() || names.contains(theme) || !this->theme(theme))
                return;
            names.append(theme);
            for (const QString& parent : this->theme(theme)->inherits)
                self(self, parent);
        };
        add(add, setup.themeName);
        add(add, setup.fallbackThemeName);
        // Added last, and skipped if a theme above already inherits it.
        add(add, QStringLiteral("hicolor"));
        chain = names;
        return names;
    }

    // The pointer stays valid while other themes are loaded, since std::map keeps its elements in
    // place. themeChain() relies on this when it walks a theme's parents and loads them on the
    // way.
    const Theme* theme(const QString& name)
    {
        if (const auto found = themes.find(name); found != themes.end())
            return found->second ? &*found->second : nullptr;
        std::optional<Theme> parsed;
        // The first index found stands for the theme; its folders are looked for in every path.
        for (const QString& base : setup.searchPaths) {
            const QString index = QDir(base).filePath(name + QStringLiteral("/index.theme"));
            if (!QFileInfo::exists(index))
                continue;
            // An index that exists but cannot be read lets the next path try. One that was read
            // ends the search, even if it does not parse.
            if (const auto bytes = read(index)) {
                parsed = parseTheme(*bytes);
                break;
            }
        }
        // A theme that was not found is kept as an empty value, so that its index is not looked
        // for again with every icon.
        const auto& kept = themes[name] = std::move(parsed);
        return kept ? &*kept : nullptr;
    }

    // The file names in a folder, listed once.
    const QSet<QString>& namesIn(const QString& folder)
    {
        if (const auto found = listings.find(folder); found != listings.end())
            return found->second;
        // A folder that does not exist gives an empty set, which is kept like any other. This
        // matters because themes list many folders that a given search path lacks.
        QSet<QString> names;
        for (const QString& file : QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot))
            names.insert(file);
        return listings[folder] = std::move(names);
    }

    std::optional<QString> inFolder(const QString& folder, const QString& name)
    {
        // Asks the kept listing instead of the disk, so trying a name with each extension costs no
        // file access.
        const QSet<QString>& names = namesIn(folder);
        for (const QString& extension : extensions)
            if (names.contains(name + extension))
                return QDir(folder).filePath(name + extension);
        return std::nullopt;
    }

    // Two passes. The first takes the first folder that fits the size and has the icon; the
    // second, reached when none does, takes the folder at the smallest distance, scaled folders
    // included.
    std::optional<QString> inTheme(const QString& themeName, const QString& name, int size)
    {
        const Theme* found = theme(themeName);
        if (!found)
            return std::nullopt;
        for (const ThemeFolder& folder : found->folders) {
            if (folder.scale != 1 || !folder.matches(size))
                continue;
            for (const QString& base : setup.searchPaths)
                if (auto file = inFolder(QDir(base).filePath(themeName + u'/' + folder.path), name))
                    return file;
        }
        std::optional<QString> closest;
        int closestDistance = std::numeric_limits<int>::max();
        for (const ThemeFolder& folder : found->folders) {
            const int distance = folder.distance(size);
            // Skips folders that could not win before their files are listed. Ties keep the
            // earlier folder: for 64, fixed folders of 32 and 96 are both 32 away, and the one
            // listed first stays.
            if (distance >= closestDistance)
                continue;
            for (const QString& base : setup.searchPaths) {
                if (auto file = inFolder(QDir(base).filePath(themeName + u'/' + folder.path), name)) {
                    closest = std::move(file);
                    closestDistance = distance;
                    break;
                }
            }
        }
        return closest;
    }

    // Looks for files lying directly in the folders, without an index or sizes.
    std::optional<QString> unthemed(const QString& name)
    {
        for (const QString& folder : setup.unthemedPaths)
            if (auto file = inFolder(folder, name))
                return file;
        return std::nullopt;
    }

    ThemeIconReader::Setup setup;
    ThemeIconReader::ReadFile read;
    std::map<QString, std::optional<Theme>> themes;
    std::map<QString, QSet<QString>> listings;
    // Empty until the first search; worked out once, because the setup does not change.
    std::optional<QStringList> chain;
};

// What the reader's queue holds: the lookup and the pictures decoded so far.
struct ThemeIconReader::Worker {
    ThemeIconLookup lookup;
    // Keyed by name alone, which is enough because each picture here is decoded at iconSize. An
    // empty value records that the name has no usable icon.
    QHash<QString, std::optional<QImage>> decoded;

    std::optional<QImage> picture(const QString& name)
    {
        // Two requests for one name can both be queued before either is answered; the second finds
        // the picture here and does not decode it again.
        if (const auto found = decoded.constFind(name); found != decoded.constEnd())
            return *found;
        std::optional<QImage> image;
        if (const auto file = lookup.find(name, iconSize))
            image = decode(*file, iconSize, lookup.reader());
        decoded.insert(name, image);
        return image;
    }
};

ThemeIconReader::Setup ThemeIconReader::Setup::ofApplication()
{
    // QIcon's theme settings belong to the GUI thread. They are copied into the setup here so that
    // the queue's thread need not ask QIcon.
    assertOnMainThread();
    return {QIcon::themeSearchPaths(), QIcon::themeName(), QIcon::fallbackThemeName(), QIcon::fallbackSearchPaths()};
}

// A supplied `read` is called on the queue's thread, for theme indexes as well as pictures, so it
// must be able to run there.
ThemeIconReader::ThemeIconReader(Executor& executor, Setup setup, ReadFile read)
    : executor(executor)
    , worker(std::make_shared<Worker>(Worker {ThemeIconLookup(std::move(setup), read ? std::move(read) : ReadFile(readRegularFile)), {}}))
{
}

ThemeIconReader::~ThemeIconReader() = default;

// The outer optional says whether the name has been loaded, the inner one whether it has an icon.
// A name known to have none is thus told apart from one not asked for yet.
std::optional<std::optional<QImage>> ThemeIconReader::cached(const QString& name) const
{
    if (const auto found = loaded.constFind(name); found != loaded.constEnd())
        return *found;
    return std::nullopt;
}

// The name is taken by value because the coroutine goes on after the caller's argument may be
// gone.
QCoro::Task<std::optional<QImage>> ThemeIconReader::load(QString name, CancellationToken token)
{
    if (const auto known = cached(name))
        co_return *known;
    using Answer = std::optional<std::optional<QImage>>;
    // Its thread starts with the first icon asked for, not with the application.
    Queue* target = &executor.serialQueue(QStringLiteral("themeIcons"));
    // The queue's work holds the worker, not the reader, which may be gone when it runs.
    // Cancellable, so that a tile gone ends its wait at once instead of at a turn of the loop that
    // may never come.
    CancellableCompletion<Answer> request(executor, [target, worker = worker, name, token](CancellableCompletion<Answer>::Deliver deliver) {
        target->post([worker, name, token, deliver = std::move(deliver)] {
            // Asked again when the work's turn comes, so that requests given up while queued cost
            // no disk access.
            if (token.isCancelled()) {
                deliver(std::nullopt);
                return;
            }
            deliver(worker->picture(name));
        });
    }, token);
    // Three layers: the outer is empty when the wait ended without an answer, the middle when the
    // queue skipped the work, and the inner when there is no such icon. Only the last is a result
    // worth keeping.
    std::optional<Answer> answer = co_await request;
    if (!answer || !*answer)
        co_return std::nullopt;
    // A tile gone meanwhile no longer reaches the reader either.
    if (!token.isCancelled())
        loaded.insert(name, **answer);
    co_return **answer;
}

// Builds a new lookup for each call, so it shares nothing with the reader's queue but reads the
// theme indexes afresh every time.
std::optional<QString> ThemeIconReader::findFile(const Setup& setup, const QString& name, int size, const ReadFile& read)
{
    ThemeIconLookup lookup(setup, read ? read : ReadFile(readRegularFile));
    return lookup.find(name, size);
}

std::optional<QImage> ThemeIconReader::decode(const QString& path, int size, const ReadFile& read)
{
    const auto bytes = read ? read(path) : readRegularFile(path);
    if (!bytes)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    // A buffer has no file name to tell the format by, so the suffix is passed along: "a.PNG"
    // gives "png".
    QImageReader reader(&buffer, QFileInfo(path).suffix().toLatin1().toLower());
    reader.setAutoTransform(true);
    // Invalid when the format cannot tell its size before decoding. A bitmap is then read
    // unscaled, and an SVG is given a square of the wanted size.
    const QSize natural = reader.size();
    // A scalable picture is drawn at the size asked; a larger bitmap is scaled down to it.
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive) || (natural.isValid() && (natural.width() > size || natural.height() > size)))
        reader.setScaledSize((natural.isValid() ? natural : QSize(size, size)).scaled(size, size, Qt::KeepAspectRatio));
    // For size 48, a 128 by 64 bitmap comes out as 48 by 24, a 16 by 16 bitmap stays as it is, and
    // a 16 by 16 SVG is drawn at 48 by 48.
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace lumenfly
