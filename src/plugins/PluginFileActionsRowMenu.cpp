/*
 * Creates, copies in and opens plugin files for a row's menu. createPlugin and addPlugin resolve
 * the row's folder, ask the user, and go on only if the row still stands when the answer comes.
 * Both writers then work in two steps: stage fills a hidden file in the target folder, and claim
 * gives it a free name without replacing anything. When a name is taken between the look and the
 * claim, they try another with the same staged file. The name helpers turn typed text into a stem
 * that leaves room for a number, an interval and an extension.
 */
#include "plugins/PluginFileActionsRowMenu.h"

#include "plugins/PluginExamples.h"
#include "runtime/AppLog.h"
#include "runtime/FileExistence.h"
#include "runtime/RegularFile.h"
#include "runtime/TextRules.h"
#include "services/WorkspaceClient.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenfly::PluginRowMenu {

namespace {

constexpr const char* scriptExtensions[] = {"sh", "zsh", "bash", "py", "rb", "js", "mjs", "pl", "php", "swift", "go", "lua", "fish"};
// Two limits on a cleaned name, both enforced by sanitizedFileName. The byte limit is 223; the 32
// bytes held back cover the longest ending, as "-99999.5m.sh" takes 12.
constexpr qsizetype maximumNameLength = 128;
constexpr qsizetype maximumNameBytes = 255 - 32;
// Far beyond any folder a person fills; only a folder that refuses every name gets there.
constexpr int maximumAttempts = 100000;

QString systemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// A new file, complete, flushed and executable, under a hidden name in the folder it is meant for,
// so it can take its real name in one step.
std::expected<std::unique_ptr<QTemporaryFile>, QString> stage(const QString& folder, const std::function<std::optional<QString>(QFile&)>& fill)
{
    // It must be in the target folder: neither a rename nor a hard link can cross file systems.
    // QTemporaryFile deletes its file when destroyed, so each early return below, and a caller
    // that gives up, leaves no hidden file behind.
    auto staged = std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral(".lumenfly-new-XXXXXX")));
    if (!staged->open())
        return std::unexpected(staged->errorString());
    // The callback answers nothing on success and a reason on failure.
    if (const auto failure = fill(*staged))
        return std::unexpected(*failure);
    if (!staged->flush())
        return std::unexpected(staged->errorString());
    // flush has to come first, since fsync only covers what Qt's buffer has already passed to the
    // kernel. Syncing before the rename keeps a crash from leaving the real name on an incomplete
    // file. fchmod sets the mode regardless of the umask.
    if (::fsync(staged->handle()) != 0 || ::fchmod(staged->handle(), 0755) != 0)
        return std::unexpected(systemError(errno));
    return staged;
}

// A taken name is an ordinary outcome that makes the caller try the next one; real failures travel
// as the error of the expected.
enum class Claim { claimed, taken };

// Gives the staged file the name only while nothing is there: the kernel decides, so a file that
// appears after our look is still never replaced.
std::expected<Claim, QString> claim(const QString& staged, const QString& target)
{
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return Claim::claimed;
    if (errno == EEXIST)
        return Claim::taken;
    // EINVAL and ENOSYS mean the file system or kernel lacks this kind of rename, so the link
    // below is tried. Other errors would not be cured by it and are reported at once.
    if (errno != EINVAL && errno != ENOSYS)
        return std::unexpected(systemError(errno));
    // File systems that cannot rename without replacing can still refuse a taken name to a link.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        // The file had two names after the link; with the hidden one unlinked, the target is the
        // only one left.
        return Claim::claimed;
    }
    if (errno == EEXIST)
        return Claim::taken;
    return std::unexpected(systemError(errno));
}

// Accepts only a suffix from the offered list and otherwise falls back to the preselected one. The
// suffix goes into the file name without further cleaning, so free text must not get through.
QString knownIntervalSuffix(const QString& suffix)
{
    for (const NewPluginInterval& interval : newPluginIntervals) {
        if (suffix == QLatin1String(interval.suffix))
            return suffix;
    }
    return newPluginIntervalSuffix(preselectedNewPluginInterval);
}

} // namespace

const QUrl& pluginsGuideURL()
{
    static const QUrl url(QStringLiteral("https://lumenfly.app/guide/plugins"));
    return url;
}

const QUrl& pluginCatalogueURL()
{
    static const QUrl url(QStringLiteral("https://xbarapp.com"));
    return url;
}

const QUrl& pluginFormatGuideURL()
{
    static const QUrl url(QStringLiteral("https://github.com/matryer/xbar-plugins/blob/main/CONTRIBUTING.md"));
    return url;
}

std::optional<QString> rowFolder(const std::optional<QString>& folderPath)
{
    if (!folderPath || folderPath->isEmpty())
        return std::nullopt;
    if (*folderPath == u"~")
        return QDir::homePath();
    // Keeps the slash: "~/plugins" becomes the home path followed by "/plugins". A form such as
    // "~name/plugins" is not expanded and passes through unchanged.
    if (folderPath->startsWith(u"~/"))
        return QDir::homePath() + folderPath->mid(1);
    return *folderPath;
}

QString stripPluginSuffixes(const QString& name)
{
    static const QRegularExpression interval(QStringLiteral("\\.\\d+[smhd]$"), QRegularExpression::CaseInsensitiveOption);
    QString text = name;
    // Takes one ending off per pass, so mixed endings come off in any order: "weather.5m.SH"
    // becomes "weather.5m", then "weather". Each pass shortens the text or returns, so the loop
    // ends; ".sh" alone leaves an empty name.
    for (;;) {
        if (const QRegularExpressionMatch match = interval.match(text); match.hasMatch()) {
            text.remove(match.capturedStart(), match.capturedLength());
            continue;
        }
        // Lower-cased, not case-folded: a long s is no "s".
        const QString lower = text.toLower();
        bool removed = false;
        for (const char* extension : scriptExtensions) {
            const QString ending = QLatin1Char('.') + QLatin1String(extension);
            if (lower.endsWith(ending)) {
                text.chop(ending.size());
                removed = true;
                break;
            }
        }
        if (!removed)
            return text;
    }
}

QString sanitizedFileName(const QString& typed)
{
    // Endings come off first, so that the name does not carry an interval or extension twice once
    // writeNewPlugin adds its own. " ..My Plugin.5m.sh" turns into "..My Plugin", then
    // "..My-Plugin", and in the end "My-Plugin".
    QString name = stripPluginSuffixes(typed.trimmed());
    for (QChar& character : name) {
        if (character == u' ' || character == u'/' || character == u'\\' || character == u':')
            character = u'-';
    }
    name.removeIf([](QChar character) { return character.unicode() < 32 || character.unicode() == 127; });
    // Without this the plugin could become a hidden file, or the name could be "." or "..". It
    // runs after control characters are removed, since one of them could stand before a dot.
    qsizetype dots = 0;
    while (dots < name.size() && name[dots] == u'.')
        ++dots;
    name.remove(0, dots);
    // A file name holds at most 255 bytes; room stays for "-N.<interval>.sh".
    for (qsizetype count = maximumNameLength;; --count) {
        const QString kept = name.left(characterCutPosition(name, count));
        if (kept.toUtf8().size() <= maximumNameBytes)
            return kept;
    }
}

QString uniqueDestination(const QString& path)
{
    if (!mayExist(path))
        return path;
    const QFileInfo info(path);
    const QDir folder = info.dir();
    const QString fileName = info.fileName();
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Both ends are excluded: "clock.sh" gives "clock-1.sh", while ".profile" gives ".profile-1"
    // and "notes." gives "notes.-1".
    const bool hasExtension = dot > 0 && dot < fileName.size() - 1;
    const QString stem = hasExtension ? fileName.left(dot) : fileName;
    const QString extension = hasExtension ? fileName.mid(dot) : QString();
    // A folder that refuses every name (one too long for it, say) ends the search; claiming the
    // last candidate then reports why.
    for (qint64 counter = 1; counter < maximumAttempts; ++counter) {
        const QString candidate = folder.filePath(stem + u'-' + QString::number(counter) + extension);
        if (!mayExist(candidate))
            return candidate;
    }
    return folder.filePath(stem + u'-' + QString::number(maximumAttempts) + extension);
}

// The typed name is used twice, cleaned differently each time: "My Plugin" gives a file
// "My-Plugin" with its ending, but the script's title keeps the space. An empty cleaned name ends
// the call without a log entry.
std::optional<QString> writeNewPlugin(const QString& folder, const NewPluginRequest& request)
{
    const QString name = sanitizedFileName(request.name);
    if (name.isEmpty())
        return std::nullopt;
    const QString interval = knownIntervalSuffix(request.intervalSuffix);
    const auto candidate = [&](int counter) {
        // The number goes before the interval, as in "clock-1.5m.sh", so that the interval and
        // extension stay at the end of the name.
        const QString part = counter == 0 ? QString() : u'-' + QString::number(counter);
        return QDir(folder).filePath(name + part + u'.' + interval + QStringLiteral(".sh"));
    };
    const auto fail = [](const QString& path, const QString& reason) {
        AppLog::providers().error("не создать новый плагин %{public}s: %{public}s", {path, reason});
        return std::nullopt;
    };

    if (const auto failure = makeFolder(folder))
        return fail(candidate(0), *failure);
    const QByteArray body = PluginExamples::newPluginScript(request.name).toUtf8();
    auto staged = stage(folder, [&](QFile& file) -> std::optional<QString> {
        // A short write counts as a failure, so an incomplete script never gets a real name.
        if (file.write(body) != body.size())
            return file.errorString();
        return std::nullopt;
    });
    if (!staged)
        return fail(candidate(0), staged.error());
    for (int counter = 0; counter < maximumAttempts; ++counter) {
        const QString path = candidate(counter);
        // Only a cheap first look. The claim below decides, and when it finds the name taken the
        // loop moves on to the next number.
        if (mayExist(path))
            continue;
        const auto claimed = claim((*staged)->fileName(), path);
        if (!claimed)
            return fail(path, claimed.error());
        if (*claimed == Claim::claimed)
            return path;
    }
    return fail(candidate(0), QStringLiteral("no free file name"));
}

std::optional<QString> copyPlugin(const QString& folder, const QString& source)
{
    const auto fail = [&source](const QString& reason) {
        AppLog::providers().error("не добавить плагин из %{public}s: %{public}s", {source, reason});
        return std::nullopt;
    };
    if (const auto failure = makeFolder(folder))
        return fail(*failure);
    // Opened before anything is staged: a FIFO chosen in the file chooser would hold the panel.
    auto opened = RegularFile::open(source);
    if (!opened)
        return fail(opened.error());
    QFile& original = **opened;
    auto staged = stage(folder, [&original](QFile& file) -> std::optional<QString> {
        // Copies in pieces of 64 KiB, so a large file is not held in memory whole. An empty piece
        // is a failure only when the source reports an error; otherwise atEnd decides whether to
        // go on.
        while (!original.atEnd()) {
            const QByteArray chunk = original.read(1 << 16);
            if (chunk.isEmpty() && original.error() != QFileDevice::NoError)
                return original.errorString();
            if (file.write(chunk) != chunk.size())
                return file.errorString();
        }
        return std::nullopt;
    });
    if (!staged)
        return fail(staged.error());
    const QString wanted = QDir(folder).filePath(QFileInfo(source).fileName());
    for (int attempt = 0; attempt < maximumAttempts; ++attempt) {
        // Looked up afresh on each attempt, because a claim that finds the name taken means the
        // folder has changed since the last look.
        const QString path = uniqueDestination(wanted);
        const auto claimed = claim((*staged)->fileName(), path);
        if (!claimed)
            return fail(claimed.error());
        if (*claimed == Claim::claimed)
            return path;
    }
    return fail(QStringLiteral("no free file name"));
}

// Returns while the question is still open. The answer's handler holds its own copy of the folder
// and the follow-up, but only a reference to the file actions, which must therefore outlive the
// question.
void createPlugin(const std::optional<QString>& folderPath, PluginAlertPresenter& presenter, PluginFileActions& fileActions,
    CancellationToken ending, NewPluginFollowUp followUp)
{
    const auto folder = rowFolder(folderPath);
    if (!folder)
        return;
    presenter.askForNewPlugin(std::move(ending), [folder = *folder, &fileActions, followUp = std::move(followUp)](const std::optional<NewPluginRequest>& request) {
        // The row outlives neither the file actions nor what the steps touch.
        if (!request || !followUp.isRowAlive || !followUp.isRowAlive())
            return;
        const auto path = writeNewPlugin(folder, *request);
        if (!path)
            return;
        // canonicalFilePath is empty when the file has already vanished, and the path as written
        // then serves instead.
        const QString canonical = QFileInfo(*path).canonicalFilePath();
        const QUrl resolved = QUrl::fromLocalFile(canonical.isEmpty() ? *path : canonical);
        // Marking comes before refresh and run, so both find the file already marked as the user's
        // own.
        if (followUp.markUserCreated)
            followUp.markUserCreated(resolved);
        if (followUp.refresh)
            followUp.refresh();
        if (followUp.isOverlayVisible && followUp.isOverlayVisible() && followUp.runPlugin)
            followUp.runPlugin(resolved);
        // The editor gets the path through the row's folder, not the one with links resolved.
        fileActions.openInEditor(QUrl::fromLocalFile(*path));
    });
}

void addPlugin(const std::optional<QString>& folderPath, PluginFileActions& fileActions, CancellationToken ending,
    std::function<bool()> isRowAlive, std::function<void()> refresh)
{
    const auto folder = rowFolder(folderPath);
    if (!folder)
        return;
    fileActions.choosePluginFile(std::move(ending),
        [folder = *folder, isRowAlive = std::move(isRowAlive), refresh = std::move(refresh)](const std::optional<QUrl>& chosen) {
            if (!chosen || !isRowAlive || !isRowAlive())
                return;
            // The path of the copy is not needed here, only whether there is one; after a failure,
            // already logged by copyPlugin, the row is not refreshed.
            if (!copyPlugin(folder, chosen->toLocalFile()))
                return;
            if (refresh)
                refresh();
        });
}

void openPluginsFolder(const std::optional<QString>& folderPath, WorkspaceClient& workspace)
{
    const auto folder = rowFolder(folderPath);
    if (!folder)
        return;
    // A folder that cannot be made is opened all the same; the file manager says what is wrong.
    makeFolder(*folder);
    workspace.open(QUrl::fromLocalFile(*folder));
}

} // namespace lumenfly::PluginRowMenu
