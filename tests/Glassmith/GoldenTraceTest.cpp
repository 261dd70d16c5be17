/*
 * Replays JSON scenarios through the simulator and compares the resulting text with recorded
 * traces. The first test takes the scenarios and their expected traces from a folder fixed at
 * build time; the second feeds in small broken scenarios and compares the error messages, some of
 * which arise while the scenario is running.
 */
#include "ScenarioRunner.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing trace shows up as a mismatch with
    // the replayed text.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each scenario beside its trace; a changed trace is either a fault or a golden file to renew
// with `glassmith-sim scenario.json > scenario.trace`.
TEST(GoldenTraceTest, ScenariosReplayTheirTraces)
{
    const QDir folder(QStringLiteral(GLASSMITH_GOLDEN_DIR));
    const auto scenarios = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    // With an empty folder the loop below would pass without testing anything.
    ASSERT_FALSE(scenarios.isEmpty());
    for (const auto& name : scenarios) {
        SCOPED_TRACE(name.toStdString());
        const auto scenario = nlohmann::json::parse(contents(folder.filePath(name)).toStdString());
        const auto trace = glassmith::sim::runScenario(scenario);
        ASSERT_TRUE(trace) << trace.error().toStdString();
        // Dropping the five characters of ".json" turns scan.json into scan, whose trace is
        // scan.trace.
        const auto expected = contents(folder.filePath(name.chopped(5) + QStringLiteral(".trace")));
        EXPECT_EQ(trace->toStdString(), expected.toStdString());
    }
}

TEST(GoldenTraceTest, AMalformedScenarioSaysWhatIsWrong)
{
    struct MalformedCase {
        const char* scenario;
        const char* error;
    };
    const MalformedCase cases[] = {
        {R"({"actions": [{"do": "discoverAll", "app": "Nope"}]})", R"(no application "Nope")"},
        {R"({"apps": [{"name": "Mail"}], "windows": [{"app": "Mail", "title": "Inbox", "minimised": true}]})",
            R"(unknown key "minimised" in a window)"},
        // Found only when its timer runs, after the scenario started.
        {R"({"apps": [{"name": "Mail"}], "windows": [{"app": "Mail", "title": "Inbox"}],
            "actions": [{"at": 1, "do": "close", "window": "Inbox"}, {"at": 2, "do": "start"}]})",
            R"("close" needs "start" first)"},
        {R"({"apps": [{"name": "Mail"}], "actions": [{"do": "start"}, {"at": 1, "do": "discoverAll", "app": "Mail"}]})",
            R"(discovery is driven by the tracker once "start" has run)"},
        {R"({"actions": [{"do": "start", "repeat": 0}]})", R"("repeat" must be at least 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        const auto trace = glassmith::sim::runScenario(nlohmann::json::parse(c.scenario));
        ASSERT_FALSE(trace);
        EXPECT_EQ(trace.error(), QString::fromUtf8(c.error));
    }
    // An array is valid JSON but not a scenario, so it must come back as an error too.
    EXPECT_FALSE(glassmith::sim::runScenario(nlohmann::json::array()));
}

} // namespace
