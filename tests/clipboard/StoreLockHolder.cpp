/*
 * Lets one test binary play two roles: a static initializer turns the process into the lock holder
 * when both environment variables are set, and the class starts such a process and steers it
 * through its pipes. The child prints a line once its statements have run, then blocks on its
 * input. Closing that input makes it commit and exit.
 */
#include "StoreLockHolder.h"

#include <QFile>
#include <QProcessEnvironment>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace lumenfly::test {

namespace {

constexpr const char* pathVariable = "LUMENFLY_TEST_HOLD_STORE";
constexpr const char* statementsVariable = "LUMENFLY_TEST_HOLD_STATEMENTS";

// The second process: runs before the tests' main, and never reaches it.
[[maybe_unused]] const bool isHolder = [] {
    const char* path = std::getenv(pathVariable);
    const char* statements = std::getenv(statementsVariable);
    if (!path || !statements)
        return false;
    sqlite3* database = nullptr;
    if (sqlite3_open(path, &database) != SQLITE_OK || sqlite3_exec(database, statements, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "lock holder: %s\n", sqlite3_errmsg(database));
        _exit(2);
    }
    (void)!::write(STDOUT_FILENO, "held\n", 5);
    // Until the test closes our input.
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    // Exit code 3 tells a failed commit from code 2, a failed open or failed statements.
    const int committed = sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(database);
    _exit(committed == SQLITE_OK ? 0 : 3);
}();

} // namespace

StoreLockHolder::StoreLockHolder(const QString& storePath, const char* statements)
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(pathVariable), storePath);
    environment.insert(QString::fromLatin1(statementsVariable), QString::fromLatin1(statements));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Should the child not become a holder, gtest only lists its tests instead of running the
    // suite again.
    process.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), {QStringLiteral("--gtest_list_tests")});
    // Generous: a busy machine may take long to start a process; a crash ends the wait at once.
    QByteArray output;
    while (!holding && process.waitForReadyRead(60'000)) {
        // The line may arrive in pieces, so the output is gathered before it is searched.
        output += process.readAllStandardOutput();
        holding = output.contains("held\n");
    }
}

StoreLockHolder::~StoreLockHolder()
{
    release();
}

void StoreLockHolder::release()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    process.waitForFinished(60'000);
    holding = false;
}

} // namespace lumenfly::test
