/*
 * Checks the logger's line format, its choice between a custom handler and the unified log, and
 * its timing helpers. Time comes from a clock that moves when a test advances it, so stamps and
 * durations are exact, and a capturing sink collects what reaches the unified log. Asynchronous
 * timing uses a gate that holds a coroutine half-way while the test moves the clock or the switch.
 * Each fixture test starts with logging on and no handler set.
 */
#include "Glassmith/Logger.h"

#include "runtime/LogCaptureSink.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <tuple>
#include <vector>

using namespace glassmith;
using lumenfly::LogRecord;
using lumenfly::LogType;
using lumenfly::Seconds;
using lumenfly::WallTime;

namespace {

// Time stands still until advance() moves the wall clock and the elapsed time by the same amount,
// so a logged stamp and a measured duration agree.
class FixedClock final : public lumenfly::Clock {
public:
    explicit FixedClock(WallTime start) : wall(start) { }

    WallTime now() const override { return wall; }
    Seconds continuous() const override { return elapsed; }
    Seconds uptime() const override { return elapsed; }

    void advance(double seconds)
    {
        // Seconds holds fractions while the system clock counts whole ticks, so the step is
        // converted explicitly and anything below one tick is dropped.
        wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(Seconds(seconds));
        elapsed += Seconds(seconds);
    }

private:
    WallTime wall;
    Seconds elapsed {};
};

// Holds a coroutine until the test opens it, so the test can act while an operation is in flight.
class Gate {
public:
    // Has room for one suspended coroutine; a second one waiting at the same time would overwrite
    // the first handle.
    auto wait()
    {
        struct Awaiter {
            Gate& gate;
            bool await_ready() const noexcept { return gate.isOpen; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { gate.waiting = handle; }
            void await_resume() const noexcept { }
        };
        return Awaiter {*this};
    }

    void open()
    {
        // The flag is set before resuming, so a further wait() inside the resumed coroutine
        // passes.
        isOpen = true;
        // The handle is emptied before it is resumed, so a second open() does not resume it again.
        // The coroutine runs on within this call, up to its next suspension or its end.
        if (auto handle = std::exchange(waiting, {}))
            handle.resume();
    }

private:
    bool isOpen = false;
    std::coroutine_handle<> waiting;
};

using namespace std::chrono;
// Three quarters of a second past, to show the time is cut to the second, not rounded.
const WallTime start = sys_days(2026y / January / 31) + 9h + 15min + 2s + 750ms;

// A logger on a fixed clock, turned on, writing to a capturing sink.
class LoggerTest : public testing::Test {
protected:
    LoggerTest() { logger.setEnabled(true); }

    // Declared before the logger that reads it; likewise the sink comes before the object that
    // installs it, so each outlives its user.
    FixedClock clock {start};
    Logger logger {clock};
    lumenfly::LogCaptureSink capture;
    lumenfly::ScopedLogSink installed {capture};
};

using Call = std::tuple<Logger::Level, QString, std::optional<QString>>;

} // namespace

TEST_F(LoggerTest, WritesTimeLevelMessageAndContextToTheModulesUnifiedLog)
{
    struct LineCase {
        Logger::Level level;
        const char* message;
        std::optional<QString> context;
        const char* line;
        LogType type;
    };
    // An empty context still gets the " | " separator, while no context at all leaves it out.
    const LineCase cases[] = {
        {Logger::Level::debug, "Rejecting ghost window", QStringLiteral("id=123, app=Finder"),
            "[2026-01-31T09:15:02Z] [DEBUG] Rejecting ghost window | id=123, app=Finder", LogType::debug},
        {Logger::Level::info, "Starting window tracking", QString(),
            "[2026-01-31T09:15:02Z] [INFO] Starting window tracking | ", LogType::info},
        // A warning is the unified log's default type, not an error.
        {Logger::Level::warning, "Store merge result", std::nullopt,
            "[2026-01-31T09:15:02Z] [WARN] Store merge result", LogType::notice},
        {Logger::Level::error, "Capture failed", QStringLiteral("id=9"),
            "[2026-01-31T09:15:02Z] [ERROR] Capture failed | id=9", LogType::error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        capture.clear();
        logger.log(c.level, QString::fromUtf8(c.message), c.context);

        const auto records = capture.records();
        ASSERT_EQ(records.size(), 1u);
        const LogRecord& record = records.front();
        EXPECT_EQ(record.subsystem, QStringLiteral("com.glassmith"));
        EXPECT_EQ(record.category, QStringLiteral("Glassmith"));
        EXPECT_EQ(record.type, c.type);
        EXPECT_EQ(record.format, QStringLiteral("%{public}@"));
        EXPECT_EQ(record.text, QString::fromUtf8(c.line));
        // The whole line is public, so the stored log keeps it.
        EXPECT_EQ(record.redactedText, record.text);
    }
}

TEST_F(LoggerTest, LoggingOffReachesNeitherTheHandlerNorTheUnifiedLog)
{
    int handlerCalls = 0;
    logger.setHandler([&](Logger::Level, const QString&, const std::optional<QString>&) { ++handlerCalls; });
    logger.setEnabled(false);

    logger.error(QStringLiteral("Capture failed"), QStringLiteral("id=9"));
    // Without a handler the next call would go to the unified log if the switch were not checked,
    // so both paths are covered.
    logger.setHandler(std::nullopt);
    logger.warning(QStringLiteral("Store merge result"));

    EXPECT_EQ(handlerCalls, 0);
    EXPECT_TRUE(capture.records().empty());
}

TEST_F(LoggerTest, AHandlerTakesEveryLevelUnchangedAndTheUnifiedLogGetsNothing)
{
    std::vector<Call> calls;
    logger.setHandler([&](Logger::Level level, const QString& message, const std::optional<QString>& context) {
        calls.emplace_back(level, message, context);
    });

    logger.debug(QStringLiteral("Rejecting ghost window"), QStringLiteral("id=123, app=Finder"));
    logger.info(QStringLiteral("Starting window tracking"));
    logger.warning(QStringLiteral("Store merge result"), QString());
    logger.error(QStringLiteral("Capture failed"));

    // The handler gets the bare message without time or level text, and an empty context stays
    // distinct from none.
    EXPECT_EQ(calls, (std::vector<Call> {
        {Logger::Level::debug, QStringLiteral("Rejecting ghost window"), QStringLiteral("id=123, app=Finder")},
        {Logger::Level::info, QStringLiteral("Starting window tracking"), std::nullopt},
        {Logger::Level::warning, QStringLiteral("Store merge result"), QString()},
        {Logger::Level::error, QStringLiteral("Capture failed"), std::nullopt},
    }));
    EXPECT_TRUE(capture.records().empty());

    logger.setHandler(std::nullopt);
    logger.info(QStringLiteral("Starting window tracking"));
    EXPECT_TRUE(capture.contains(QStringLiteral("Glassmith"), LogType::info,
        QStringLiteral("[2026-01-31T09:15:02Z] [INFO] Starting window tracking")));
}

TEST_F(LoggerTest, MeasureWarnsOnlyWhenOnAndTheOperationOutlastsTheThreshold)
{
    struct MeasureCase {
        bool isEnabled;
        double seconds;
        double thresholdMilliseconds;
        std::optional<QString> line;
    };
    // The clock is not reset between cases, so their order matters: starting at 2.75 seconds, the
    // two logged steps end at 2.90434, still inside second 02. The ten-second case comes last and
    // logs nothing. In the first case 0.15234 seconds is 152.34 milliseconds, printed as 152.3.
    const MeasureCase cases[] = {
        {true, 0.15234, 0, QStringLiteral("[2026-01-31T09:15:02Z] [WARN] scan took 152.3ms | app=Finder")},
        {true, 0.002, 1, QStringLiteral("[2026-01-31T09:15:02Z] [WARN] scan took 2.0ms | app=Finder")},
        // Strictly longer than the threshold: no time at all is no warning, even at 0.
        {true, 0, 0, std::nullopt},
        {true, 0.05, 100, std::nullopt},
        {false, 10, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.isEnabled << " " << c.seconds << "s over " << c.thresholdMilliseconds);
        capture.clear();
        logger.setEnabled(c.isEnabled);
        int runs = 0;

        // The result is passed through and the operation runs exactly once, also when logging is
        // off.
        const int result = logger.measure(QStringLiteral("scan"), QStringLiteral("app=Finder"), c.thresholdMilliseconds,
            [&] {
                ++runs;
                clock.advance(c.seconds);
                return 42;
            });

        EXPECT_EQ(result, 42);
        EXPECT_EQ(runs, 1);
        const auto records = capture.records();
        if (c.line) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records.front().type, LogType::notice);
            EXPECT_EQ(records.front().text, *c.line);
        } else {
            EXPECT_TRUE(records.empty());
        }
    }
}

TEST_F(LoggerTest, MeasureTimesAnOperationWithoutAResult)
{
    // The line's time is read when the warning is written, after the operation.
    logger.measure(QStringLiteral("flush"), std::nullopt, 0, [&] { clock.advance(0.5); });

    // The clock goes from 2.75 to 3.25 seconds during the operation, hence the stamp 09:15:03.
    EXPECT_TRUE(capture.contains(QStringLiteral("Glassmith"), LogType::notice,
        QStringLiteral("[2026-01-31T09:15:03Z] [WARN] flush took 500.0ms")));
}

TEST_F(LoggerTest, MeasureAsyncTimesTheWholeAwaitedOperation)
{
    Gate gate;
    // The call runs up to the gate before returning, so its start time is taken at 2.75 seconds,
    // ahead of the advance below.
    auto task = logger.measureAsync(QStringLiteral("capture"), QStringLiteral("id=7"), 100,
        [&]() -> QCoro::Task<int> {
            co_await gate.wait();
            co_return 7;
        });
    clock.advance(0.25);
    EXPECT_TRUE(capture.records().empty());
    gate.open();

    // open() resumed the coroutine directly, so the task has ended without an event loop. The
    // advance of 0.25 seconds gives 250 milliseconds, above the threshold of 100, and a stamp of
    // exactly 09:15:03.
    ASSERT_TRUE(task.isReady());
    EXPECT_EQ(QCoro::waitFor(task), 7);
    EXPECT_TRUE(capture.contains(QStringLiteral("Glassmith"), LogType::notice,
        QStringLiteral("[2026-01-31T09:15:03Z] [WARN] capture took 250.0ms | id=7")));
}

TEST_F(LoggerTest, MeasureAsyncReadsTheSwitchOnceBeforeTheOperation)
{
    // Turned on while the operation is in flight: no start time was taken, so nothing is logged.
    logger.setEnabled(false);
    Gate gate;
    auto task = logger.measureAsync(QStringLiteral("capture"), std::nullopt, 0, [&]() -> QCoro::Task<> {
        co_await gate.wait();
    });
    // Three seconds against a threshold of 0 would warn if the switch were read again at the end.
    logger.setEnabled(true);
    clock.advance(3);
    gate.open();

    ASSERT_TRUE(task.isReady());
    EXPECT_TRUE(capture.records().empty());
}

TEST_F(LoggerTest, EachLoggerKeepsItsOwnSwitchHandlerAndClock)
{
    // A second module context in the same process, as a test beside the application would make.
    FixedClock laterClock {start + 1h};
    // A new logger is off, so its first line is lost and logging has to be turned on.
    Logger other {laterClock};
    std::vector<Call> calls;
    other.setHandler([&](Logger::Level level, const QString& message, const std::optional<QString>& context) {
        calls.emplace_back(level, message, context);
    });

    other.info(QStringLiteral("off by default"));
    logger.info(QStringLiteral("Starting window tracking"));
    other.setEnabled(true);
    other.error(QStringLiteral("Capture failed"));
    other.setHandler(std::nullopt);
    other.warning(QStringLiteral("Store merge result"));

    EXPECT_EQ(calls, (std::vector<Call> {{Logger::Level::error, QStringLiteral("Capture failed"), std::nullopt}}));
    QStringList lines;
    for (const auto& record : capture.records())
        lines << record.text;
    // The error went to the handler of the other logger, so it is missing here; the last line has
    // that logger's clock, one hour later.
    EXPECT_EQ(lines, (QStringList {QStringLiteral("[2026-01-31T09:15:02Z] [INFO] Starting window tracking"),
                         QStringLiteral("[2026-01-31T10:15:02Z] [WARN] Store merge result")}));
}

TEST(LoggerLevel, IsMadeOnlyFromItsExactRawValue)
{
    struct LevelCase {
        const char* text;
        std::optional<Logger::Level> level;
    };
    // Matching respects case and surrounding spaces, and "WARNING" fails because the text for that
    // level is "WARN".
    const LevelCase cases[] = {
        {"DEBUG", Logger::Level::debug},
        {"INFO", Logger::Level::info},
        {"WARN", Logger::Level::warning},
        {"ERROR", Logger::Level::error},
        {"Warning", std::nullopt},
        {"WARNING", std::nullopt},
        {"warn", std::nullopt},
        {"warning", std::nullopt},
        {"", std::nullopt},
        {" INFO", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto level = Logger::levelFromRawValue(QString::fromUtf8(c.text));
        EXPECT_EQ(level, c.level);
        // A recognised text must turn back into itself, which ties the two conversions together.
        if (level) {
            EXPECT_EQ(Logger::rawValue(*level), QString::fromUtf8(c.text));
        }
    }
}
