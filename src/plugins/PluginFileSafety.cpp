/*
 * Hands out a plugin file's bytes only after judging its folder and then the file itself.
 * readPluginFile() opens the folder, opens the file relative to that descriptor, checks owner and
 * mode of each with fstat(), and reads from the descriptor it checked, so swapping a path in
 * between changes nothing. The group-write case goes through isPrivateGroup(), which consults the
 * account database. The first failed check decides the PluginFileProblem, which
 * pluginFileProblemText() turns into a localized sentence.
 */
#include "plugins/PluginFileSafety.h"

#include "runtime/FileDescriptor.h"
#include "runtime/Localization.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumenfly {
namespace {

bool isOwnedByUserOrRoot(const struct stat& status)
{
    return status.st_uid == ::geteuid() || status.st_uid == 0;
}

// Whether the user is the one and only member of the group, as in the private group each user
// gets where the umask leaves files group-writable. A group nobody is in is no one's own.
bool isPrivateGroup(gid_t groupId, uid_t user)
{
    // The account list is read through one shared cursor.
    static std::mutex accounts;
    // Held until the function returns, since a second call here would rewind or advance that
    // cursor under the loop below.
    const std::lock_guard lock(accounts);
    char buffer[16384];
    group entry {};
    group* found = nullptr;
    // A lookup that fails and a group that does not exist both count as not private, which makes
    // the group-write bit a refusal.
    if (::getgrgid_r(groupId, &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return false;
    int members = 0;
    ::setpwent();
    passwd account {};
    passwd* next = nullptr;
    char accountBuffer[16384];
    bool isOthers = false;
    // Looks for accounts that have this as their primary group, because the group's own member
    // list commonly leaves them out. The first account of another user ends the search.
    while (!isOthers && ::getpwent_r(&account, accountBuffer, sizeof accountBuffer, &next) == 0 && next) {
        if (next->pw_gid == groupId) {
            ++members;
            isOthers = next->pw_uid != user;
        }
    }
    ::endpwent();
    if (isOthers)
        return false;
    // An explicit member list may hold one name, the user's own: {"u1"} passes for u1, while
    // {"u1", "u2"} fails on its second entry.
    if (found->gr_mem && found->gr_mem[0]) {
        ++members;
        passwd owner {};
        passwd* ownerFound = nullptr;
        if (::getpwuid_r(user, &owner, accountBuffer, sizeof accountBuffer, &ownerFound) != 0 || !ownerFound)
            return false;
        if (std::strcmp(ownerFound->pw_name, found->gr_mem[0]) != 0 || found->gr_mem[1])
            return false;
    }
    // A user who is both a primary and a listed member counts twice, so the test is for more than
    // zero, not for exactly one.
    return members > 0;
}

bool isWritableByOthers(const struct stat& status)
{
    if ((status.st_mode & S_IWOTH) != 0)
        return true;
    // Mode 0644 stops at the bit test without reading any accounts; 0664 depends on the group.
    return (status.st_mode & S_IWGRP) != 0 && !isPrivateGroup(status.st_gid, ::geteuid());
}

std::expected<QByteArray, PluginFileProblem> readAll(int descriptor, off_t sizeHint)
{
    QByteArray bytes;
    // The size only sets the reservation; the loop reads to end of file even if the file has grown
    // since fstat().
    bytes.reserve(static_cast<qsizetype>(sizeHint) + 1);
    char chunk[65536];
    while (true) {
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        // A failure midway discards what was already read, so a partial script is never returned.
        if (count < 0)
            return std::unexpected(PluginFileProblem::unreadable);
        if (count == 0)
            return bytes;
        bytes.append(chunk, count);
    }
}

} // namespace

std::expected<QByteArray, PluginFileProblem> readPluginFile(const QString& file)
{
    const QFileInfo info(file);
    const QByteArray folderPath = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    const FileDescriptor folder(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat folderStatus {};
    if (folder.get() < 0 || ::fstat(folder.get(), &folderStatus) != 0)
        return std::unexpected(PluginFileProblem::unreadable);
    // The folder is judged before the file is opened, because whoever can write the folder can
    // replace the file in it.
    if (!isOwnedByUserOrRoot(folderStatus))
        return std::unexpected(PluginFileProblem::folderOwnedByAnother);
    if (isWritableByOthers(folderStatus))
        return std::unexpected(PluginFileProblem::folderWritableByOthers);

    // Without blocking, so a pipe put in the file's place cannot hold the caller.
    const FileDescriptor opened(::openat(folder.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat fileStatus {};
    if (opened.get() < 0 || ::fstat(opened.get(), &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode))
        return std::unexpected(PluginFileProblem::unreadable);
    if (!isOwnedByUserOrRoot(fileStatus))
        return std::unexpected(PluginFileProblem::fileOwnedByAnother);
    if (isWritableByOthers(fileStatus))
        return std::unexpected(PluginFileProblem::fileWritableByOthers);
    return readAll(opened.get(), fileStatus.st_size);
}

QString pluginFileProblemText(PluginFileProblem problem, const Localization& localization)
{
    // Every enumerator returns or sets a key. With no default case, a compiler that checks
    // switches can point out an enumerator added later.
    const char* key = nullptr;
    switch (problem) {
    case PluginFileProblem::unreadable:
        return {};
    case PluginFileProblem::folderOwnedByAnother:
        key = "plugins.refused.folderOwner";
        break;
    case PluginFileProblem::folderWritableByOthers:
        key = "plugins.refused.folderWritable";
        break;
    case PluginFileProblem::fileOwnedByAnother:
        key = "plugins.refused.fileOwner";
        break;
    case PluginFileProblem::fileWritableByOthers:
        key = "plugins.refused.fileWritable";
        break;
    }
    return localization.localizedString(QString::fromLatin1(key));
}

} // namespace lumenfly
