/*
 * Starts the real binary without a usable display and checks how it gives up: a normal exit, a
 * non-zero code and one exact line on standard error. Each case hands its own environment to a
 * fresh process.
 */
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode;
    QProcess::ExitStatus status;
    QString standardError;
};

Outcome runLumenfly(const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(LUMENFLY_BINARY), {});
    // The limit is 20 seconds, given in milliseconds, so a program that keeps running does not
    // block this wait for good.
    process.waitForFinished(20000);
    return {process.exitCode(), process.exitStatus(), QString::fromLocal8Bit(process.readAllStandardError())};
}

} // namespace

TEST(StartWithoutDisplay, PrintsOneLineNamingTheDisplayAndExitsNonZero)
{
    struct Case {
        const char* name;
        const char* display; // null: unset
        const char* expected;
    };
    const Case cases[] = {
        {"no display variable", nullptr, "lumenfly: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
        {"unreachable display", ":987", "lumenfly: cannot open display \":987\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts empty rather than from the system environment, so a DISPLAY or WAYLAND_DISPLAY of
        // the session running the tests cannot reach the program.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));
        if (c.display)
            environment.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(c.display));
        const Outcome run = runLumenfly(environment);
        EXPECT_EQ(run.status, QProcess::NormalExit);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(run.standardError, QString::fromUtf8(c.expected));
    }
}
