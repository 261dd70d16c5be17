#include "widgets/WebEngineSandbox.h"

#include <QList>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumenfly {

namespace {

// Only system calls in the child: it is a copy of a process with many threads.
[[noreturn]] void proveUserNamespace(int answer, const QByteArray& ownUserMap)
{
    // Mapping its own user needs the namespace's capabilities, which AppArmor's restriction takes.
    const int map = int(syscall(SYS_openat, AT_FDCWD, "/proc/self/uid_map", O_WRONLY | O_CLOEXEC));
    const bool isMapped = map >= 0 && syscall(SYS_write, map, ownUserMap.constData(), ownUserMap.size()) == ownUserMap.size();
    if (isMapped)
        syscall(SYS_write, answer, "y", 1);
    // Not _exit: a sanitizer's hook there would run in this half-made copy.
    syscall(SYS_exit_group, 0);
    __builtin_unreachable();
}

} // namespace

bool WebEngineSandbox::isTurnedOff(bool isDisableVariableSet, const QByteArray& chromiumFlags)
{
    if (isDisableVariableSet)
        return true;
    // The engine's own parsing: words split at blanks, quotes dropped, "--" or "-" before a switch,
    // a value after "=", nothing after a bare "--".
    for (QByteArray word : chromiumFlags.simplified().split(' ')) {
        word.replace('"', QByteArray());
        if (word == "--")
            return false;
        if (word.startsWith("--"))
            word.remove(0, 2);
        else if (word.startsWith('-'))
            word.remove(0, 1);
        else
            continue;
        if (const qsizetype value = word.indexOf('='); value >= 0)
            word.truncate(value);
        if (word == "no-sandbox")
            return true;
    }
    return false;
}

WebEngineSandbox::State WebEngineSandbox::ofThisProcess()
{
    if (isTurnedOff(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"), qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")))
        return State::turnedOff;
    if (getuid() == 0 || geteuid() == 0)
        return State::runningAsRoot;
    return canMakeUserNamespace() ? State::available : State::refusedBySystem;
}

bool WebEngineSandbox::canMakeUserNamespace()
{
    const QByteArray ownUserMap = "0 " + QByteArray::number(geteuid()) + " 1\n";
    int answer[2];
    if (pipe2(answer, O_CLOEXEC) != 0)
        return false;
    // As the engine makes its sandbox: a child in a user namespace of its own.
    const long child = syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (child == 0)
        proveUserNamespace(answer[1], ownUserMap);
    close(answer[1]);
    bool isProven = false;
    if (child > 0) {
        // One byte from a child that made its namespace; the end of the pipe from one that could not.
        char byte = 0;
        ssize_t got = 0;
        do
            got = read(answer[0], &byte, 1);
        while (got < 0 && errno == EINTR);
        isProven = got == 1;
        // Reaped here, unless a handler of the process reaped it first.
        while (waitpid(pid_t(child), nullptr, 0) < 0 && errno == EINTR) { }
    }
    close(answer[0]);
    return isProven;
}

} // namespace lumenfly
