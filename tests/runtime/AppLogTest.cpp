/*
 * Follows a log call from a category's logger to the installed sink. The logger asks the sink
 * whether the category and level are enabled, and only then is a record written with the format,
 * the full text, the redacted text and the arguments. One fixture captures records to examine
 * these parts, while the other has LogStreamSink write finished lines into a string. The sink is
 * shared by the whole process, so it is swapped through ScopedLogSink, which has to end before the
 * sink it installed does.
 */
#include "runtime/AppLog.h"
#include "runtime/BuildSettings.h"
#include "runtime/LogCaptureSink.h"
#include "runtime/LogStreamSink.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <sstream>

using namespace lumenfly;

namespace {

// Call sites pass a braced list; tables keep theirs in a vector.
void logEach(const SystemLogger& logger, LogType type, const char* format, const std::vector<LogArgument>& arguments)
{
    // A braced list has its length fixed in the source, so each vector size needs its own call.
    // FAIL() returns from this helper only, and the calling test goes on with the failure
    // recorded.
    switch (arguments.size()) {
    case 0:
        logger.log(type, format);
        break;
    case 1:
        logger.log(type, format, {arguments[0]});
        break;
    case 2:
        logger.log(type, format, {arguments[0], arguments[1]});
        break;
    case 3:
        logger.log(type, format, {arguments[0], arguments[1], arguments[2]});
        break;
    default:
        FAIL() << "add a case for " << arguments.size() << " arguments";
    }
}

// Captures every message for the test's duration; the previous sink comes back afterwards.
class AppLogTest : public testing::Test {
protected:
    // Declared before the installation on purpose: members are destroyed in reverse order, so the
    // previous sink is back before this one goes.
    LogCaptureSink capture;
    ScopedLogSink installed {capture};

    LogRecord onlyRecord() const
    {
        // EXPECT is used because ASSERT cannot return from a function that gives back a value.
        // With no record, an empty one is returned, as front() on an empty list would be
        // undefined.
        const auto records = capture.records();
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? LogRecord {} : records.front();
    }
};

// The production sink writing into a string instead of stderr, with the environment's debug
// switch off unless a test turns it on.
class ProductionSinkTest : public testing::Test {
protected:
    ProductionSinkTest()
        : savedDebugSwitch(qgetenv("LUMENFLY_DEBUG_LOG"))
        , hadDebugSwitch(qEnvironmentVariableIsSet("LUMENFLY_DEBUG_LOG"))
    {
        // The initialisers above have already read the variable, so clearing it here loses
        // nothing.
        qunsetenv("LUMENFLY_DEBUG_LOG");
    }
    ~ProductionSinkTest() override
    {
        // qgetenv() gives an empty array both for an unset variable and for one set to nothing.
        // The separate flag tells them apart, so each is restored as it was.
        if (hadDebugSwitch)
            qputenv("LUMENFLY_DEBUG_LOG", savedDebugSwitch);
        else
            qunsetenv("LUMENFLY_DEBUG_LOG");
    }

    // Returns everything written since the stream was last emptied, so a test that compares it
    // also proves that there are no further lines.
    QString written() const { return QString::fromStdString(stream.str()); }

    QByteArray savedDebugSwitch;
    bool hadDebugSwitch;
    std::ostringstream stream;
};

} // namespace

TEST_F(ProductionSinkTest, StoredLinesHideTextOfDefaultAndPrivatePrivacyButShowPublicTextAndNumbers)
{
    struct RedactionCase {
        const char* format;
        std::vector<LogArgument> arguments;
        const char* storedText;
    };
    // A bare %s is hidden just like a private one, and only the public mark reveals text. In the
    // third case this hides the first two arguments and shows the last, each by its own mark.
    const RedactionCase cases[] = {
        // A plugin's error output never reaches the journal; its file name does.
        {"plugin stderr %{public}s: %{private}s", {"cpu.5s.sh", "token=hunter2"}, "plugin stderr cpu.5s.sh: <private>"},
        {"Container probe failed: %s", {"/home/ann/.local/share"}, "Container probe failed: <private>"},
        {"Не удалось прочитать %s.%s: %{public}s", {"com.apple.dock", "plist", "нет файла"},
            "Не удалось прочитать <private>.<private>: нет файла"},
        {"Не удалось записать конфигурацию: %{public}s", {"Диск заполнен"},
            "Не удалось записать конфигурацию: Диск заполнен"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // All cases share the fixture's stream, so it is emptied before each one.
        stream.str({});
        LogStreamSink sink(stream);
        ScopedLogSink installed(sink);
        logEach(AppLog::providers(), LogType::error, c.format, c.arguments);

        // The line is built from the subsystem, category and level, then the stored text and a
        // newline. The texts are decoded as UTF-8 because some of them are Cyrillic.
        const QString expected = QStringLiteral("[" LUMENFLY_BUNDLE_ID ":providers] error: ") + QString::fromUtf8(c.storedText)
            + QLatin1Char('\n');
        EXPECT_EQ(written(), expected);
    }
}

TEST_F(ProductionSinkTest, NumbersAndBooleansStayVisibleWithoutAMark)
{
    LogStreamSink sink(stream);
    ScopedLogSink installed(sink);
    // The exit code, the flag and the line count carry no public mark and still show, whereas the
    // plugin's name needs one.
    AppLog::providers().info("plugin %{public}s: exit %d, timedOut %{bool}d, %ld lines", {"cpu.sh", 1, true, 12L});
    AppLog::providers().error("NSWorkspace.openApplication fallback failed for pid %d: %{public}s", {4242, "gone"});

    EXPECT_EQ(written(),
        QStringLiteral("[" LUMENFLY_BUNDLE_ID ":providers] info: plugin cpu.sh: exit 1, timedOut true, 12 lines\n"
                       "[" LUMENFLY_BUNDLE_ID ":providers] error: NSWorkspace.openApplication fallback failed for pid 4242: gone\n"));
}

TEST_F(ProductionSinkTest, AMessageStaysOnOneLine)
{
    LogStreamSink sink(stream);
    ScopedLogSink installed(sink);
    AppLog::persistence().error("Не удалось записать конфигурацию: %{public}s", {"first\nsecond"});

    // The newline inside the argument is written as a backslash and an n. The only real newline is
    // the one that ends the line.
    EXPECT_EQ(written(), QStringLiteral("[" LUMENFLY_BUNDLE_ID ":persistence] error: Не удалось записать конфигурацию: first\\nsecond\n"));
}

TEST_F(ProductionSinkTest, DebugMessagesAreWrittenOnlyWithTheDebugSwitch)
{
    {
        // This sink lives in its own block, so it is uninstalled before the switch is set. The
        // second part makes a new sink, so the test does not depend on whether the switch is read
        // once or for each message.
        LogStreamSink sink(stream);
        ScopedLogSink installed(sink);
        AppLog::overlay().debug("recents timer tick");
        EXPECT_EQ(written(), QString());
    }
    qputenv("LUMENFLY_DEBUG_LOG", "1");
    LogStreamSink sink(stream);
    ScopedLogSink installed(sink);
    AppLog::overlay().debug("recents timer tick");
    EXPECT_EQ(written(), QStringLiteral("[" LUMENFLY_BUNDLE_ID ":overlay] debug: recents timer tick\n"));
}

TEST_F(AppLogTest, EachLoggerHasItsCategoryUnderTheOneSubsystem)
{
    // Holds the accessor function and not the logger itself, so each logger is fetched when its
    // case runs.
    struct CategoryCase {
        const SystemLogger& (*logger)();
        const char* category;
    };
    const CategoryCase cases[] = {
        {AppLog::hotkey, "hotkey"},
        {AppLog::overlay, "overlay"},
        {AppLog::permissions, "permissions"},
        {AppLog::persistence, "persistence"},
        {AppLog::preview, "preview"},
        {AppLog::providers, "providers"},
        {AppLog::coordinator, "coordinator"},
        {AppLog::search, "search"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        EXPECT_EQ(c.logger().subsystem, QStringLiteral(LUMENFLY_BUNDLE_ID));
        EXPECT_EQ(c.logger().category, QString::fromUtf8(c.category));
    }

    AppLog::persistence().error("Не удалось записать конфигурацию: %{public}s", {"Диск заполнен"});
    AppLog::search().error("FSEvents stream did not start, app roots are not watched");

    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].subsystem, QStringLiteral(LUMENFLY_BUNDLE_ID));
    EXPECT_EQ(records[1].subsystem, QStringLiteral(LUMENFLY_BUNDLE_ID));
    EXPECT_TRUE(capture.contains(QStringLiteral("persistence"), LogType::error,
        QStringLiteral("Не удалось записать конфигурацию: Диск заполнен")));
    EXPECT_TRUE(capture.contains(QStringLiteral("search"), LogType::error,
        QStringLiteral("FSEvents stream did not start, app roots are not watched")));
    // A text logged under search must not be found under persistence: contains() has to match the
    // category along with the level and the text.
    EXPECT_FALSE(capture.contains(QStringLiteral("persistence"), LogType::error,
        QStringLiteral("FSEvents stream did not start, app roots are not watched")));
}

TEST_F(AppLogTest, FormatsSpecifiersAsTheUnifiedLogDoes)
{
    struct FormatCase {
        const char* format;
        std::vector<LogArgument> arguments;
        const char* text;
    };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it shows that integers are not
    // passed through one. The kind of argument may differ from the specifier: 3 under %.1f gives
    // 3.0, and true under %d gives 1. In the huge-width case the rejected specifier uses up no
    // argument, so the following %d still gets 1. A missing argument prints <?>, and a surplus one
    // is dropped.
    const FormatCase cases[] = {
        {"%d", {42}, "42"},
        {"exit %d", {-3}, "exit -3"},
        {"Pasteboard skip text over limit: %ld bytes", {5'000'000L}, "Pasteboard skip text over limit: 5000000 bytes"},
        {"%lld", {9'007'199'254'740'993LL}, "9007199254740993"},
        {"timedOut %{bool}d", {true}, "timedOut true"},
        {"screen recording live probe → %{bool,public}d", {false}, "screen recording live probe → false"},
        {"%{bool}d", {0}, "false"},
        {"%d", {true}, "1"},
        {"%.1f", {152.34}, "152.3"},
        {"%.1f", {3}, "3.0"},
        {"%02x", {10}, "0a"},
        {"100%%", {}, "100%"},
        {"%@ and %{public}@", {"one", "two"}, "one and two"},
        {"%s", {7}, "7"},
        {"ModelContext.save failed at %s:%{public}ld — %{public}s", {"Store.cpp", 88L, "disk I/O error"},
            "ModelContext.save failed at Store.cpp:88 — disk I/O error"},
        {"Файл конфигурации схемы %ld новее поддерживаемой %ld — запись отключена", {9L, 7L},
            "Файл конфигурации схемы 9 новее поддерживаемой 7 — запись отключена"},
        {"%{time_t,public}s", {"marks we do not know are ignored"}, "marks we do not know are ignored"},
        // Bad formats are shown, never thrown or crashed on.
        {"QL failed for %s: %s", {"/tmp/a.png"}, "QL failed for /tmp/a.png: <?>"},
        {"odd %y here", {"unused"}, "odd <?> here"},
        {"trailing %", {}, "trailing <?>"},
        {"open %{public", {"x"}, "open <?>"},
        {"huge %99999999d then %d", {1}, "huge <?> then 1"},
        {"extra %d", {1, 2}, "extra 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // onlyRecord() expects exactly one record, so those of the previous case have to go first.
        capture.clear();
        logEach(AppLog::coordinator(), LogType::info, c.format, c.arguments);
        const LogRecord record = onlyRecord();
        EXPECT_EQ(record.text, QString::fromUtf8(c.text));
        // The format is kept as it was written, marks included, which is what lets withFormat()
        // find a message whatever its arguments were.
        EXPECT_EQ(record.format, QString::fromUtf8(c.format));
    }
}

TEST_F(AppLogTest, KeepsEachArgumentsTextAndPrivacy)
{
    AppLog::persistence().error("Не удалось прочитать %s.%s: %{public}s", {"com.apple.dock", "plist", "нет файла"});
    AppLog::providers().info("plugin stderr %{public}s: %{private}s", {"cpu.5s.sh", "boom"});
    AppLog::providers().info("plugin %{public}s: exit %d, timedOut %{bool}d, %ld lines", {"cpu.sh", 0, false, 3L});

    using Argument = LogRecord::Argument;
    // The lookup takes the raw format, so it picks one of the three messages without relying on
    // their order.
    const auto read = capture.withFormat(QStringLiteral("Не удалось прочитать %s.%s: %{public}s"));
    ASSERT_EQ(read.size(), 1u);
    // Automatic privacy means that the specifier had no mark. It is stored as such and hides text
    // only in redactedText.
    EXPECT_EQ(read[0].arguments, (std::vector<Argument> {
        {QStringLiteral("com.apple.dock"), LogPrivacy::automatic, true},
        {QStringLiteral("plist"), LogPrivacy::automatic, true},
        {QStringLiteral("нет файла"), LogPrivacy::publicValue, true},
    }));
    EXPECT_EQ(read[0].redactedText, QStringLiteral("Не удалось прочитать <private>.<private>: нет файла"));

    const auto stderrLines = capture.withFormat(QStringLiteral("plugin stderr %{public}s: %{private}s"));
    ASSERT_EQ(stderrLines.size(), 1u);
    // The full text keeps the private argument, so a capturing sink can check values that the
    // redacted text leaves out.
    EXPECT_EQ(stderrLines[0].text, QStringLiteral("plugin stderr cpu.5s.sh: boom"));
    EXPECT_EQ(stderrLines[0].arguments, (std::vector<Argument> {
        {QStringLiteral("cpu.5s.sh"), LogPrivacy::publicValue, true},
        {QStringLiteral("boom"), LogPrivacy::privateValue, true},
    }));

    const auto results = capture.withFormat(QStringLiteral("plugin %{public}s: exit %d, timedOut %{bool}d, %ld lines"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].redactedText, QStringLiteral("plugin cpu.sh: exit 0, timedOut false, 3 lines"));
}

TEST(AppLog, TheSinkIsAskedPerCategoryAndLevelBeforeAMessageIsWritten)
{
    // Debug is off for "overlay" only, as a sink filtering by category would have it.
    struct FilteringSink final : LogSink {
        bool isEnabled(const QString&, const QString& category, LogType type) const override
        {
            // The question is noted before it is answered, so refused messages appear in asked as
            // well. The list is mutable because isEnabled() is const.
            asked.push_back(category + QLatin1Char('/') + logTypeName(type));
            return !(category == QLatin1String("overlay") && type == LogType::debug);
        }
        void write(const LogRecord& record) override { written.push_back(record.text); }
        mutable QStringList asked;
        QStringList written;
    } sink;
    ScopedLogSink installed(sink);

    AppLog::overlay().debug("recents timer tick %d", {1});
    AppLog::overlay().info("recents timer tick %d", {2});
    // Debug under another category passes, since the filter refuses only when both the category
    // and the level match.
    AppLog::preview().debug("QL failed for %s: %s", {"a.png", "no reader"});

    // Exactly one question per message, in call order. The refused one is missing from written
    // below, so write() was not called for it.
    EXPECT_EQ(sink.asked, (QStringList {"overlay/debug", "overlay/info", "preview/debug"}));
    EXPECT_EQ(sink.written, (QStringList {"recents timer tick 2", "QL failed for a.png: no reader"}));
}

TEST(LogSinkInstallation, AScopedSinkPutsBackTheOneItReplaced)
{
    // This is whatever sink was in place at the start. Its address is compared at the end, so the
    // same object has to come back and not an equal one.
    LogSink& production = logSink();
    // Both sinks are declared outside the blocks, so they outlive the installations that point to
    // them.
    LogCaptureSink outer, inner;
    {
        ScopedLogSink installOuter(outer);
        {
            // Installed over outer, so leaving this block has to bring back outer and not the sink
            // from the start. Each installation remembers only the one it replaced, which is why
            // they must end in reverse order.
            ScopedLogSink installInner(inner);
            EXPECT_EQ(&logSink(), &inner);
        }
        EXPECT_EQ(&logSink(), &outer);
    }
    EXPECT_EQ(&logSink(), &production);
}
