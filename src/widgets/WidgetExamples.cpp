/*
 * Reads the widget texts built into the application and writes them into a widgets folder without
 * replacing anything. The texts are loaded on first use and kept for the life of the process. Each
 * new file is first staged whole under a hidden name and then given its real name in one step, so
 * a reader finds either nothing or the complete text. Installing goes on past a single failed file
 * or example.
 */
#include "widgets/WidgetExamples.h"

#include "runtime/AppLog.h"
#include "runtime/FileDescriptor.h"
#include "runtime/FileExistence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenfly::WidgetExamples {
namespace {

QString builtInText(const QString& name)
{
    // "blank/widget.html" is read from ":/widgets/blank/widget.html". A text that is not there
    // ends the process, as it belongs to the build and not to the user's files.
    QFile file(QStringLiteral(":/widgets/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("built-in widget text %s is missing", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

std::vector<File> widgetFiles(const QString& folder)
{
    std::vector<File> files;
    for (const char* name : {"widget.html", "style.css", "script.js"})
        files.push_back({QString::fromLatin1(name), builtInText(folder + u'/' + QString::fromLatin1(name))});
    return files;
}

QString systemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// A hidden file beside the target, made exclusively with the default mode the umask leaves.
std::expected<QByteArray, QString> stage(const QFileInfo& target, const QByteArray& bytes)
{
    // The same folder means the same file system, which both the rename and the link in
    // writeNewFile() need. For "/w/style.css" the staged name is "/w/.style.css." and a random
    // number in base 36.
    const QString prefix = target.absolutePath() + QStringLiteral("/.") + target.fileName() + u'.';
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray path = QFile::encodeName(prefix + QString::number(QRandomGenerator::global()->generate(), 36));
        const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            // Only a name clash is worth another random number; any other error would come back,
            // so it is returned at once.
            if (errno == EEXIST)
                continue;
            return std::unexpected(systemError(errno));
        }
        // The bytes are synced before the file gets its real name, so after a crash that name does
        // not stand for unwritten content. The && stops at the first failure, whose errno is kept.
        int error = writeAll(descriptor, bytes) && ::fsync(descriptor) == 0 ? 0 : errno;
        // Closing can report a late write error, but it must not hide an earlier one.
        if (::close(descriptor) != 0 && error == 0)
            error = errno;
        if (error != 0) {
            ::unlink(path.constData());
            return std::unexpected(systemError(error));
        }
        return path;
    }
    return std::unexpected(systemError(EEXIST));
}

void logFailure(const char* format, const QString& path, const QString& reason)
{
    AppLog::providers().error(format, {path, reason});
}

} // namespace

const std::vector<Example>& examples()
{
    // Built once, at the first call, even when several threads make it together; the reference
    // stays valid afterwards.
    static const std::vector<Example> all = [] {
        std::vector<Example> list;
        for (const char* name : {"world-clock", "calendar-week", "plugin-bars"})
            list.push_back({QString::fromLatin1(name), widgetFiles(QString::fromLatin1(name))});
        return list;
    }();
    return all;
}

const QString& readme()
{
    static const QString text = builtInText(QStringLiteral("README.md"));
    return text;
}

const std::vector<File>& blankWidgetFiles()
{
    static const std::vector<File> files = widgetFiles(QStringLiteral("blank"));
    return files;
}

const QUrl& widgetsGuideURL()
{
    static const QUrl url(QStringLiteral("https://lumenfly.app/guide/widgets"));
    return url;
}

const QUrl& widgetTemplatesURL()
{
    static const QUrl url(QStringLiteral("https://lumenfly.app/widgets/templates"));
    return url;
}

std::expected<NewFile, QString> writeNewFile(const QString& path, const QString& body)
{
    // This look only saves the staging when the name is plainly in use; the rename below has the
    // final say.
    if (mayExist(path))
        return NewFile::taken;
    const QFileInfo target(path);
    const auto staged = stage(target, body.toUtf8());
    if (!staged)
        return std::unexpected(staged.error());
    const QByteArray to = QFile::encodeName(target.absoluteFilePath());
    // The kernel gives the name only while nothing is there, so a file that appeared after our
    // look is still never replaced.
    int result = ::renameat2(AT_FDCWD, staged->constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    // EINVAL means the file system does not know the flag, ENOSYS that the kernel lacks the call.
    // link() also fails when the name exists, so it keeps the same promise; the staged name is
    // then a spare and goes either way.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        result = ::link(staged->constData(), to.constData());
        // unlink() may change errno, and the checks below need the one link() left.
        const int error = errno;
        ::unlink(staged->constData());
        errno = error;
    }
    if (result == 0) {
        // The new name is durable only once the folder's entry is on disk.
        const int folder = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The file already has its name, so a folder that cannot be opened for syncing does not
        // change the answer.
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return NewFile::written;
    }
    // Read before the clean-up can change it. After the link path the staged name is already gone,
    // and this unlink finds nothing.
    const int error = errno;
    ::unlink(staged->constData());
    // The name was free at the first look and taken since: the caller gets the same answer as if
    // it had been taken from the start.
    if (error == EEXIST)
        return NewFile::taken;
    return std::unexpected(systemError(error));
}

QStringList installExamples(const QString& folder)
{
    QStringList written;
    if (const auto failure = makeFolder(folder)) {
        logFailure("не создать папку виджетов %{public}s: %{public}s", folder, *failure);
        return written;
    }
    const QDir root(folder);
    const QString readmePath = root.filePath(QStringLiteral("README.md"));
    // A taken name is neither logged nor listed, so with a README already in place the result
    // holds only paths of example files.
    if (const auto result = writeNewFile(readmePath, readme()); !result)
        logFailure("не создать README виджетов %{public}s: %{public}s", readmePath, result.error());
    else if (*result == NewFile::written)
        written.append(readmePath);

    for (const Example& example : examples()) {
        const QString exampleFolder = root.filePath(example.folderName);
        if (const auto failure = makeFolder(exampleFolder)) {
            logFailure("не создать папку виджета %{public}s: %{public}s", exampleFolder, *failure);
            continue;
        }
        for (const File& file : example.files) {
            const QString path = QDir(exampleFolder).filePath(file.name);
            // A file that fails is logged and the remaining ones are still tried, so an example
            // may end up with only some of its files.
            if (const auto result = writeNewFile(path, file.body); !result)
                logFailure("не создать файл виджета %{public}s: %{public}s", path, result.error());
            else if (*result == NewFile::written)
                written.append(path);
        }
    }
    return written;
}

} // namespace lumenfly::WidgetExamples
