/*
 * Checks how the program judges the web engine's sandbox: from the user's settings, from running
 * as root, and from whether the system grants a user namespace. The settings are tested first as
 * plain values and then through the real environment, which the root test puts back. The namespace
 * tests work in forked children, because a filter or a new namespace cannot be taken back in the
 * test process.
 */
#include "widgets/WebEngineSandbox.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <cerrno>
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumenfly {
namespace {

using State = WebEngineSandbox::State;

TEST(WidgetPagesSandboxTest, TheUserTurnsTheSandboxOffAsTheEngineReadsIt)
{
    struct Case {
        bool isVariableSet;
        const char* flags;
        bool isTurnedOff;
    };
    // The flags are read like a command line: extra blanks and quotes fall away, one dash is as
    // good as two, and a value after the equals sign does not matter. The name must match whole,
    // so --no-sandboxes is not enough, and nothing after a bare -- counts as a switch.
    const Case cases[] = {
        {true, "", true},
        {false, "", false},
        {false, "--no-sandbox", true},
        {false, "  --disable-gpu   --no-sandbox ", true},
        {false, "\"--no-sandbox\"", true},
        {false, "-no-sandbox", true},
        {false, "--no-sandbox=1", true},
        {false, "--no-sandboxes --disable-gpu", false},
        {false, "no-sandbox", false},
        {false, "--blink-settings=no-sandbox", false},
        {false, "-- --no-sandbox", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.isVariableSet << " " << c.flags);
        EXPECT_EQ(WebEngineSandbox::isTurnedOff(c.isVariableSet, c.flags), c.isTurnedOff);
    }
}

// This process, as the test machines run it.
TEST(WidgetPagesSandboxTest, RootGetsNoSandboxUnlessTheUserTurnedItOff)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not running as root";
    // qgetenv gives an empty array both for an unset and for an empty variable, so presence is
    // kept apart to restore the exact state.
    const QByteArray variable = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const bool hadVariable = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const bool hadFlags = qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS");

    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    EXPECT_EQ(WebEngineSandbox::ofThisProcess(), State::runningAsRoot);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    EXPECT_EQ(WebEngineSandbox::ofThisProcess(), State::turnedOff);
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    EXPECT_EQ(WebEngineSandbox::ofThisProcess(), State::turnedOff);

    // The checks above are EXPECTs, so a failure still reaches this restoring step.
    hadVariable ? qputenv("QTWEBENGINE_DISABLE_SANDBOX", variable) : qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    hadFlags ? qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags) : qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// In a child that the system refuses new user namespaces, as a container's filter does.
bool canMakeUserNamespaceRefusedByAFilter()
{
    const pid_t child = fork();
    if (child == 0) {
        // A jump's last two numbers are the instructions to skip on a match and on a mismatch.
        // clone3 keeps its flags behind a pointer a filter cannot read, so it fails with ENOSYS,
        // while clone and unshare get EPERM if CLONE_NEWUSER is in their first argument. The load
        // takes that argument's low 32 bits, hence the little-endian condition.
        sock_filter rules[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_unshare, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_NEWUSER, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program {sizeof(rules) / sizeof(rules[0]), rules};
        // Without the no-new-privileges flag an ordinary user may not install a filter. Exit code
        // 2 keeps a failed setup apart from the answers 0 and 1.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(2);
        _exit(WebEngineSandbox::canMakeUserNamespace() ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "no filter could be set";
    return WEXITSTATUS(status) == 1;
}

// Whether a child of this process may move into a new user namespace.
bool childMayUnshare()
{
    // The forked child has a single thread, which unshare requires for a user namespace.
    const pid_t child = fork();
    if (child == 0)
        _exit(unshare(CLONE_NEWUSER) == 0 ? 1 : 0);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(WidgetPagesSandboxTest, AChildInAUserNamespaceOfItsOwnTellsWhetherTheSystemAllowsOne)
{
    // Checked in one direction only: a refused unshare leaves this part out, while the filtered
    // child below must be refused on every system.
    if (childMayUnshare()) {
        EXPECT_TRUE(WebEngineSandbox::canMakeUserNamespace());
    }
    EXPECT_FALSE(canMakeUserNamespaceRefusedByAFilter());
}
#endif

} // namespace
} // namespace lumenfly
