/*
 * Decides whether files dropped on a folder are taken, and moves or copies them there.
 * planInBackground turns the folder's text into a URL and checks the sources against it;
 * operation() then combines the plan's sameVolume with the held keys and the source's mask.
 * performInBackground runs perform(), which finds a free name for each source and leaves the work
 * to DropFileOperations. Planning changes nothing on disk, so the disk may differ by the time the
 * drop is performed, and perform() chooses its names afresh.
 */
#include "providers/files/FolderDrop.h"

#include "runtime/AppLog.h"
#include "runtime/Concurrency.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace lumenfly::FolderDrop {

namespace {

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;

    bool operator==(const Identity&) const = default;
};

// The entry itself, not what a link at that path points to: a link to the folder is another item.
std::optional<Identity> identityOf(const QString& path)
{
    struct stat status;
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return Identity {status.st_dev, status.st_ino};
}

// The folder is asked with links followed, since items land in what it points to; a source is
// asked as itself, since a dropped link is what moves, not its target.
std::optional<dev_t> volumeOf(const QString& path, bool followsLink)
{
    struct stat status;
    const QByteArray encoded = QFile::encodeName(path);
    if (path.isEmpty() || (followsLink ? ::stat(encoded.constData(), &status) : ::lstat(encoded.constData(), &status)) != 0)
        return std::nullopt;
    return status.st_dev;
}

// With symbolic links resolved where they can be; a path that cannot be resolved is kept as written.
QString resolvedPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(QFile::encodeName(path).constData(), nullptr), &std::free);
    return resolved ? QFile::decodeName(resolved.get()) : QDir::cleanPath(path);
}

// A file URL's path without a trailing slash or "." components; empty for any other URL.
QString localPath(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    const QString path = url.toLocalFile();
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

// The path with its last component removed: "/" for an entry of the root, empty for a path
// without a folder.
QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0 || path == u"/")
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString joined(const QString& folder, const QString& name)
{
    // The root already ends with a slash; a second one would give "//name", which the text
    // comparisons in plan() would miss.
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

bool hasEntry(const QString& path)
{
    // lstat counts a dangling link as taken. An entry that cannot be looked at counts as free, and
    // the exclusive creation or rename settles it later.
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// A destination that turned up between choosing its name and using it costs one more name; the
// bound keeps a file system that claims every name from holding the drop forever.
constexpr int maximumNameAttempts = 100;

} // namespace

std::optional<QUrl> folderURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty() || !url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(QFile::encodeName(path).constData(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    struct stat status;
    // No folder is a package here: applications are desktop entries, which are files.
    if (::stat(resolved.get(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return url;
}

std::optional<Plan> plan(const std::vector<QUrl>& sources, const QUrl& folder)
{
    if (sources.empty())
        return std::nullopt;
    const QString folderPath = resolvedPath(localPath(folder));
    if (folderPath.isEmpty())
        return std::nullopt;

    std::vector<Identity> enclosing;
    // For "/a/b/c" this gathers the identities of "/a/b/c", "/a/b", "/a" and "/", so a source that
    // is one of them under another path is recognised below.
    for (QString path = folderPath; !path.isEmpty(); path = parentPath(path)) {
        if (const auto identity = identityOf(path))
            enclosing.push_back(*identity);
    }
    const std::optional<Identity> folderIdentity = identityOf(folderPath);

    for (const QUrl& source : sources) {
        const QString path = localPath(source);
        if (path.isEmpty())
            return std::nullopt;
        const QString parent = resolvedPath(parentPath(path));
        // Only the parent is resolved: a dropped link stays the link, while different spellings of
        // its folder become one.
        const QString resolved = parent.isEmpty() ? path : joined(parent, lastComponent(path));
        if (resolved == folderPath)
            return std::nullopt;
        // The added slash keeps "/a/doc" from counting as a folder that holds "/a/documents".
        if (folderPath.startsWith(resolved.endsWith(u'/') ? resolved : resolved + u'/'))
            return std::nullopt;
        if (parent == folderPath)
            return std::nullopt;
        if (const auto identity = identityOf(path); identity && std::ranges::find(enclosing, *identity) != enclosing.end())
            return std::nullopt;
        // Without the first test, two identities that could not be read would compare as equal and
        // refuse the drop.
        if (folderIdentity && folderIdentity == identityOf(parent))
            return std::nullopt;
    }

    // One source on another volume, or a volume that cannot be read, makes the whole drop count as
    // crossing volumes, so operation() then leans to a copy.
    bool sameVolume = true;
    const std::optional<dev_t> folderVolume = volumeOf(folderPath, true);
    for (const QUrl& source : sources) {
        const std::optional<dev_t> sourceVolume = volumeOf(localPath(source), false);
        if (!sourceVolume || !folderVolume || *sourceVolume != *folderVolume) {
            sameVolume = false;
            break;
        }
    }
    return Plan {folder, sources, sameVolume};
}

std::optional<Operation> operation(const Plan& plan, ModifierFlags modifierFlags, DragOperations sourceOperationMask)
{
    const bool allowsCopy = (sourceOperationMask & DragOperation::copy) != 0;
    const bool allowsMove = (sourceOperationMask & (DragOperation::generic | DragOperation::move)) != 0;
    const bool isOptionHeld = (modifierFlags & ModifierFlag::option) != 0;
    const bool isCommandHeld = (modifierFlags & ModifierFlag::command) != 0;
    // The option key asks for a copy and wins over the command key, which asks for a move; with
    // neither, one volume means a move and several mean a copy. The source's mask can overrule
    // this: 0x1 alone gives a copy even on one volume, 0x4 alone gives a move, and 0 gives no
    // operation.
    const bool prefersCopy = isOptionHeld || (!isCommandHeld && !plan.sameVolume);
    if (prefersCopy) {
        if (allowsCopy)
            return Operation::copy;
        if (allowsMove)
            return Operation::move;
        return std::nullopt;
    }
    if (allowsMove)
        return Operation::move;
    if (allowsCopy)
        return Operation::copy;
    return std::nullopt;
}

QUrl uniqueDestination(const QString& name, const QUrl& folder)
{
    // Nothing is reserved here: the name is free only at the moment of the check, so perform()
    // must still cope with EEXIST.
    const QString folderPath = folder.toLocalFile();
    const QString first = joined(folderPath, name);
    if (!hasEntry(first))
        return QUrl::fromLocalFile(first);
    // Only the last extension is kept apart, and a leading full stop starts no extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    // "archive.tar.gz" becomes "archive.tar 2.gz", ".profile" becomes ".profile 2", and "name.",
    // whose dot comes last, becomes "name. 2".
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot + 1) : QString();
    for (qint64 number = 2;; ++number) {
        QString candidate = base + u' ' + QString::number(number);
        if (!extension.isEmpty())
            candidate += u'.' + extension;
        const QString path = joined(folderPath, candidate);
        if (!hasEntry(path))
            return QUrl::fromLocalFile(path);
    }
}

std::vector<QUrl> perform(Operation operation, const std::vector<QUrl>& sources, const QUrl& folder,
    const DropFileOperations& fileOperations)
{
    std::vector<QUrl> failed;
    for (const QUrl& source : sources) {
        const QString path = localPath(source);
        std::expected<void, FileOperationError> result = std::unexpected(FileOperationError {EINVAL, source.toString()});
        if (!path.isEmpty()) {
            for (int attempt = 0; attempt < maximumNameAttempts; ++attempt) {
                const QString destination = uniqueDestination(lastComponent(path), folder).toLocalFile();
                result = operation == Operation::copy ? fileOperations.copyItem(path, destination)
                                                      : fileOperations.moveItem(path, destination);
                // Only a clash on the chosen name itself is worth another name. Any other error,
                // or EEXIST for an entry deeper in a copied folder, ends the attempts.
                if (result || result.error().code != EEXIST || result.error().path != destination)
                    break;
            }
        }
        if (!result) {
            AppLog::providers().error("Бросок в папку не удался: %{public}s", {result.error().localizedDescription()});
            failed.push_back(source);
        }
    }
    return failed;
}

QCoro::Task<DragPlan> planInBackground(Executor& executor, QString folderText, DraggingInfo drag)
{
    // The job owns its text and URLs, so it reads nothing of the caller's while it runs on the
    // pool.
    auto work = [folderText = std::move(folderText), sequenceNumber = drag.sequenceNumber, urls = std::move(drag.urls)] {
        // Text that leads to no folder still yields an answer with the drag's number and no plan,
        // so the refusal can be matched to its drag.
        DragPlan result {sequenceNumber, std::nullopt};
        if (const auto folder = folderURL(folderText))
            result.plan = plan(urls, *folder);
        return result;
    };
    auto pending = runOn(executor, executor.pool(), std::move(work));
    co_return co_await std::move(pending);
}

QCoro::Task<std::vector<QUrl>> performInBackground(Executor& executor, Operation operation, std::vector<QUrl> sources,
    QUrl folder, std::function<void()> beep, DropFileOperations fileOperations)
{
    // Copies can take long and wait on slow disks: the blocking pool keeps them from holding up other work.
    auto work = [operation, sources = std::move(sources), folder = std::move(folder), fileOperations = std::move(fileOperations)] {
        return perform(operation, sources, folder, fileOperations);
    };
    auto pending = runOn(executor, executor.blockingPool(), std::move(work));
    std::vector<QUrl> failed = co_await std::move(pending);
    // One beep however many items failed.
    if (!failed.empty() && beep)
        executor.main().post(std::move(beep));
    // The beep is only posted, not awaited, so the result can arrive before it sounds.
    co_return failed;
}

} // namespace lumenfly::FolderDrop
