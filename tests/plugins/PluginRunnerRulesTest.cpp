/*
 * Drives SystemPluginRunner through scripted processes on a hand-driven clock and checks what it
 * returns, when, and which signals it sends. The fixture's run() installs a script, starts the
 * collect() coroutine and lets the executor work until it is idle; collect() hands back the result
 * and the uptime at which it arrived. The tests then compare that outcome with the launcher's
 * record of the latest process or with the captured log. One clock serves all cases of a test, so
 * times are counted from each run's start.
 */
#include "platform/sim/SimProcessLauncher.h"
#include "plugins/PluginRunner.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/ManualExecutor.h"

#include "Printers.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace lumenfly;
using namespace std::chrono_literals;

// The runner's rules over scripted processes in virtual time, to the millisecond.
namespace {

using Stream = SimProcessLauncher::Stream;
using Member = SimProcessLauncher::GroupMember;

// Writes through references into the caller's frame after having been suspended, so the caller
// must keep both targets alive until the executor has run this to its end.
QCoro::Task<> collect(const PluginRunner& runner, const Clock& clock, Seconds limit,
    std::optional<PluginRunResult>& result, Seconds& deliveredAt)
{
    auto pending = runner.run(QStringLiteral("/plugins/cpu.5s.sh"), limit, {}, {});
    result = co_await std::move(pending);
    deliveredAt = clock.uptime();
}

// Rounds instead of truncating: a difference of two uptimes that comes out a hair under 1.2 s
// still gives 1200, not 1199.
long milliseconds(Seconds duration)
{
    return std::lround(duration.count() * 1000);
}

class PluginRunnerRulesTest : public ::testing::Test {
protected:
    struct Outcome {
        PluginRunResult result;
        // From the start to the result, in milliseconds.
        long deliveredAfter = 0;
    };

    Outcome run(const SimProcessLauncher::Script& script, Seconds limit)
    {
        processes.script = script;
        const Seconds start = executor.clock().uptime();
        std::optional<PluginRunResult> result;
        Seconds deliveredAt {};
        const QCoro::Task<> task = collect(runner, executor.clock(), limit, result, deliveredAt);
        executor.runUntilIdle();
        EXPECT_TRUE(result.has_value()) << "the run did not end";
        return {result.value_or(PluginRunResult {}), milliseconds(deliveredAt - start)};
    }

    // The signals the last process's group got, with their time since its start.
    std::vector<std::string> signalsSent() const
    {
        std::vector<std::string> sent;
        // The last entry is the run just made; back() needs at least one started process.
        const auto started = processes.started();
        for (const auto& signal : started.back().signalsSent) {
            sent.push_back((signal.signal == ProcessSignal::kill ? "kill at " : "terminate at ")
                + std::to_string(milliseconds(signal.at)));
        }
        return sent;
    }

    // Declaration order matters: the launcher takes the executor's clock and the runner is built
    // from both, so the executor comes first.
    ManualExecutor executor;
    SimProcessLauncher processes {&executor.manualClock()};
    const SystemPluginRunner runner {executor, processes, QStringLiteral("/bin/zsh")};
    LogCaptureSink log;
    ScopedLogSink installed {log};
};

TEST_F(PluginRunnerRulesTest, SignalsTheGroupAtTheLimitAndWhateverThePluginLeftBehind)
{
    struct Case {
        const char* name;
        SimProcessLauncher::Script script;
        double limit;
        PluginRunResult expected;
        long deliveredAfter;
        std::vector<std::string> signalsSent;
    };
    // Status 15 is SIGTERM and 9 SIGKILL, which follows half a second later if something is still
    // there. A member holding the output earns a second of reading: an exit at 0.2 s gives
    // delivery and SIGTERM at 1200 ms, so the write at 1.1 s counts and the one at 1.3 s does not.
    // Without such a member the result comes at 200 ms and the signals go on behind it. An exit at
    // 1.5 s would be read until 2.5 s, so the limit cuts in at 2000 ms: timed out, yet with status
    // 0.
    const Case cases[] = {
        {"ends by itself, leaving nothing", {.writes = {{0.1s, Stream::output, "a\n"}}, .exitsAt = 0.2s, .exitCode = 4},
            10, {"a\n", false, 4}, 200, {}},
        // What a member holding the output writes within the second after the plugin ended still counts.
        {"leaves a member holding its output",
            {.writes = {{0.1s, Stream::output, "early "}, {1.1s, Stream::output, "in grace "}, {1.3s, Stream::output, "late"}},
                .exitsAt = 0.2s,
                .leftBehind = {Member {.holdsOutput = true}}},
            10, {"early in grace ", false, 0}, 1200, {"terminate at 1200"}},
        {"leaves a member that ignores SIGTERM", {.exitsAt = 0.2s, .leftBehind = {Member {.ignoresTerminate = true}}},
            10, {"", false, 0}, 200, {"terminate at 200", "kill at 700"}},
        {"runs past the limit", {.writes = {{0.5s, Stream::output, "before"}}}, 2, {"before", true, 15}, 2000,
            {"terminate at 2000"}},
        {"ignores SIGTERM at the limit", {.ignoresTerminate = true}, 2, {"", true, 9}, 2500,
            {"terminate at 2000", "kill at 2500"}},
        {"ends at the limit, leaving a member that ignores SIGTERM",
            {.leftBehind = {Member {.ignoresTerminate = true}}}, 2, {"", true, 15}, 2000,
            {"terminate at 2000", "kill at 2500"}},
        {"ends so late its second of grace would pass the limit",
            {.exitsAt = 1.5s, .leftBehind = {Member {.holdsOutput = true}}}, 2, {"", true, 0}, 2000,
            {"terminate at 2000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run(c.script, Seconds(c.limit));

        EXPECT_EQ(outcome.result, c.expected);
        EXPECT_EQ(outcome.deliveredAfter, c.deliveredAfter);
        EXPECT_EQ(signalsSent(), c.signalsSent);
        const auto process = processes.started().back();
        EXPECT_FALSE(process.isLeaderRunning);
        EXPECT_EQ(process.membersLeft, 0);
        EXPECT_TRUE(process.isReleased);
    }
}

TEST_F(PluginRunnerRulesTest, KeepsWholeCharactersAtTheOutputLimit)
{
    const qsizetype limit = SystemPluginRunner::outputLimit;
    const QByteArray grin = "\xF0\x9F\x98\x80";
    struct Case {
        const char* name;
        QByteArray written;
        QByteArray kept;
        // Bytes the log says were dropped; 0 when it says nothing.
        long long dropped;
    };
    // The dropped count is the bytes past the limit, without the part of a character trimmed
    // before it. With limit - 1 letters and the four-byte character, limit + 3 bytes are written:
    // 3 count as dropped, and the one byte that fitted goes too, being no whole character, which
    // leaves limit - 1.
    const Case cases[] = {
        {"exactly the limit", QByteArray(limit, 'a'), QByteArray(limit, 'a'), 0},
        {"a byte over", QByteArray(limit, 'a') + 'b', QByteArray(limit, 'a'), 1},
        {"a four-byte character cut after its first byte", QByteArray(limit - 1, 'a') + grin, QByteArray(limit - 1, 'a'), 3},
        {"a four-byte character cut after its third byte", QByteArray(limit - 3, 'a') + grin, QByteArray(limit - 3, 'a'), 1},
        {"a four-byte character ending at the limit", QByteArray(limit - 4, 'a') + grin + 'b', QByteArray(limit - 4, 'a') + grin, 1},
    };
    const QString droppedFormat = QStringLiteral("plugin %{public}s: %{public}s обрезан до %lld байт, отброшено %lld");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();

        const Outcome outcome = run({.writes = {{0.1s, Stream::output, c.written}}, .exitsAt = 0.2s}, 10s);

        EXPECT_EQ(outcome.result.stdout.toUtf8(), c.kept);
        const auto lines = log.withFormat(droppedFormat);
        ASSERT_EQ(lines.size(), c.dropped > 0 ? 1u : 0u);
        if (c.dropped > 0) {
            EXPECT_EQ(lines[0].arguments[1].text, QStringLiteral("stdout"));
            EXPECT_EQ(lines[0].arguments[3].text, QString::number(c.dropped));
        }
    }
}

} // namespace
